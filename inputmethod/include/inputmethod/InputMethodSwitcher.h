#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

#include "inputmethod/FocusDecision.h"
#include "inputmethod/InputMethodFramework.h"

class QWidget;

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
    // Counts the requests; an answer to an older one is not acted on.
    quint64 generation_ = 0;
    // IBus's table engines commit unfinished input again as the field loses
    // the focus, after Qt has committed it into that field, and the second
    // commit reaches the field that has the focus by then. The text that Qt
    // committed as the focus left, and the field that may not get it again.
    QPointer<QWidget> lastCommitted_;
    QString lastCommit_;
    QElapsedTimer sinceCommit_;
    QPointer<QWidget> noRepeatIn_;
};
