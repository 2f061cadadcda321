#pragma once

#include <chrono>
#include <functional>
#include <memory>

// An alarm set on a Clock: dropping it before it rings cancels it.
class Alarm {
public:
    virtual ~Alarm() = default;
};

// The time that the switcher waits by: the bounded wait for the window's
// input context and the pause before a lost switch is asked again. The
// program runs on the event loop's timers; a test moves a clock of its own
// by hand, so that no test waits for a wall clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Calls `ring` once, `delay` from now, from the event loop, unless the
    // alarm returned is dropped first.
    [[nodiscard]] virtual std::unique_ptr<Alarm> after(std::chrono::milliseconds delay,
                                                       std::function<void()> ring) = 0;
};

// The event loop's clock, for the whole program.
Clock& eventLoopClock();
