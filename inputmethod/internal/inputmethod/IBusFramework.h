#pragma once

#include <memory>

#include "inputmethod/IBusConnection.h"
#include "inputmethod/IBusUserEngines.h"
#include "inputmethod/InputMethodFramework.h"

// How the window's fields type through IBus: through Qt's own IBus input
// context (QT_IM_MODULE=ibus), or through the Wayland compositor's text
// input, which may carry IBus (as GNOME's does).
enum class IBusTyping {
    ThroughQtsContext,
    ThroughCompositor,
};

// The IBus daemon on its own bus, found where `whereabouts` says. Typing
// through Qt's context, it offers the user's engines only while that
// context is connected to IBus (Qt's named connection,
// facts::QtIBusConnection), since a switch that the window's fields do not
// see would change every other program's; and not at all on a release of
// Qt that that fact was not read from. The frameworks made for the same
// daemon and typing, one for each window, share one connection and one
// account of what the program owes the session (IBusOwed.h).
std::unique_ptr<InputMethodFramework> makeIBusFramework(const IBusDaemonWhereabouts& whereabouts,
                                                        IBusTyping typing = IBusTyping::ThroughQtsContext);

// Whether Qt's IBus input context is connected to IBus now, on its named
// connection (facts::QtIBusConnection, which the caller checks first).
// Asked each time it matters, as the context connects as it likes: as it is
// made, or a tenth of a second after the daemon rewrote its file.
bool qtsIBusContextConnected();
