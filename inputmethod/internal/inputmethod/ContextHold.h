#pragma once

#include <QObject>

#include <memory>

#include "inputmethod/Clock.h"

// Holds the first switch until the window's input context exists, and the
// first one after the framework starts again: a call that acts on the
// context focused last would before then be lost, or land on another
// program's. The toolkit's input context reports its first locale
// once the framework has made the window's context; where that report never
// comes (a framework that makes none, the offscreen platform), the hold ends
// after a bound. Fcitx 5's Qt plugin reports no locale where the input
// method's language is the user's own, so there the first switch waits the
// whole bound. Nothing else tells of the context soundly: Fcitx 5 says
// nothing on the bus as it makes one (CreateInputContext is answered to the
// plugin alone), the plugin's own signal (its proxy's inputContextCreated)
// belongs to an object that only Qt's private platform integration reaches,
// under a class name the plugin does not promise, and QInputMethod's state
// does not change with it.
class ContextHold : public QObject {
    Q_OBJECT

public:
    explicit ContextHold(Clock& clock, QObject* parent = nullptr);
    ~ContextHold() override;

    // Starts the bounded wait; only the first call counts.
    void start();
    // Holds again from now, as the framework has started again and makes
    // the window's context anew.
    void restart();
    bool isOver() const { return over_; }

Q_SIGNALS:
    void over();

private:
    void end();

    Clock& clock_;
    std::unique_ptr<Alarm> bound_;
    bool started_ = false;
    bool over_ = false;
};
