#pragma once

#include <memory>

#include "inputmethod/InputMethodFramework.h"

// The IBus daemon on its own bus, which it names in IBUS_ADDRESS or in a file
// of the user's configuration for this display.
std::unique_ptr<InputMethodFramework> makeIBusFramework();
