#include "inputmethod/Clock.h"

#include <QTimer>

namespace {

// The timer is not the alarm's own: a ring that drops its alarm, as a retry
// that sets the next one does, must not delete the timer that is ringing.
class TimerAlarm final : public Alarm {
public:
    TimerAlarm(std::chrono::milliseconds delay, std::function<void()> ring)
    {
        QTimer::singleShot(delay, [set = set_, ring = std::move(ring)] {
            if (*set)
                ring();
        });
    }
    ~TimerAlarm() override { *set_ = false; }

private:
    std::shared_ptr<bool> set_ = std::make_shared<bool>(true);
};

class EventLoopClock final : public Clock {
public:
    std::unique_ptr<Alarm> after(std::chrono::milliseconds delay,
                                 std::function<void()> ring) override
    {
        return std::make_unique<TimerAlarm>(delay, std::move(ring));
    }
};

}  // namespace

Clock& eventLoopClock()
{
    static EventLoopClock clock;
    return clock;
}
