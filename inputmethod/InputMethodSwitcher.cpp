#include "inputmethod/InputMethodSwitcher.h"

#include <QApplication>
#include <QEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QVariant>
#include <QWidget>

#include "inputmethod/FrameworkChoice.h"

namespace {

// How long the first switch waits for the window's input context, and how
// often and how far apart a switch is asked again until the framework
// reports it done.
constexpr int ContextWaitMs = 1000;
constexpr int RetryMs = 100;
constexpr int Confirmations = 10;
// How long after the focus moved a commit of the text just committed into
// the field left counts as the framework's repeat of it.
constexpr int RepeatWithinMs = 1000;
constexpr int CommittedByTheMoveMs = 100;

}  // namespace

InputMethodSwitcher::InputMethodSwitcher(QWidget* window)
    : InputMethodSwitcher(window, nullptr)
{
    // The framework is found once the window has been painted.
    connectOnPaint_ = true;
}

InputMethodSwitcher::InputMethodSwitcher(QWidget* window,
                                         std::unique_ptr<InputMethodFramework> framework)
    : QObject(window), window_(window)
{
    contextWait_.setSingleShot(true);
    contextWait_.setInterval(ContextWaitMs);
    retry_.setSingleShot(true);
    retry_.setInterval(RetryMs);
    connect(&contextWait_, &QTimer::timeout, this, [this] {
        contextReady_ = true;
        decide();
    });
    connect(&retry_, &QTimer::timeout, this, &InputMethodSwitcher::ask);
    // The toolkit's input context reports its first locale once the
    // framework has made the window's context.
    connect(QGuiApplication::inputMethod(), &QInputMethod::localeChanged, this, [this] {
        if (contextReady_)
            return;
        contextReady_ = true;
        contextWait_.stop();
        decide();
    });
    connect(qApp, &QApplication::focusChanged, this, &InputMethodSwitcher::focusChanged);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (framework_)
            framework_->restoreBeforeExit();
    });
    if (framework)
        follow(std::move(framework));
    window->installEventFilter(this);
    for (QWidget* field : window->findChildren<QWidget*>())
        if (field->testAttribute(Qt::WA_InputMethodEnabled))
            field->installEventFilter(this);
}

InputMethodSwitcher::~InputMethodSwitcher() = default;

