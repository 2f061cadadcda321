#pragma once

#include "knownbehaviour/KnownBehaviour.h"

// Every fact of the program and its tests about other programs' private
// behaviour. Read each again, at the new release, before adding a release to
// its list.
namespace facts {

// qtwayland's QWaylandIntegration::reconfigureInputContext(): the choice that
// chooseInputContext() makes on Wayland (inputmethod/FrameworkChoice.h).
inline const KnownFact qtWaylandInputContext{
    "Qt's Wayland platform takes the compositor's text input unless a module other than "
    "\"wayland\" is named, so the fields type through the framework the compositor runs",
    "Qt",
    {"6.4.2", "6.8.2"}};

// Qt's IBus plugin makes its context valid only where it reached the daemon
// as it was made, on a D-Bus connection that it names "QIBusProxy".
inline const KnownFact qtIBusConnectionName{
    "Qt's IBus plugin reaches the daemon on a connection named QIBusProxy, so the fields "
    "type through IBus where that connection is up",
    "Qt",
    {"6.4.2", "6.8.2"}};

}  // namespace facts
