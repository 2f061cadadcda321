#pragma once

#include <functional>

class TForm1;

// The run of runInkstat(), with one step of the caller's between showing the
// window and entering the event loop, for the tests: what that step raises
// escapes the start-up as any other error would, and what it sets up runs in
// the program's own event loop.
int runInkstat(int argc, char* argv[], const std::function<void(TForm1&)>& beforeLoop);
