#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "inputmethod/Clock.h"
#include "inputmethod/FocusDecision.h"
#include "inputmethod/InputMethodFramework.h"

class QWidget;
class AbruptEndPutBack;
class ContextHold;
class RepeatedCommitFilter;
class SwitchRequest;

// What a switcher takes from its surroundings, the program's own where not
// given: the clock it waits by, and the reset of the toolkit's input context
// (QInputMethod::reset()) that comes before every switch.
struct SwitcherSurroundings {
    Clock* clock = nullptr;
    std::function<void()> resetInput;
};

// Follows the focus within one window and the window's getting and losing
// the keyboard, and switches the framework as its controls' preferences
// ask. As the application is about to quit, the framework puts back what it
// changed in the user's session.
class InputMethodSwitcher : public QObject {
    Q_OBJECT

public:
    using FrameworkFinder = std::function<std::unique_ptr<InputMethodFramework>()>;

    // The framework that `find` gives (the program's is
    // frameworkOfThisSession()), asked for only once the window has been
    // painted, so that the first paint waits for nothing; nothing where it
    // gives none.
    InputMethodSwitcher(QWidget* window, FrameworkFinder find);
    InputMethodSwitcher(QWidget* window, std::unique_ptr<InputMethodFramework> framework,
                        SwitcherSurroundings surroundings = {});
    ~InputMethodSwitcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A focus change not yet decided: the preference of the control left
    // before it, that of the one entered last, and how the first came.
    struct Move {
        QString left;
        QString entered;
        FocusChange change;
    };

    void follow(std::unique_ptr<InputMethodFramework> framework);
    void restoreBeforeExit();
    void offerChanged();
    void focusChanged(QWidget* old, QWidget* now);
    void windowDeactivated();
    void decide();
    void cancel();

    QPointer<QWidget> window_;
    Clock& clock_;
    std::function<void()> resetInput_;
    std::unique_ptr<InputMethodFramework> framework_;
    FrameworkFinder findOnPaint_;
    // Whether the framework was ready as it last said that its offer
    // changed: a stop or a restart shows as a change from ready to not.
    bool wasReady_ = false;
    bool wasEverReady_ = false;
    std::unique_ptr<ContextHold> hold_;
    std::optional<Move> undecided_;
    // The preference of the control that had the focus as the window lost
    // the keyboard: what the window's own input context may still have on.
    QString leftOnDeactivation_;
    // What the window asked for last while it had the keyboard, until the
    // window loses it or the framework stops: at most one request, and
    // dropping it cancels it.
    std::unique_ptr<SwitchRequest> request_;
    // Keeps a field's unfinished input in that field as the focus moves.
    std::unique_ptr<RepeatedCommitFilter> repeatFilter_;
    // Puts back what the framework changed where the display ends first.
    std::unique_ptr<AbruptEndPutBack> abruptEnd_;
};
