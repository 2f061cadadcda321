#include "x11/X11Properties.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// xcb allocates replies with malloc, so they are released with free, not delete.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The whole property at once: the length is counted in 32-bit units, and the
// server sends no more than there is. An icon property holds many pictures.
ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_window_t window,
                                            const char* name, xcb_atom_t type, std::uint8_t format)
{
    ReplyPtr<xcb_get_property_reply_t> none(nullptr, &std::free);
    const xcb_atom_t atom = existingAtom(connection, name);
    if (atom == XCB_ATOM_NONE)
        return none;
    // The server multiplies this length by 4 to get bytes; the division keeps that product within
    // 32 bits.
    ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, atom, type, 0,
                                                std::numeric_limits<std::uint32_t>::max() / 4),
                               nullptr),
        &std::free);
    // An unset property has format 0. One of another type keeps its real format but carries no
    // value, so it may pass here and still read as empty.
    if (!reply || reply->format != format)
        return none;
    return reply;
}

}  // namespace

xcb_atom_t existingAtom(xcb_connection_t* connection, const char* name)
{
    // The 1 is only_if_exists: the lookup creates no atom.
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> windowCardinals(xcb_connection_t* connection, xcb_window_t window,
                                           const char* name, xcb_atom_t type)
{
    const auto reply = property(connection, window, name, type, 32);
    if (!reply)
        return {};
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes give 4 items.
    return {items, items + xcb_get_property_value_length(reply.get()) / 4};
}

std::string windowText(xcb_connection_t* connection, xcb_window_t window, const char* name)
{
    const auto reply = property(connection, window, name, XCB_GET_PROPERTY_TYPE_ANY, 8);
    if (!reply)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The value has no terminating null, so its length is passed.
    return {bytes, std::size_t(xcb_get_property_value_length(reply.get()))};
}
