#pragma once

#include <string_view>

#include "knownbehaviour/KnownBehaviour.h"

// Every fact of the program and its tests about other programs' private
// behaviour. Read each again, at the new release, before adding a release to
// its list.
namespace facts {

// Qt's IBus input context (the platforminputcontexts/ibus plugin) keeps its
// line to the IBus daemon, or to IBus's portal, in a D-Bus connection of
// this name. It is made with the context, as the application starts, where
// the daemon's address file names a daemon that runs then; it goes as the
// file changes and is made again a tenth of a second later. A context made
// without the file never makes it. While it is connected, the context types
// through IBus.
inline constexpr std::string_view QtIBusConnectionName = "QIBusProxy";
inline const KnownFact QtIBusConnection{
    "Qt's IBus input context talks to IBus over a D-Bus connection named QIBusProxy",
    "Qt",
    {"6.4.2", "6.8.2"}};

}  // namespace facts
