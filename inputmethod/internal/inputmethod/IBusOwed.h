#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the program owes the IBus session, whose one engine every program
// shares: the engine the user had before the program's switches, the
// engines those switches set since, and the switches on their way. One for
// the whole program, whatever number of windows it has: each window's
// switches and put-backs are the same program's to the daemon.
//
// The daemon answers a read of its engine at once, but a switch only once
// the new engine is made: while a switch is on its way, a read still names
// the engine that it replaces. A read that names one of the program's own
// engines while they are owed back is the program's own switch, never the
// user's choice.
class IBusOwed {
public:
    // The user's engine, empty before the first read.
    const QString& user() const { return user_; }
    bool owes() const { return !ours_.isEmpty(); }
    bool onItsWay() const { return onTheirWay_ > 0; }
    // The engine of the newest switch asked for.
    const QString& lastAsked() const { return lastAsked_; }
    // The engines of the program's switches while they are owed back.
    QStringList ours() const;
    // How many times the user chose an engine: a switch that sees the
    // number change knows that the user chose since it was asked.
    quint64 choices() const { return choices_; }

    // The daemon named `engine` as the one on, where the program had no
    // window with the keyboard.
    void readFromOutside(const QString& engine);
    // The first engine seen is the user's, unless one is known already.
    void firstRead(const QString& engine);
    // A window of the program's got the keyboard. Another program's switch
    // may still be on its way (the program's own other run, putting back
    // what it owes): until a switch of this program's lands, what the
    // daemon names may be about to change.
    void windowGotKeyboard() { landedSinceKeyboard_ = false; }
    // The daemon announced `engine` as the one on now. It announces the
    // switches in the order they were asked for, each as it lands, which
    // may be after it answered the switch; an engine that none of the
    // program's switches on their way set is the user's choice (IBus's
    // panel, GNOME's Super+Space and top bar, another program's put-back),
    // whether a window of the program's has the keyboard or not: it wins
    // over a put-back.
    void announced(const QString& engine);
    // The user picked `engine`, as GNOME's record of the sources picked
    // says.
    void userChose(const QString& engine);
    // Nothing is owed any more: another puts the user's engine back.
    void forgive() { ours_.clear(); }
    // An earlier run of the program left `user` owed back for its switches
    // to `ours`, which the session still shows.
    void takeOver(const QString& user, const QStringList& ours);

    // A switch of the program's own to `engine` is asked for: `count` is
    // what putBackLanded() takes back.
    quint64 asking(const QString& engine);
    // The put-back of the user's engine is asked for.
    quint64 askingPutBack();
    // The daemon answered the switch to `engine`; one that failed will not
    // be announced.
    void answered(const QString& engine, bool failed);
    void ownSwitchLanded() { landedSinceKeyboard_ = true; }
    // A put-back succeeded: nothing is owed any more unless the program
    // switched again since.
    void putBackLanded(quint64 count);
    // The daemon answered the switch to `engine` as done, and has another
    // engine on: it will not announce it.
    void notCarriedOut(const QString& engine) { unannounced_.removeOne(engine); }
    // The daemon's answers are gone with its connection. A daemon started
    // again puts on the first engine of its panel's order, which the
    // program's last switch made: until the program switches there itself,
    // one of its own engines that it announces is still the program's, as
    // a read from outside is.
    void connectionLost()
    {
        onTheirWay_ = 0;
        unannounced_.clear();
        newDaemon_ = true;
    }
    // The connection was lost, and the program has asked the daemon there
    // now for nothing yet.
    bool newDaemon() const { return newDaemon_; }

    // Whether `engine` is what will be on, `on` being what the daemon
    // names: the newest switch on its way asks for it, or none is on its
    // way and it is on, as a switch of the program's that landed since the
    // window got the keyboard confirms. Setting it again would only make
    // it anew and lose what is typed meanwhile.
    bool alreadyOn(const QString& on, const QString& engine) const;
    // What to put back with `on` the engine the daemon names: the user's
    // engine, or nothing where nothing is owed, where the daemon names
    // none (still owed), or where the user chose `on` since (which then
    // settles the debt).
    std::optional<QString> putBackFor(const QString& on);

private:
    QString user_;
    quint64 choices_ = 0;
    QSet<QString> ours_;
    int onTheirWay_ = 0;
    quint64 asked_ = 0;
    QString lastAsked_;
    // The engines of the switches asked for that the daemon has not yet
    // announced, oldest first.
    QStringList unannounced_;
    bool landedSinceKeyboard_ = true;
    bool newDaemon_ = false;
};
