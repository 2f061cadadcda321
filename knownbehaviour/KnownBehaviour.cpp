#include "knownbehaviour/KnownBehaviour.h"

#include <QLibraryInfo>
#include <QMutex>
#include <QSet>

#include <cstdio>
#include <string>

bool factHoldsAt(const KnownFact& fact, const QVersionNumber& running)
{
    for (const std::string_view release : fact.readFrom) {
        const QVersionNumber read = QVersionNumber::fromString(
            QLatin1String(release.data(), static_cast<qsizetype>(release.size())));
        if (!read.isNull() && read == running)
            return true;
    }
    return false;
}

bool factHoldsAtOrSay(const KnownFact& fact, const QVersionNumber& running)
{
    if (factHoldsAt(fact, running))
        return true;
    static QMutex mutex;
    static QSet<const KnownFact*> said;
    const QMutexLocker lock(&mutex);
    if (said.contains(&fact))
        return false;
    said.insert(&fact);
    std::string releases;
    for (const std::string_view release : fact.readFrom) {
        if (!releases.empty())
            releases += ", ";
        releases += release;
    }
    std::fprintf(stderr,
                 "inkstat: %.*s %s is not a release that was read (%s), so the program does not "
                 "rely on this: %.*s\n",
                 static_cast<int>(fact.program.size()), fact.program.data(),
                 running.toString().toLocal8Bit().constData(), releases.c_str(),
                 static_cast<int>(fact.what.size()), fact.what.data());
    return false;
}

bool factHoldsForRunningQt(const KnownFact& fact)
{
    return factHoldsAtOrSay(fact, QLibraryInfo::version());
}
