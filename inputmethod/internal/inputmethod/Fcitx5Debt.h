#pragma once

#include <QList>
#include <QString>

#include "inputmethod/OwedRecord.h"

// What a switch made in Fcitx 5 and owes back: every switch there makes its
// input method the group's default, which every program's input context
// shows while it is on and which Fcitx 5 saves in the user's profile.
struct Fcitx5Debt {
    // The group whose default the switch replaced; it goes back there alone.
    QString group;
    // The user's default that the switch replaced.
    QString userDefault;
    // What the switch made the default. The user's default goes back only
    // while this is still the default: anything else is the user's newer
    // choice.
    QString ours;
    // The unique bus name of the Fcitx 5 that took the switch. Another one
    // may have started with the user's default (a kill saves nothing) or
    // with ours (a restart saves first): it is asked before anything goes
    // back.
    QString instance;

    bool isEmpty() const { return userDefault.isEmpty(); }
    bool operator==(const Fcitx5Debt&) const = default;
};

// The debt of one running program, written down before the switch that
// makes it, so that a program that ends without putting it back (a crash,
// a kill, a lost display) leaves it for the next one to find:
// $XDG_STATE_HOME/inkstat/fcitx5-owed-* (OwedRecord.h).
class Fcitx5DebtRecord {
public:
    Fcitx5DebtRecord();
    ~Fcitx5DebtRecord();
    Fcitx5DebtRecord(const Fcitx5DebtRecord&) = delete;
    Fcitx5DebtRecord& operator=(const Fcitx5DebtRecord&) = delete;

    // Written at once, or removed where nothing is owed; false where the
    // file could not be written.
    bool write(const QList<Fcitx5Debt>& debts);

    // What programs that have ended left owed, each with its file, which
    // this record takes over: it is this record's to pay and erase.
    QList<Fcitx5Debt> takeOverLeft();

private:
    OwedRecord record_;
};
