#pragma once

#include <memory>

#include "inputmethod/InputMethodFramework.h"

// Fcitx 5 through its controller on the session bus. Nothing when there is
// no session bus to ask.
std::unique_ptr<InputMethodFramework> makeFcitx5Framework();
