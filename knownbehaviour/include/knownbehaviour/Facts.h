#pragma once

#include "knownbehaviour/KnownBehaviour.h"

// Every fact of the program and its tests about other programs' private
// behaviour. Read each again, at the new release, before adding a release to
// its list.
namespace facts {

}  // namespace facts
