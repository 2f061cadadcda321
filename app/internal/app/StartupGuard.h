#pragma once

#include <exception>

// Guards the making of the application object, when the toolkit connects to
// the window system. Where it cannot reach one, the toolkit gives up with a
// fatal message: the process aborts, dumps core and blames its installation.
// While a guard lives, a fatal message instead ends the process with status 1
// after one line on standard error that says what is missing. Where the
// platform asked for is not there at all (no plugin of its name, or one whose
// library does not load), no display is to blame: the toolkit's own lines,
// which name the platforms there are, are passed on instead, before the same
// end. The toolkit's other messages, and the Wayland client library's, are
// held back meanwhile and passed on unchanged when the guard ends, so that a
// start that works prints what it always printed.
class StartupGuard {
public:
    explicit StartupGuard(const char* programPath);
    ~StartupGuard();

    StartupGuard(const StartupGuard&) = delete;
    StartupGuard& operator=(const StartupGuard&) = delete;
};

// Says in one line on standard error why the application object could not be
// made. Without one there is no message box to show the error in.
void reportStartFailure(const char* programPath, const std::exception_ptr& error);
