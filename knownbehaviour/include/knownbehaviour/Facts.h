#pragma once

#include <array>
#include <string_view>

#include "knownbehaviour/KnownBehaviour.h"

// Every fact of the program and its tests about other programs' private
// behaviour. Read each again, at the new release, before adding a release to
// its list; where the running release is not listed, its user takes the safe
// path and says so once (KnownBehaviour.h).
namespace facts {

// Qt 6.4's Wayland client reads the connection with two threads named
// WaylandEventThread, and its exit hangs unless the first sleeps as they are
// stopped; Qt 6.4 gives the display for a roundtrip only through its private
// platform interface, so the run waits for that thread by its name under
// /proc (app/Inkstat.cpp). Qt 6.5 and later settle it with a public roundtrip.
inline constexpr KnownFact qtWaylandReadersSleepNamed{
    "Qt's Wayland reading threads are named WaylandEventThread, and the exit does not hang "
    "once they sleep",
    "Qt", {"6.4.2"}};

// Fcitx 5's X11 module owns the selection _FCITX_SERVER on each display, and
// a client message to its owner (type _FCITX_SERVER, format 8, an input
// context's 16-byte UUID) moves that context into the display's focus group,
// handled in the order of the sender's X connection; a context made with the
// display "none:" is in no group until then. The input-method tests' second
// program settles Fcitx 5 with it (tests/ime/other_client.cpp); no public
// question tells whether Qt's plugin's message of that kind has come.
inline constexpr KnownFact fcitx5X11MessageMovesContext{
    "a _FCITX_SERVER client message moves an input context into the X display's focus group, "
    "in the order of the X connection",
    "Fcitx 5", {"5.0.21", "5.1.12"}};

// Fcitx 5's debug text (Controller1.DebugInfo) lists each focus group on a
// line of its own beginning "Group [x11:" for an X display, and under it, on
// indented lines, its input contexts, each with " program:NAME ". The same
// test program reads there whether its context has reached that group.
inline constexpr KnownFact fcitx5DebugInfoListsGroups{
    "DebugInfo lists the X display's focus group as \"Group [x11:\" with its input contexts' "
    "program names",
    "Fcitx 5", {"5.0.21", "5.1.12"}};

// The same debug text ends each input context's line with " focus:1" while
// Fcitx 5 has that context focused (" focus:0" otherwise): the one that its
// controller's calls (Activate, Deactivate, SetCurrentIM) act on. The
// input-method tests read there whether the second program's context has
// reached Fcitx 5 and has its focus.
inline constexpr KnownFact fcitx5DebugInfoTellsFocus{
    "DebugInfo ends each input context's line with \" focus:1\" while it has the focus",
    "Fcitx 5", {"5.0.21", "5.1.12"}};

// Qt's IBus input context (the platforminputcontexts/ibus plugin) keeps its
// line to the IBus daemon, or to IBus's portal, in a D-Bus connection of
// this name. It is made with the context, as the application starts, where
// the daemon's address file names a daemon that runs then; it goes as the
// file changes and is made again a tenth of a second later. A context made
// without the file never makes it. While it is connected, the context types
// through IBus.
inline constexpr std::string_view QtIBusConnectionName = "QIBusProxy";
inline constexpr KnownFact QtIBusConnection{
    "Qt's IBus input context talks to IBus over a D-Bus connection named QIBusProxy",
    "Qt",
    {"6.4.2", "6.8.2"}};

// qtwayland's QWaylandIntegration::reconfigureInputContext(): the choice that
// chooseInputContext() makes on Wayland (inputmethod/FrameworkChoice.h).
inline constexpr KnownFact qtWaylandInputContext{
    "Qt's Wayland platform takes the compositor's text input unless a module other than "
    "\"wayland\" is named, so the fields type through the framework the compositor runs",
    "Qt",
    {"6.4.2", "6.8.2"}};

// qtwayland's QWaylandDisplay::checkTextInputProtocol() and registry_global():
// the compositor's globals that make the text input, each the manager of a
// text-input protocol, in the order Qt prefers them where several are
// offered. QT_WAYLAND_TEXT_INPUT_PROTOCOL, a ';'-separated list of the
// protocols' own names (zwp_text_input_v3, not its manager), keeps those
// named that the release knows, in its order; where it names none that the
// release knows, all of them. Qt 6.4's zwp_text_input_manager_v4 is its own
// draft, which no compositor offers; it knows no zwp_text_input_v3, the one
// protocol that mutter offers. Qt 6.7 put zwp_text_input_v3 in its place.
// Read again for a new release: the decision of the text input
// (qtSpeaksOfferedTextInput(), inputmethod/FrameworkChoice.h) relies on it.
struct QtTextInputProtocol {
    std::string_view protocol;  // as QT_WAYLAND_TEXT_INPUT_PROTOCOL names it
    std::string_view manager;   // the compositor's global
};
inline constexpr std::array<QtTextInputProtocol, 4> qt642TextInputProtocols{{
    {"qt_text_input_method_v1", "qt_text_input_method_manager_v1"},
    {"zwp_text_input_v2", "zwp_text_input_manager_v2"},
    {"zwp_text_input_v4", "zwp_text_input_manager_v4"},
    {"zwp_text_input_v1", "zwp_text_input_manager_v1"},
}};
inline constexpr std::array<QtTextInputProtocol, 4> qt682TextInputProtocols{{
    {"qt_text_input_method_v1", "qt_text_input_method_manager_v1"},
    {"zwp_text_input_v2", "zwp_text_input_manager_v2"},
    {"zwp_text_input_v3", "zwp_text_input_manager_v3"},
    {"zwp_text_input_v1", "zwp_text_input_manager_v1"},
}};
inline constexpr KnownFact qtWaylandTextInputProtocols{
    "Qt's Wayland platform makes its text input from the text-input protocols of its release "
    "that the compositor offers (6.4.2: qt_text_input_method_v1, zwp_text_input_v2, v4, v1; "
    "6.8.2: qt_text_input_method_v1, zwp_text_input_v2, v3, v1)",
    "Qt",
    {"6.4.2", "6.8.2"}};

}  // namespace facts
