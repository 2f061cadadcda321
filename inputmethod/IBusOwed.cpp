#include "inputmethod/IBusOwed.h"

void IBusOwed::readFromOutside(const QString& engine)
{
    if (engine == user_ || (owes() && ours_.contains(engine)))
        return;
    userChose(engine);
}

void IBusOwed::firstRead(const QString& engine)
{
    if (user_.isEmpty())
        user_ = engine;
}

void IBusOwed::announced(const QString& engine)
{
    const qsizetype ours = unannounced_.indexOf(engine);
    if (ours >= 0) {
        unannounced_.remove(0, ours + 1);
        return;
    }
    if (newDaemon_ && owes() && ours_.contains(engine))
        return;
    userChose(engine);
}

QStringList IBusOwed::ours() const
{
    QStringList names(ours_.cbegin(), ours_.cend());
    names.sort();
    return names;
}

void IBusOwed::takeOver(const QString& user, const QStringList& ours)
{
    user_ = user;
    for (const QString& engine : ours)
        ours_.insert(engine);
}

void IBusOwed::userChose(const QString& engine)
{
    if (engine.isEmpty())
        return;
    user_ = engine;
    ++choices_;
    // A switch of the program's on its way is still owed back once it
    // lands.
    if (!onItsWay())
        ours_.clear();
}

void IBusOwed::answered(const QString& engine, bool failed)
{
    --onTheirWay_;
    if (failed)
        unannounced_.removeOne(engine);
}

quint64 IBusOwed::asking(const QString& engine)
{
    newDaemon_ = false;
    ours_.insert(engine);
    ++onTheirWay_;
    lastAsked_ = engine;
    unannounced_.append(engine);
    return ++asked_;
}

quint64 IBusOwed::askingPutBack()
{
    newDaemon_ = false;
    ++onTheirWay_;
    lastAsked_ = user_;
    unannounced_.append(user_);
    return ++asked_;
}

void IBusOwed::putBackLanded(quint64 count)
{
    if (count == asked_)
        ours_.clear();
}

bool IBusOwed::alreadyOn(const QString& on, const QString& engine) const
{
    return onItsWay() ? lastAsked_ == engine : landedSinceKeyboard_ && on == engine;
}

std::optional<QString> IBusOwed::putBackFor(const QString& on)
{
    // A daemon that names none (one just started) says nothing of the
    // user's choice.
    if (!owes() || user_.isEmpty() || (on.isEmpty() && !onItsWay()))
        return std::nullopt;
    // With a switch on its way, the daemon names the engine it replaces:
    // the newest one asked for is what will be on.
    const QString will = onItsWay() ? lastAsked_ : on;
    if (will == user_ || !ours_.contains(will)) {
        if (!onItsWay())
            ours_.clear();
        return std::nullopt;
    }
    return user_;
}
