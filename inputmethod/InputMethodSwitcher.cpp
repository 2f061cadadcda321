#include "inputmethod/InputMethodSwitcher.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "inputmethod/AbruptEnd.h"
#include "inputmethod/ContextHold.h"
#include "inputmethod/RepeatedCommitFilter.h"
#include "inputmethod/SwitchRequest.h"

// A field's input method off for as long as this lives: the toolkit hands
// its keys to the input context only where the field says that it takes
// input methods (a line edit says so while it is enabled, whatever its
// attributes), and asks it again as it is told to.
class InputMethodSwitcher::FieldInputMethodOff final : public QObject {
public:
    explicit FieldInputMethodOff(QWidget* field) : field_(field)
    {
        field->installEventFilter(this);
        toolkitAsksAgain();
    }
    ~FieldInputMethodOff() override
    {
        if (!field_)
            return;
        field_->removeEventFilter(this);
        toolkitAsksAgain();
    }
    Q_DISABLE_COPY_MOVE(FieldInputMethodOff)

    const QWidget* field() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::InputMethodQuery)
            return false;
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        if (!query->queries().testFlag(Qt::ImEnabled))
            return false;
        // The field answers the rest of the question itself.
        watched->event(query);
        query->setValue(Qt::ImEnabled, false);
        return true;
    }

private:
    void toolkitAsksAgain()
    {
        if (QGuiApplication::focusObject() == field_)
            QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    }

    const QPointer<QWidget> field_;
};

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
    plainKeys_.reset();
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
    const auto holdAfter = qScopeGuard([this] { holdPlainKeys(); });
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
    connect(request_.get(), &SwitchRequest::settled, this, &InputMethodSwitcher::holdPlainKeys);
    request_->start();
}

void InputMethodSwitcher::cancel()
{
    plainKeys_.reset();
    request_.reset();
}

// Keys typed while the switch to the plain layout is on its way would reach
// the framework before the switch does (IBus takes the two on different
// connections, and keeps the engine on until the new one is made): the
// engine being replaced would compose them, and drop what it composed as it
// goes. The field that has the focus takes them plainly meanwhile, which is
// what the plain layout gives it, past the framework; it follows the focus
// within the window until the switch has its last answer.
void InputMethodSwitcher::holdPlainKeys()
{
    QWidget* const field = window_ && window_->isActiveWindow() ? window_->focusWidget() : nullptr;
    if (!field || !framework_ || !framework_->plainKeysPassWhileSwitching() || !request_ ||
        !request_->name().isEmpty() || request_->isSettled()) {
        plainKeys_.reset();
        return;
    }
    if (plainKeys_ && plainKeys_->field() == field)
        return;
    // The field left gets its input method back first.
    plainKeys_.reset();
    plainKeys_ = std::make_unique<FieldInputMethodOff>(field);
}
