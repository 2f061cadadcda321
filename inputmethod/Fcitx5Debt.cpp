/*
 * Turns debts into keyed string entries for the record and back again, with the same four keys
 * both ways.
 */
#include "inputmethod/Fcitx5Debt.h"

namespace {

const QString Group = QStringLiteral("group");
const QString UserDefault = QStringLiteral("userDefault");
const QString Ours = QStringLiteral("ours");
const QString Instance = QStringLiteral("instance");

}  // namespace

Fcitx5DebtRecord::Fcitx5DebtRecord()
    : record_(QStringLiteral("fcitx5"), {Group, UserDefault, Ours, Instance})
{
}

Fcitx5DebtRecord::~Fcitx5DebtRecord() = default;

bool Fcitx5DebtRecord::write(const QList<Fcitx5Debt>& debts)
{
    // Callers pass everything still owed, not only what changed; with no debts an empty list is
    // written.
    QList<OwedEntry> entries;
    for (const Fcitx5Debt& debt : debts)
        entries.append({{Group, debt.group},
                        {UserDefault, debt.userDefault},
                        {Ours, debt.ours},
                        {Instance, debt.instance}});
    return record_.write(entries);
}

QList<Fcitx5Debt> Fcitx5DebtRecord::takeOverLeft()
{
    QList<Fcitx5Debt> left;
    for (const OwedEntry& entry : record_.takeOverLeft()) {
        // Filled by position, and all four are strings: a swapped pair would compile and put back
        // the wrong default.
        const Fcitx5Debt debt{entry.value(Group), entry.value(UserDefault), entry.value(Ours),
                              entry.value(Instance)};
        if (!debt.isEmpty())
            left << debt;
    }
    return left;
}
