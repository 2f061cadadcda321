#include "inputmethod/IBusEnginesOrder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <utility>

#include "inputmethod/GioSettings.h"

namespace {

const char* const Schema = "org.freedesktop.ibus.general";
const char* const OrderKey = "engines-order";
// The panel writes its order a moment after the daemon announces the engine.
constexpr int ExitWaitMs = 500;

}  // namespace

QStringList movedToFront(QStringList order, const QString& engine)
{
    const qsizetype at = order.indexOf(engine);
    if (at > 0)
        order.move(at, 0);
    return order;
}

IBusEnginesOrder::IBusEnginesOrder() : settings_(GioSettings::open(Schema, {OrderKey}))
{
    if (settings_)
        settings_->watch(OrderKey, [this] { check(); });
}

IBusEnginesOrder::~IBusEnginesOrder() = default;

void IBusEnginesOrder::visitBegins()
{
    if (!settings_)
        return;
    ended_ = false;
    const QStringList now = settings_->strings(OrderKey);
    // Changed by the user since: theirs is the order now.
    if (before_ && now != moved_)
        before_.reset();
    if (!before_ && !now.isEmpty()) {
        before_ = now;
        moved_ = now;
    }
}

void IBusEnginesOrder::announced(const QString& engine)
{
    if (before_)
        moved_ = movedToFront(moved_, engine);
}

void IBusEnginesOrder::visitEnds(const QString& user)
{
    if (!before_)
        return;
    user_ = user;
    ended_ = true;
    check();
}

void IBusEnginesOrder::check()
{
    if (!settings_ || !before_ || !ended_)
        return;
    const QStringList now = settings_->strings(OrderKey);
    if (now == *before_) {
        before_.reset();
        return;
    }
    // Only once the panel has moved the user's engine back to the front:
    // written before that, the order would be moved again from the panel's
    // own copy of it.
    if (now != moved_ || now.value(0) != user_)
        return;
    const QStringList order = *std::exchange(before_, std::nullopt);
    settings_->setStrings(OrderKey, order);
}

void IBusEnginesOrder::restoreBeforeExit(bool mayRunEvents)
{
    if (!settings_ || !before_ || !ended_)
        return;
    const QStringList expected = movedToFront(moved_, user_);
    if (mayRunEvents) {
        QElapsedTimer clock;
        clock.start();
        while (before_ && settings_->strings(OrderKey) != expected &&
               clock.elapsed() < ExitWaitMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
            QThread::msleep(5);
        }
    }
    if (!before_)
        return;
    moved_ = expected;
    check();
}

std::optional<QStringList> IBusEnginesOrder::now() const
{
    if (!settings_)
        return std::nullopt;
    return settings_->strings(OrderKey);
}

QStringList IBusEnginesOrder::owedBack() const
{
    return before_.value_or(QStringList());
}

QStringList IBusEnginesOrder::movedWith(const QString& engine) const
{
    return before_ ? movedToFront(moved_, engine) : QStringList();
}

void IBusEnginesOrder::takeOver(const QStringList& before, const QString& user)
{
    if (!settings_ || before.isEmpty())
        return;
    // Before the first visit, or between visits, the order now is what the
    // earlier run's switches made; during one, the visit noted it as it
    // began.
    if (!before_ || ended_) {
        moved_ = settings_->strings(OrderKey);
        user_ = user;
        ended_ = true;
    }
    before_ = before;
    check();
}