bool InputMethodSwitcher::eventFilter(QObject* watched, QEvent* event)
{
    // A key that reaches the field came after its last commit: a commit
    // followed by a key that moves the focus was the user's.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) &&
        watched == lastCommitted_)
        lastCommitted_ = nullptr;
    if (event->type() == QEvent::KeyPress && watched == noRepeatIn_)
        noRepeatIn_ = nullptr;
    if (event->type() == QEvent::InputMethod && framework_) {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        const QString commit = input->commitString();
        if (watched == noRepeatIn_ && (!commit.isEmpty() || !input->preeditString().isEmpty())) {
            // The framework sends its repeat before anything that the keys
            // typed after the move make, so only the field's first input
            // may be it: text the user composes there is never dropped.
            noRepeatIn_ = nullptr;
            if (commit == lastCommit_ && input->preeditString().isEmpty() &&
                sinceCommit_.elapsed() < RepeatWithinMs)
                return true;
        }
        if (!commit.isEmpty()) {
            lastCommitted_ = qobject_cast<QWidget*>(watched);
            lastCommit_ = commit;
            sinceCommit_.start();
        }
    }
    if (watched == window_ && event->type() == QEvent::Paint && connectOnPaint_) {
        connectOnPaint_ = false;
        // After the paint has reached the screen.
        QTimer::singleShot(0, this, [this] {
            if (auto framework = frameworkOfThisSession()) {
                follow(std::move(framework));
                decide();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

void InputMethodSwitcher::follow(std::unique_ptr<InputMethodFramework> framework)
{
    framework_ = std::move(framework);
    connect(framework_.get(), &InputMethodFramework::offerChanged, this,
            &InputMethodSwitcher::decide);
    connect(framework_.get(), &InputMethodFramework::current, this, &InputMethodSwitcher::confirm);
}

void InputMethodSwitcher::focusChanged(QWidget* old, QWidget* now)
{
    if (!window_)
        return;
    const bool leftWindow = old && window_->isAncestorOf(old);
    const bool enteredWindow = now && window_->isAncestorOf(now);
    if (!leftWindow && !enteredWindow)
        return;
    FocusChange change = FocusChange::WithinWindow;
    if (!enteredWindow)
        change = FocusChange::WindowDeactivated;
    else if (!startedUp_)
        change = FocusChange::StartUp;
    if (enteredWindow)
        startedUp_ = true;

    if (change == FocusChange::WindowDeactivated) {
        // What is still undecided would land on the program that now has
        // the keyboard; the next focus into the window decides anew.
        if (pending_)
            pendingEntered_.clear();
        pending_ = false;
        ++generation_;
        retry_.stop();
        if (framework_)
            framework_->windowDeactivated();
        return;
    }
    if (!leftWindow && framework_)
        framework_->windowActivated();
    noRepeatIn_ = nullptr;
    if (leftWindow && enteredWindow && old == lastCommitted_ && sinceCommit_.isValid() &&
        sinceCommit_.elapsed() < CommittedByTheMoveMs) {
        noRepeatIn_ = now;
        sinceCommit_.start();
    }
    if (!pending_) {
        pendingLeft_ = leftWindow ? preferredInputMethod(old) : QString();
        pendingChange_ = change;
    }
    pendingEntered_ = preferredInputMethod(now);
    pending_ = true;
    if (change == FocusChange::StartUp && !contextReady_)
        contextWait_.start();
    decide();
}

void InputMethodSwitcher::decide()
{
    if (!pending_ || !framework_)
        return;
    if (!framework_->isReady()) {
        // Decided once the framework answers; with none, never.
        return;
    }
    if (framework_->actsOnFocusedContext() && !contextReady_)
        return;
    // The focus may have moved on to another window meanwhile.
    if (!window_ || !window_->isActiveWindow())
        return;
    pending_ = false;
    const FrameworkOffer offer = framework_->hasEnabled(pendingEntered_)
                                     ? FrameworkOffer::PreferredEnabled
                                     : FrameworkOffer::PlainLayoutOnly;
    const InputMethodRequest request =
        decideInputMethod(pendingLeft_, pendingEntered_, pendingChange_, offer);
    if (request == InputMethodRequest::Nothing)
        return;
    // Unfinished input belongs to the field that had it: Qt committed it
    // there as the focus moved, and the framework drops its own copy now,
    // before the switch, rather than commit it again into this field.
    QGuiApplication::inputMethod()->reset();
    ++generation_;
    retry_.stop();
    asked_ = request;
    askedName_ = request == InputMethodRequest::Preferred ? pendingEntered_ : QString();
    confirmations_ = Confirmations;
    ask();
}

void InputMethodSwitcher::ask()
{
    if (!framework_ || !framework_->isReady() || asked_ == InputMethodRequest::Nothing)
        return;
    const InputMethodFramework::StillWanted stillWanted = [this, generation = generation_] {
        return generation == generation_ && window_ && window_->isActiveWindow();
    };
    if (asked_ == InputMethodRequest::Preferred)
        framework_->switchTo(askedName_, stillWanted);
    else
        framework_->switchToPlainLayout(stillWanted);
}

void InputMethodSwitcher::confirm(const QString& current)
{
    if (asked_ == InputMethodRequest::Nothing || pending_)
        return;
    if (framework_->isSwitchedTo(current, askedName_)) {
        asked_ = InputMethodRequest::Nothing;
        return;
    }
    // Asked too early, the switch was lost: again, a while later.
    if (--confirmations_ <= 0 || !window_ || !window_->isActiveWindow()) {
        asked_ = InputMethodRequest::Nothing;
        return;
    }
    retry_.start();
}
