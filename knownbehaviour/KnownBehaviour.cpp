/*
 * Matches a running version against a fact's listed releases and reports a mismatch on standard
 * error. The Qt entry point supplies the version and passes through the reporting check to the
 * plain comparison; the set of facts already reported is the only state kept between calls.
 */
#include "knownbehaviour/KnownBehaviour.h"

#include <QLibraryInfo>

#include <cstdio>
#include <mutex>
#include <set>

bool factHoldsAt(const KnownFact& fact, const QVersionNumber& running)
{
    if (running.isNull())
        return false;
    for (const std::string_view release : fact.readFrom) {
        if (release.empty())
            continue;
        // The length goes along because a string_view need not end in a null character.
        const QVersionNumber read = QVersionNumber::fromString(
            QLatin1String(release.data(), static_cast<qsizetype>(release.size())));
        // Equality counts segments too, so a listed "6.4.2" does not match 6.4.2.0.
        if (read == running)
            return true;
    }
    return false;
}

std::string factNotReadLine(const KnownFact& fact, const QVersionNumber& running)
{
    std::string line = "inkstat: ";
    if (running.isNull()) {
        line += "the running release of ";
        line += fact.program;
        line += " could not be told";
    } else {
        line += fact.program;
        line += ' ';
        line += running.toString().toStdString();
        line += " is not a release that was read";
    }
    line += " (";
    bool first = true;
    for (const std::string_view release : fact.readFrom) {
        if (release.empty())
            continue;
        if (!first)
            line += ", ";
        first = false;
        line += release;
    }
    line += "), so the program does not rely on this: ";
    line += fact.what;
    return line;
}

bool factHoldsAtOrSay(const KnownFact& fact, const QVersionNumber& running)
{
    if (factHoldsAt(fact, running))
        return true;
    static std::mutex mutex;
    static std::set<const KnownFact*> said;
    const std::lock_guard lock(mutex);
    // Facts are told apart by address, not by text, so a copied KnownFact would be reported again.
    if (said.insert(&fact).second)
        std::fprintf(stderr, "%s\n", factNotReadLine(fact, running).c_str());
    return false;
}

bool factHoldsForRunningQt(const KnownFact& fact)
{
    return factHoldsAtOrSay(fact, QLibraryInfo::version());
}
