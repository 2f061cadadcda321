#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "inputmethod/Clock.h"
#include "inputmethod/InputMethodFramework.h"

// One switch that a decision asks for: an input method by name, or the plain
// layout for an empty name. A switch asked before the framework is ready for
// it is lost, and its outcome says so; then it is asked again a while later,
// a bounded number of times, each time as a new request of the framework's.
//
// It holds one framework request at a time: dropping it drops that one,
// which cancels what the framework has in flight for it, and its next try.
class SwitchRequest : public QObject {
    Q_OBJECT

public:
    SwitchRequest(InputMethodFramework& framework, Clock& clock, QString name);
    ~SwitchRequest() override;

    const QString& name() const { return name_; }
    void start();
    // Whether it has its last answer: switched, or tried for the last time.
    bool isSettled() const { return settled_; }

Q_SIGNALS:
    void settled();

private:
    void ask();
    void answered(InputMethodSwitch::Outcome outcome);
    void settle();

    InputMethodFramework& framework_;
    Clock& clock_;
    const QString name_;
    int triesLeft_;
    bool settled_ = false;
    std::unique_ptr<InputMethodSwitch> asked_;
    std::unique_ptr<Alarm> nextTry_;
};
