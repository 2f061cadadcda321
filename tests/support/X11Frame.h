#pragma once

#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "x11/X11Properties.h"

// The window's outer frame on the screen in device pixels: its own area,
// grown by the frame that a window manager reports having drawn around it.
inline QRect outerFrame(xcb_connection_t* connection, xcb_window_t window)
{
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!geometry)
        return {};
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
            nullptr),
        &std::free);
    if (!place)
        return {};
    QRect frame(place->dst_x, place->dst_y, geometry->width, geometry->height);
    // Left, right, top, bottom.
    const std::vector<std::uint32_t> extents =
        windowCardinals(connection, window, "_NET_FRAME_EXTENTS");
    if (extents.size() == 4)
        frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return frame;
}
