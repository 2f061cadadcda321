#include "inputmethod/InputMethodSwitcher.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QInputMethod>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "inputmethod/AbruptEnd.h"
#include "inputmethod/ContextHold.h"
#include "inputmethod/RepeatedCommitFilter.h"
#include "inputmethod/SwitchRequest.h"

InputMethodSwitcher::InputMethodSwitcher(QWidget* window, FrameworkFinder find)
    : InputMethodSwitcher(window, std::unique_ptr<InputMethodFramework>())
{
    findOnPaint_ = std::move(find);
}

InputMethodSwitcher::InputMethodSwitcher(QWidget* window,
                                         std::unique_ptr<InputMethodFramework> framework,
                                         SwitcherSurroundings surroundings)
    : QObject(window),
      window_(window),
      clock_(surroundings.clock ? *surroundings.clock : eventLoopClock()),
      resetInput_(std::move(surroundings.resetInput)),
      hold_(std::make_unique<ContextHold>(clock_)),
      // Whatever the window types through, even no framework of ours.
      repeatFilter_(std::make_unique<RepeatedCommitFilter>(window))
{
    if (!resetInput_)
        resetInput_ = [] { QGuiApplication::inputMethod()->reset(); };
    connect(hold_.get(), &ContextHold::over, this, &InputMethodSwitcher::decide);
    connect(qApp, &QApplication::focusChanged, this, &InputMethodSwitcher::focusChanged);
    // The program's way out, whether its window closed, the session ended
    // or a signal asked it to; the display's end takes it too (follow()).
    connect(qApp, &QCoreApplication::aboutToQuit, this, &InputMethodSwitcher::restoreBeforeExit);
    if (framework)
        follow(std::move(framework));
    window->installEventFilter(this);
}

InputMethodSwitcher::~InputMethodSwitcher()
{
    // Whatever the framework says as it closes reaches nothing of this half
    // destroyed switcher; the request, which holds the framework, goes
    // before it.
    if (framework_)
        disconnect(framework_.get(), nullptr, this, nullptr);
    abruptEnd_.reset();
    request_.reset();
    framework_.reset();
}

bool InputMethodSwitcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        // The focus comes back to a control after this, as a move from
        // outside the window.
        if (framework_)
            framework_->windowActivated();
        break;
    case QEvent::WindowDeactivate:
        windowDeactivated();
        break;
    case QEvent::Paint:
        if (findOnPaint_) {
            // After the paint has reached the screen.
            QTimer::singleShot(0, this, [this, find = std::exchange(findOnPaint_, nullptr)] {
                if (auto framework = find())
                    follow(std::move(framework));
            });
        }
        break;
    default:
        break;
    }
    return false;
}

void InputMethodSwitcher::follow(std::unique_ptr<InputMethodFramework> framework)
{
    framework_ = std::move(framework);
    // Made after the framework's first calls on the bus: see AbruptEnd.h.
    abruptEnd_ = std::make_unique<AbruptEndPutBack>([this] { restoreBeforeExit(); });
    connect(framework_.get(), &InputMethodFramework::offerChanged, this,
            &InputMethodSwitcher::offerChanged);
    // A framework found after the window got the keyboard has missed that.
    if (window_->isActiveWindow())
        framework_->windowActivated();
    offerChanged();
}

// Everything the framework puts back waits, all in all, until one deadline.
void InputMethodSwitcher::restoreBeforeExit()
{
    cancel();
    if (framework_)
        framework_->restoreBeforeExit(QDeadlineTimer(ExitDeadline));
}

void InputMethodSwitcher::offerChanged()
{
    // A framework that stops takes the questions asked of it with it, and
    // what it had on; the one that comes next, at the start or after a
    // restart, has the user's own input method on and has been asked
    // nothing, whatever the focus did meanwhile. The control with the focus
    // then gets what it would get if the window got the keyboard now.
    if (const bool ready = framework_->isReady(); ready != wasReady_) {
        wasReady_ = ready;
        cancel();
        undecided_.reset();
        // A framework that starts again makes the window's context anew:
        // the first switch waits for it as the very first one did.
        if (ready && std::exchange(wasEverReady_, true))
            hold_->restart();
        if (ready && window_ && window_->isActiveWindow())
            undecided_ = Move{QString(), preferredInputMethod(window_->focusWidget()),
                              FocusChange::WindowActivated};
        decide();
        return;
    }
    // The offer may change under a field of the eight that has the focus,
    // as the user switches Fcitx 5's group or edits IBus's engines: the
    // field then gets what it would get if it were entered now.
    if (!undecided_ && request_ && window_ && window_->isActiveWindow() && framework_->isReady()) {
        const QString preferred = preferredInputMethod(window_->focusWidget());
        const QString wanted = framework_->hasEnabled(preferred) ? preferred : QString();
        if (!preferred.isEmpty() && wanted != request_->name())
            undecided_ = Move{QString(), preferred, FocusChange::WindowActivated};
    }
    decide();
}

void InputMethodSwitcher::focusChanged(QWidget* old, QWidget* now)
{
    // The focus leaving the window is the window losing the keyboard, which
    // moves nothing within it.
    if (!window_ || !now || !window_->isAncestorOf(now))
        return;
    const bool fromOutside = !old || !window_->isAncestorOf(old);
    repeatFilter_->focusMoved(fromOutside ? nullptr : old, now);
    if (!undecided_) {
        // With one input method for the whole session, another of the
        // program's windows that the focus comes from has put nothing back.
        if (fromOutside && old && framework_ && !framework_->actsOnFocusedContext())
            undecided_ = Move{preferredInputMethod(old), {}, FocusChange::FromAnotherWindow};
        else if (fromOutside)
            undecided_ = Move{leftOnDeactivation_, {}, FocusChange::WindowActivated};
        else
            undecided_ = Move{preferredInputMethod(old), {}, FocusChange::WithinWindow};
    }
    undecided_->entered = preferredInputMethod(now);
    hold_->start();
    decide();
}

void InputMethodSwitcher::windowDeactivated()
{
    // Nothing in flight may act on the program that has the keyboard now,
    // nor undo what the framework puts back for it.
    cancel();
    undecided_.reset();
    leftOnDeactivation_ = preferredInputMethod(window_->focusWidget());
    repeatFilter_->focusMoved(nullptr, nullptr);
    if (framework_)
        framework_->windowDeactivated();
}

void InputMethodSwitcher::decide()
{
    if (!undecided_ || !framework_ || !framework_->isReady())
        return;
    if (framework_->actsOnFocusedContext() && !hold_->isOver())
        return;
    if (!window_ || !window_->isActiveWindow())
        return;
    const Move move = *undecided_;
    undecided_.reset();
    const InputMethodRequest request = decideInputMethod(
        move.left, move.entered, move.change, framework_->hasEnabled(move.entered));
    if (request == InputMethodRequest::Nothing)
        return;
    // Unfinished input belongs to the field that had it: the toolkit
    // committed it there as the focus moved, and the framework drops its own
    // copy now, before the switch, rather than commit it again into this
    // field. A copy that it committed already, as it does as the field loses
    // the focus, is the repeat filter's.
    resetInput_();
    // The request made before goes first, with everything it has in flight.
    cancel();
    request_ = std::make_unique<SwitchRequest>(
        *framework_, clock_, request == InputMethodRequest::Preferred ? move.entered : QString());
    request_->start();
}

void InputMethodSwitcher::cancel()
{
    request_.reset();
}
