/*
 * Emits over() once per run, on the first of the input method's locale change or a one-second
 * alarm.
 */
#include "inputmethod/ContextHold.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace {

constexpr std::chrono::milliseconds Bound{1000};

}  // namespace

ContextHold::ContextHold(Clock& clock, QObject* parent) : QObject(parent), clock_(clock)
{
    connect(QGuiApplication::inputMethod(), &QInputMethod::localeChanged, this, &ContextHold::end);
}

ContextHold::~ContextHold() = default;

void ContextHold::start()
{
    // A locale change can end the hold before it starts.
    if (started_ || over_)
        return;
    started_ = true;
    bound_ = clock_.after(Bound, [this] { end(); });
}

void ContextHold::restart()
{
    started_ = false;
    over_ = false;
    // The old alarm must not cut the new run short.
    bound_.reset();
    start();
}

void ContextHold::end()
{
    if (over_)
        return;
    over_ = true;
    Q_EMIT over();
}
