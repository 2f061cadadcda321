#pragma once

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

}  // namespace facts
