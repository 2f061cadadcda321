#pragma once

#include <QRect>

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// A window property of 32-bit items, as Xlib hands them out: as longs.
// Window ids are 32-bit items too, of the type XA_WINDOW.
inline std::vector<unsigned long> cardinals(Display* display, Window window, const char* name,
                                            Atom type = XA_CARDINAL)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1L << 20, False,
                           type, &actualType, &format, &count, &remaining, &data) == Success &&
        data) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        if (format == 32)
            values.assign(items, items + count);
        XFree(data);
    }
    return values;
}

// The window's outer frame on the screen in device pixels: its own area,
// grown by the frame that a window manager reports having drawn around it.
inline QRect outerFrame(Display* display, Window window)
{
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return {};
    QRect frame(x, y, attributes.width, attributes.height);
    // Left, right, top, bottom.
    const std::vector<unsigned long> extents = cardinals(display, window, "_NET_FRAME_EXTENTS");
    if (extents.size() == 4)
        frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return frame;
}

// Xlib's name of the first mouse button is the name of the window's button.
#undef Button1
