#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;

// A field asks for an input method by name through its "imeName" property,
// stored with the layout (Unit1.ui). While such a field has the focus, the
// desktop's input-method framework is switched to that input method where the
// user has it enabled, and to the plain keyboard layout otherwise; when the
// focus leaves for a field or control without one, back to the plain layout.

// The preferred input method of a widget; empty for none (and for no widget).
QString preferredInputMethod(const QWidget* widget);

// Why the focus moved.
enum class FocusChange {
    // From one control of the window to another, or into the window as it
    // is activated again.
    WithinWindow,
    // The window lost the keyboard to another window or program. The
    // framework's calls act on the input context that it saw focused last,
    // which is then the other program's: nothing may be asked for.
    WindowDeactivated,
    // The first focus the window gives to a control once it is shown.
    StartUp,
};

// What the running framework offers for the preference of the control that
// takes the focus.
enum class FrameworkOffer {
    // No framework runs, or it does not answer.
    NoFramework,
    // A framework runs, without the preferred input method enabled (or the
    // control has no preference).
    PlainLayoutOnly,
    // The preferred input method is installed and enabled.
    PreferredEnabled,
};

enum class InputMethodRequest {
    Nothing,
    Preferred,
    PlainLayout,
};

// What to ask the framework for as the focus moves from a control with the
// preference `left` to one with `entered` (empty strings for none).
//
//   left     entered  change             offer             request
//   ""       嘸蝦米   WithinWindow       PreferredEnabled  Preferred
//   ""       嘸蝦米   WithinWindow       PlainLayoutOnly   PlainLayout
//   嘸蝦米   嘸蝦米   WithinWindow       any               Nothing (no switch away and back)
//   嘸蝦米   ""       WithinWindow       any framework     PlainLayout
//   ""       ""       any                any               Nothing
//   any      any      WindowDeactivated  any               Nothing
//   any      any      any                NoFramework       Nothing
InputMethodRequest decideInputMethod(const QString& left, const QString& entered,
                                     FocusChange change, FrameworkOffer offer);

// One input-method framework, reached without blocking: every call is
// asynchronous, and what it reports comes back through signals.
class InputMethodFramework : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the framework runs and has said what it offers.
    virtual bool isReady() const = 0;
    // Whether an input method of this name is installed and enabled.
    virtual bool hasEnabled(const QString& name) const = 0;
    // Whether a call acts on the input context focused last, so that a
    // switch must wait until the window's own context exists.
    virtual bool actsOnFocusedContext() const = 0;

    // Each switch ends by reporting through current() which input method
    // the framework has on afterwards.
    virtual void switchTo(const QString& name) = 0;
    virtual void switchToPlainLayout() = 0;
    // Whether `current` is what switchTo(name), or with an empty name
    // switchToPlainLayout(), asked for.
    virtual bool isSwitchedTo(const QString& current, const QString& name) const = 0;

Q_SIGNALS:
    // The framework started, stopped or changed what it offers.
    void offerChanged();
    void current(const QString& inputMethod);
};

// Follows the focus within one window and switches the framework as its
// controls' preferences ask. It connects to the framework only once the
// window has been painted, so that the first paint waits for nothing.
class InputMethodSwitcher : public QObject {
    Q_OBJECT

public:
    // The framework that the toolkit's input context uses: QT_IM_MODULE,
    // else Fcitx 5 where it runs, else IBus.
    explicit InputMethodSwitcher(QWidget* window);
    InputMethodSwitcher(QWidget* window, std::unique_ptr<InputMethodFramework> framework);
    ~InputMethodSwitcher() override;

    static std::unique_ptr<InputMethodFramework> frameworkOfThisSession();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(std::unique_ptr<InputMethodFramework> framework);
    void focusChanged(QWidget* old, QWidget* now);
    void decide();
    void ask();
    void confirm(const QString& current);

    QPointer<QWidget> window_;
    std::unique_ptr<InputMethodFramework> framework_;
    bool connectOnPaint_ = false;
    // Until the window's input context exists, a switch would be lost or
    // land on another program; it is held for a bounded time.
    bool contextReady_ = false;
    QTimer contextWait_;
    bool startedUp_ = false;
    // A focus change not yet decided: the preferences of the control left
    // before it and of the one entered last.
    bool pending_ = false;
    QString pendingLeft_;
    QString pendingEntered_;
    FocusChange pendingChange_ = FocusChange::WithinWindow;
    // What was asked for last, confirmed by the framework's answer.
    InputMethodRequest asked_ = InputMethodRequest::Nothing;
    QString askedName_;
    int confirmations_ = 0;
    QTimer retry_;
    // IBus's table engines commit unfinished input again as the field loses
    // the focus, after Qt has committed it into that field, and the second
    // commit reaches the field that has the focus by then. The text that Qt
    // committed as the focus left, and the field that may not get it again.
    QPointer<QWidget> lastCommitted_;
    QString lastCommit_;
    QElapsedTimer sinceCommit_;
    QPointer<QWidget> noRepeatIn_;
};
