#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "inputmethod/OwedRecord.h"

// What the program's switches owe an IBus session, as written down for the
// program's next run: IBus has one engine for the whole session, and its
// panel moves each engine that goes on to the front of its order of the
// user's engines (IBusEnginesOrder.h).
struct IBusDebt {
    // The user's engine, which goes back.
    QString user;
    // The engines the program's switches set.
    QStringList ours;
    // The panel's order before the program's switches, which goes back;
    // empty where no panel keeps one.
    QStringList orderBefore;
    // The order that those switches make of it, the panel having moved each
    // engine to the front.
    QStringList orderMoved;

    bool operator==(const IBusDebt&) const = default;
};

// Whether the session still shows the program's change, so that what
// `debt` says goes back: one of the program's engines, not the user's, is
// on, and the order is still what the program's switches made of it (the
// panel may not have made the move of the last switch yet). Anything else
// is the user's newer choice, an engine picked or an order edited, which
// stays. `order` is the panel's order now, nothing where none can be read.
//
//   user secondtable, ours {wubaxiami}, moved [wubaxiami, secondtable, us]:
//   wubaxiami on, order [wubaxiami, secondtable, us]  -> goes back
//   wubaxiami on, order [secondtable, wubaxiami, us]  -> goes back (the panel
//                                                        had not moved it)
//   us on, order [us, wubaxiami, secondtable]         -> the user's choice
//   wubaxiami on, order [wubaxiami, us, secondtable]  -> the user's order
bool stillShowsTheProgramsChange(const IBusDebt& debt, const QString& on,
                                 const std::optional<QStringList>& order);

// The program's record of its debt (OwedRecord.h): $XDG_STATE_HOME/inkstat/
// ibus-owed-*.
class IBusDebtRecord {
public:
    IBusDebtRecord();

    // Written at once, or removed where nothing is owed; false where the
    // file could not be written.
    bool write(const std::optional<IBusDebt>& debt);

    // What programs that have ended left owed: each file is taken over and
    // erased, and what of it is written down again is this record's.
    QList<IBusDebt> takeOverLeft();

    // The debts of a file's text, nothing where it is not one that write()
    // makes; for the tests.
    static std::optional<QList<IBusDebt>> parse(const QByteArray& text);

private:
    OwedRecord record_;
    // What the file holds: a switch back and forth between the same two
    // engines writes it once.
    std::optional<std::optional<IBusDebt>> written_;
};
