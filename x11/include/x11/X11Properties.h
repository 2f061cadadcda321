#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

// Window properties on X11, read through the connection given. A property
// that is not set, or not of the type and item size asked for, reads as
// empty; so does one whose name the server has never seen, since no client
// can have set it.

// The atom of a name, XCB_ATOM_NONE where the server has not seen the name.
xcb_atom_t existingAtom(xcb_connection_t* connection, const char* name);

// A property of 32-bit items of the given type: CARDINAL for numbers
// (_NET_WM_PID, _NET_FRAME_EXTENTS, _NET_WM_ICON), WINDOW for window ids
// (_NET_ACTIVE_WINDOW).
std::vector<std::uint32_t> windowCardinals(xcb_connection_t* connection, xcb_window_t window,
                                           const char* name,
                                           xcb_atom_t type = XCB_ATOM_CARDINAL);

// A property of 8-bit items of any type, as its bytes: WM_NAME (STRING) and
// _NET_WM_NAME (UTF8_STRING).
std::string windowText(xcb_connection_t* connection, xcb_window_t window, const char* name);
