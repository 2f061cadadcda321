/*
 * Turns what the program owes the session for its engine switches into a record of four text
 * fields and back, and judges whether a debt left behind still shows in the session. write() joins
 * each list of names with commas and checks the text by the rules that reading applies. A
 * malformed entry is skipped by takeOverLeft(), but makes parse() refuse the whole text.
 */
#include "inputmethod/IBusDebt.h"

#include "inputmethod/IBusEnginesOrder.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString User = QStringLiteral("user");
const QString Ours = QStringLiteral("ours");
const QString OrderBefore = QStringLiteral("orderBefore");
const QString OrderMoved = QStringLiteral("orderMoved");
const QString Kind = QStringLiteral("ibus");
const QChar Separator = QLatin1Char(',');

QStringList keys()
{
    return {User, Ours, OrderBefore, OrderMoved};
}

// An engine's name as IBus gives them (xkb:us::eng, table:wubaxiami,
// m17n:zh:cangjie): one word, never holding the separator of a list.
bool isEngineName(const QString& name)
{
    static const QRegularExpression word(QStringLiteral("^[^\\s,]{1,200}$"));
    return word.match(name).hasMatch();
}

// No value means a malformed list, as opposed to an empty one. "a,b" gives two names; "a,,b" holds
// an empty name and "a,a" makes a set of one out of two, so both are refused.
std::optional<QStringList> engines(const QString& value)
{
    // Splitting an empty text would give one empty name, which the check below refuses.
    if (value.isEmpty())
        return QStringList{};
    const QStringList names = value.split(Separator);
    if (!std::all_of(names.cbegin(), names.cend(), isEngineName) ||
        names.size() != QSet<QString>(names.cbegin(), names.cend()).size())
        return std::nullopt;
    return names;
}

std::optional<IBusDebt> debtOf(const OwedEntry& entry)
{
    const auto ours = engines(entry.value(Ours));
    const auto before = engines(entry.value(OrderBefore));
    const auto moved = engines(entry.value(OrderMoved));
    const QString user = entry.value(User);
    if (!isEngineName(user) || !ours || ours->isEmpty() || !before || !moved)
        return std::nullopt;
    return IBusDebt{user, *ours, *before, *moved};
}

}  // namespace

bool stillShowsTheProgramsChange(const IBusDebt& debt, const QString& on,
                                 const std::optional<QStringList>& order)
{
    if (on == debt.user || !debt.ours.contains(on))
        return false;
    // The panel may not have moved the engine yet, so the move is made here before comparing. With
    // p on and p,u,v written down, an order of u,p,v still matches, while v,p,u becomes p,v,u and
    // does not. Where no order can be read or none was noted, the engine alone decides.
    return !order || debt.orderMoved.isEmpty() || movedToFront(*order, on) == debt.orderMoved;
}

IBusDebtRecord::IBusDebtRecord() : record_(Kind, keys()) {}

bool IBusDebtRecord::write(const std::optional<IBusDebt>& debt)
{
    if (written_ == debt)
        return true;
    // Forgotten before the attempt, so that a debt that is refused or fails to be written is tried
    // again by the next call.
    written_.reset();
    bool done = false;
    if (!debt) {
        done = record_.write({});
    } else {
        for (const QStringList* names : {&debt->ours, &debt->orderBefore, &debt->orderMoved})
            if (!engines(names->join(Separator)))
                return false;
        if (!isEngineName(debt->user))
            return false;
        done = record_.write({{{User, debt->user},
                               {Ours, debt->ours.join(Separator)},
                               {OrderBefore, debt->orderBefore.join(Separator)},
                               {OrderMoved, debt->orderMoved.join(Separator)}}});
    }
    if (done)
        written_ = debt;
    return done;
}

QList<IBusDebt> IBusDebtRecord::takeOverLeft()
{
    QList<IBusDebt> left;
    for (const OwedEntry& entry : record_.takeOverLeft())
        if (const auto debt = debtOf(entry))
            left << *debt;
    return left;
}

std::optional<QList<IBusDebt>> IBusDebtRecord::parse(const QByteArray& text)
{
    const auto entries = OwedRecord::parse(text, Kind, keys());
    if (!entries)
        return std::nullopt;
    QList<IBusDebt> debts;
    for (const OwedEntry& entry : *entries) {
        const auto debt = debtOf(entry);
        if (!debt)
            return std::nullopt;
        debts << *debt;
    }
    return debts;
}
