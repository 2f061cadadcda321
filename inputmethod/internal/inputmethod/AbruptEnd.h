#pragma once

#include <functional>

// Puts back what the program changed in the user's session where the
// program ends without returning from its event loop: where the display
// connection breaks, Qt ends the process itself. Its X11 platform calls
// exit(1), which runs what atexit() holds; its Wayland platform warns ("The
// Wayland connection broke", or "... experienced a fatal error") and calls
// _exit(-1), which runs nothing, so the warning, through Qt's message
// handler, is the last moment there (Qt 6.4.2 and 6.8.2 alike). The put-back
// runs on the application's thread, once, however many of the two come.
// SIGPIPE is ignored from then on (where nothing else was asked for it), so
// that a write to the closed display ends the program through exit() too.
//
// The session bus and the framework are still there at that moment, as a
// desktop's session is torn down: the put-back is made of the framework's
// own bounded blocking calls (restoreBeforeExit).
class AbruptEndPutBack {
public:
    // Made after the framework's first call on the bus, so that the put-back
    // at exit() runs before Qt's D-Bus connections are torn down (atexit()
    // handlers and static destructors run in the reverse order of their
    // making).
    explicit AbruptEndPutBack(std::function<void()> putBack);
    ~AbruptEndPutBack();
    AbruptEndPutBack(const AbruptEndPutBack&) = delete;
    AbruptEndPutBack& operator=(const AbruptEndPutBack&) = delete;

    // Whether the put-back of an end without the event loop has begun: what
    // runs in it may not run the event loop.
    static bool running();

private:
    std::function<void()> putBack_;
};
