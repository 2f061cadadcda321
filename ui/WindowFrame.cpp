#include "ui/WindowFrame.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtMath>

#include <cstdint>
#include <cstdlib>
#include <memory>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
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
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_FRAME_EXTENTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> extents(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window->winId()),
                                                atom->atom, XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    if (!extents || extents->format != 32 || xcb_get_property_value_length(extents.get()) != 16)
        return {};
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
    return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
}
#endif

}  // namespace

QMargins deviceFrameMargins(const QWindow* window)
{
    const QMargins logical = window->frameMargins();
    if (logical.isNull())
        return {};
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const QMargins extents = frameExtentsOnX11(window); !extents.isNull())
            return extents;
    }
#endif
    return toDevicePixels(logical, window->devicePixelRatio());
}

QMargins toDevicePixels(const QMargins& logical, qreal ratio)
{
    return {qRound(logical.left() * ratio), qRound(logical.top() * ratio),
            qRound(logical.right() * ratio), qRound(logical.bottom() * ratio)};
}
