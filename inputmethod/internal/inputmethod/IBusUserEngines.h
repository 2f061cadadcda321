#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct IBusEngineDesc;

// The user's engines, as IBus's panel lists them in its menu: those of
// general/preload-engines, or English (US) alone where the list is empty
// (the daemon started without its panel, which would otherwise have filled
// it from the locale).
QStringList ibusUserEngineNames(const QStringList& preloadEngines);
// The plain keyboard layout among the user's engines: the first xkb: one,
// else English (US).
QString ibusPlainLayout(const QStringList& userEngines);

// What the user has chosen of IBus's engines, as far as they are installed:
// each under the long name that a field's preference gives, and the plain
// layout among them. A value: read anew as a whole each time the offer may
// have changed.
class IBusUserEngines {
public:
    // None: the plain layout alone, English (US).
    IBusUserEngines();
    // Those of `names` that the daemon describes in `installed`, in the
    // order of `names`.
    IBusUserEngines(const QStringList& names, const QList<IBusEngineDesc>& installed);

    bool has(const QString& longName) const { return byLongName_.contains(longName); }
    // The engine of that long name, or the plain layout for an empty one;
    // empty where the user has no such engine.
    QString engineFor(const QString& longName) const
    {
        return longName.isEmpty() ? plainLayout_ : byLongName_.value(longName);
    }

private:
    QHash<QString, QString> byLongName_;
    QString plainLayout_;
};
