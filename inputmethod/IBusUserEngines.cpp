/*
 * Picks the user's plain keyboard layout from the engines they list, and maps the installed
 * engines' long names to their names.
 */
#include "inputmethod/IBusUserEngines.h"

#include <QSet>

#include "inputmethod/IBusTypes.h"

namespace {

const QString EnglishUS = QStringLiteral("xkb:us::eng");

}  // namespace

QStringList ibusUserEngineNames(const QStringList& preloadEngines)
{
    if (preloadEngines.isEmpty())
        return {EnglishUS};
    return preloadEngines;
}

QString ibusPlainLayout(const QStringList& userEngines)
{
    // The user's order decides: "pinyin", "xkb:de::ger", "xkb:us::eng" gives "xkb:de::ger".
    for (const QString& engine : userEngines)
        if (engine.startsWith(QLatin1String("xkb:")))
            return engine;
    return EnglishUS;
}

IBusUserEngines::IBusUserEngines() : plainLayout_(EnglishUS) {}

IBusUserEngines::IBusUserEngines(const QStringList& names, const QList<IBusEngineDesc>& installed)
{
    QSet<QString> known;
    for (const IBusEngineDesc& engine : installed) {
        byLongName_.insert(engine.longName, engine.name);
        known.insert(engine.name);
    }
    QStringList ours;
    // Names that are not installed drop out first; if no xkb: engine remains, the US layout is
    // used without checking that it is installed.
    for (const QString& name : names)
        if (known.contains(name))
            ours.append(name);
    plainLayout_ = ibusPlainLayout(ours);
}
