#pragma once

#include <QObject>

#include <memory>

#include "inputmethod/Clock.h"

// Holds the first switch until the window's input context exists: a call
// that acts on the context focused last would before then be lost, or land
// on another program's. The toolkit's input context reports its first locale
// once the framework has made the window's context; where that report never
// comes (a framework that makes none, the offscreen platform), the hold ends
// after a bound.
class ContextHold : public QObject {
    Q_OBJECT

public:
    explicit ContextHold(Clock& clock, QObject* parent = nullptr);
    ~ContextHold() override;

    // Starts the bounded wait; only the first call counts.
    void start();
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
