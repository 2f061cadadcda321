/*
 * Works out a window's frame margins in device pixels, taking the X11 property where it gives any
 * and otherwise scaling Qt's logical margins.
 */
#include "ui/WindowFrame.h"

#include <QGuiApplication>
#include <QWindow>

#include "ui/WindowPlacement.h"

#if QT_CONFIG(xcb)
#include <cstdint>
#include <vector>

#include "x11/X11Properties.h"
#endif

namespace {

#if QT_CONFIG(xcb)
// _NET_FRAME_EXTENTS, which a window manager sets on the windows it frames:
// left, right, top and bottom.
QMargins frameExtentsOnX11(const QWindow* window)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    const std::vector<std::uint32_t> sides =
        windowCardinals(x11->connection(), xcb_window_t(window->winId()), "_NET_FRAME_EXTENTS");
    if (sides.size() != 4)
        return {};
    // QMargins takes left, top, right, bottom, so the middle two swap: 4, 5, 23, 6 becomes
    // QMargins(4, 23, 5, 6).
    return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
}
#endif

}  // namespace

QMargins deviceFrameMargins(const QWindow* window)
{
    const QMargins logical = window->frameMargins();
    // Null tells TForm1::adoptWindowFrame to keep waiting; it asks again at the next move or
    // resize.
    if (logical.isNull())
        return {};
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A missing or all-zero property falls through to the scaled margins.
        if (const QMargins extents = frameExtentsOnX11(window); !extents.isNull())
            return extents;
    }
#endif
    return toDevicePixels(logical, window->devicePixelRatio());
}
