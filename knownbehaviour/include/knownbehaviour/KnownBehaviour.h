#pragma once

#include <QVersionNumber>

#include <initializer_list>
#include <string_view>

// A fact about another program's private behaviour, read from its sources or
// seen in its runs, at the versions listed. The list is of exact releases
// (6.4.2, not 6.4): a private behaviour may change in any release, and the
// safe path costs the user little.
struct KnownFact {
    // What holds, in a line, as it is said on standard error where it may not.
    std::string_view what;
    // The program it is about: "Qt", "Fcitx 5", "IBus".
    std::string_view program;
    // The releases it was read from, "6.4.2"-style; at most a few.
    std::initializer_list<std::string_view> readFrom;
};

// Whether the fact was read from this very release of its program.
bool factHoldsAt(const KnownFact& fact, const QVersionNumber& running);

// Whether the fact holds for the running Qt (QLibraryInfo::version()); where
// it does not, says so once per fact and process on standard error, in one
// line that names the fact, the running release and the ones it was read from.
bool factHoldsForRunningQt(const KnownFact& fact);

// The same for another program whose running release the caller has asked.
bool factHoldsAtOrSay(const KnownFact& fact, const QVersionNumber& running);
