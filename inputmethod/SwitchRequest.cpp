#include "inputmethod/SwitchRequest.h"

#include <utility>

namespace {

// A framework that has just made the window's context takes a few tenths of
// a second at most to take switches: ten tries a tenth apart.
constexpr int Tries = 10;
constexpr std::chrono::milliseconds Pause{100};

}  // namespace

SwitchRequest::SwitchRequest(InputMethodFramework& framework, Clock& clock, QString name)
    : framework_(framework), clock_(clock), name_(std::move(name)), triesLeft_(Tries)
{
}

// The framework's request goes first, with what it has in flight.
SwitchRequest::~SwitchRequest() = default;

void SwitchRequest::start()
{
    ask();
}

void SwitchRequest::ask()
{
    if (!framework_.isReady() || triesLeft_ <= 0) {
        settle();
        return;
    }
    --triesLeft_;
    asked_ = framework_.switchTo(name_);
    if (const auto outcome = asked_->outcome()) {
        answered(*outcome);
        return;
    }
    connect(asked_.get(), &InputMethodSwitch::finished, this, &SwitchRequest::answered);
}

void SwitchRequest::answered(InputMethodSwitch::Outcome outcome)
{
    if (outcome == InputMethodSwitch::Outcome::Switched) {
        triesLeft_ = 0;
        nextTry_.reset();
        settle();
        return;
    }
    // A framework that cannot take the switch now may in a moment: Qt's
    // IBus context connects again a tenth of a second after the daemon
    // rewrote its file.
    if (nextTry_)
        return;
    if (triesLeft_ <= 0) {
        settle();
        return;
    }
    nextTry_ = clock_.after(Pause, [this] {
        nextTry_.reset();
        ask();
    });
}

void SwitchRequest::settle()
{
    if (!std::exchange(settled_, true))
        Q_EMIT settled();
}
