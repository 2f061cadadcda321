#pragma once

#include <QStringList>

#include <memory>
#include <optional>

class GioSettings;

// The order as IBus's panel makes it once `engine` goes on: moved to the
// front.
QStringList movedToFront(QStringList order, const QString& engine);

// IBus's panel keeps the order of the user's engines, which Super+Space
// follows, in GSettings (org.freedesktop.ibus.general engines-order), and
// moves every engine that goes on to its front, the program's switches and
// put-backs too: after a visit to the eight, 嘸蝦米 would stand ahead of the
// user's own engines. This puts the order back as it was when the window got
// the keyboard, once the panel has made the moves of the program's switches,
// and only where the order is still what those moves made of it, not a
// newer one of the user's. Where GIO or the schema is missing (no panel
// installed), it does nothing.
class IBusEnginesOrder {
public:
    IBusEnginesOrder();
    ~IBusEnginesOrder();
    IBusEnginesOrder(const IBusEnginesOrder&) = delete;
    IBusEnginesOrder& operator=(const IBusEnginesOrder&) = delete;

    // The program's windows got the keyboard: the order before its switches,
    // unless one is still owed back from an earlier visit that the user has
    // not changed since.
    void visitBegins();
    // The daemon announced `engine` on: the panel moves it to the front.
    void announced(const QString& engine);
    // The put-back of the user's engine `user` is asked for: once the order
    // shows the panel's move for it, the order goes back.
    void visitEnds(const QString& user);
    // The program ends: waits, a bounded time, for the panel's moves of the
    // last switches, running the event loop, and puts the order back.
    void restoreBeforeExit(bool mayRunEvents);

    // For the record of what the program owes (IBusDebt.h): the panel's
    // order now, nothing where none can be read; the order that goes back,
    // empty where none is owed; and what the panel makes of the order with
    // the move of `engine`, which the program is about to switch to.
    std::optional<QStringList> now() const;
    QStringList owedBack() const;
    QStringList movedWith(const QString& engine) const;
    // An earlier run's order `before` is owed back, the session still
    // showing that run's change (stillShowsTheProgramsChange): it goes back
    // as this run's own would, once the panel has moved `user` to the front,
    // whether a visit is on or not.
    void takeOver(const QStringList& before, const QString& user);

private:
    void check();

    std::unique_ptr<GioSettings> settings_;
    // The order as the window got the keyboard, while it is owed back.
    std::optional<QStringList> before_;
    // What the panel makes of it with the moves of the engines announced
    // since, and, after a put-back, with the put-back's move.
    QStringList moved_;
    QString user_;
    bool ended_ = false;
};
