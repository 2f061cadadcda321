#pragma once

#include <QVersionNumber>

#include <array>
#include <string>
#include <string_view>

// A fact about another program's private behaviour, read from its sources or
// seen in its runs, at the versions listed. The list is of exact releases
// (6.4.2, not 6.4): a private behaviour may change in any release, and the
// safe path costs the user little. Facts are constants (Facts.h):
//
//   inline constexpr KnownFact qtThreadNames{
//       "Qt's Wayland reading threads are named WaylandEventThread", "Qt", {"6.4.2"}};
struct KnownFact {
    // What holds, in a line, as it is said on standard error where it may not.
    std::string_view what;
    // The program it is about: "Qt", "Fcitx 5", "IBus".
    std::string_view program;
    // The releases it was read from, "6.4.2"-style: up to four, the rest
    // left empty.
    std::array<std::string_view, 4> readFrom;
};

// Whether the fact was read from this very release of its program: 6.4.2
// holds for {"6.4.2"}; 6.4.3, 6.4 and 6.4.2.1 do not, nor does a null
// version (a release that could not be asked).
bool factHoldsAt(const KnownFact& fact, const QVersionNumber& running);

// The line said where the fact may not hold, without its newline:
//   inkstat: Qt 6.8.2 is not a release that was read (6.4.2), so the
//   program does not rely on this: <what>
// and for a null version, "the running release of Qt could not be told"
// in place of "Qt 6.8.2 is not a release that was read".
std::string factNotReadLine(const KnownFact& fact, const QVersionNumber& running);

// Whether the fact holds at the running release of its program, which the
// caller has asked; where it does not, writes factNotReadLine() to standard
// error, once per fact and process, however many threads ask.
bool factHoldsAtOrSay(const KnownFact& fact, const QVersionNumber& running);

// The same for a fact about Qt, at the Qt that runs (QLibraryInfo::version()).
bool factHoldsForRunningQt(const KnownFact& fact);
