#include "inputmethod/SwitchRequest.h"

namespace {

// A framework that has just made the window's context takes a few tenths of
// a second at most to take switches: ten tries a tenth apart.
constexpr int Tries = 10;
constexpr std::chrono::milliseconds Pause{100};

}  // namespace

SwitchRequest::SwitchRequest(InputMethodFramework& framework, Clock& clock, QString name,
                             InputMethodFramework::StillWanted stillWanted)
    : framework_(framework),
      clock_(clock),
      name_(std::move(name)),
      stillWanted_(std::move(stillWanted)),
      triesLeft_(Tries)
{
    connect(&framework_, &InputMethodFramework::current, this, &SwitchRequest::confirm);
}

SwitchRequest::~SwitchRequest() = default;

void SwitchRequest::start()
{
    ask();
}

void SwitchRequest::ask()
{
    if (!stillWanted_() || !framework_.isReady() || triesLeft_ <= 0)
        return;
    --triesLeft_;
    asked_ = true;
    if (name_.isEmpty())
        framework_.switchToPlainLayout(stillWanted_);
    else
        framework_.switchTo(name_, stillWanted_);
}

void SwitchRequest::confirm(const QString& current)
{
    // A report that came before the first call answers an older question.
    if (!asked_)
        return;
    if (framework_.isSwitchedTo(current, name_)) {
        triesLeft_ = 0;
        nextTry_.reset();
        return;
    }
    if (nextTry_ || triesLeft_ <= 0 || !stillWanted_())
        return;
    nextTry_ = clock_.after(Pause, [this] {
        nextTry_.reset();
        ask();
    });
}
