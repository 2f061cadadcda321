#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "inputmethod/Clock.h"
#include "inputmethod/InputMethodFramework.h"

// One switch that a decision asks for: an input method by name, or the plain
// layout for an empty name. A switch asked before the framework is ready for
// it is lost, and the framework's report of what it has on says so; then it
// is asked again a while later, a bounded number of times.
//
// Dropping the request cancels its next try. What the framework still has
// in flight for it stops at the next step, since `stillWanted` says no once
// the request that made it is no longer the newest or the window has lost
// the keyboard: the request neither asks nor tries again then either.
class SwitchRequest : public QObject {
    Q_OBJECT

public:
    SwitchRequest(InputMethodFramework& framework, Clock& clock, QString name,
                  InputMethodFramework::StillWanted stillWanted);
    ~SwitchRequest() override;

    void start();

private:
    void ask();
    void confirm(const QString& current);

    InputMethodFramework& framework_;
    Clock& clock_;
    const QString name_;
    const InputMethodFramework::StillWanted stillWanted_;
    int triesLeft_;
    bool asked_ = false;
    std::unique_ptr<Alarm> nextTry_;
};
