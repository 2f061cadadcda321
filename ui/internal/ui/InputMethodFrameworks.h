#pragma once

#include <memory>

#include "ui/InputMethodSwitch.h"

// Fcitx 5 through its controller on the session bus. Nothing when there is
// no session bus to ask.
std::unique_ptr<InputMethodFramework> makeFcitx5Framework();

// The IBus daemon on its own bus, which it names in IBUS_ADDRESS or in a file
// of the user's configuration for this display.
std::unique_ptr<InputMethodFramework> makeIBusFramework();
