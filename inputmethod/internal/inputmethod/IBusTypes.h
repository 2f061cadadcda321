#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

// An engine as the IBus daemon serialises it (IBus 1.5): a structure that
// names its own kind, "IBusEngineDesc", then its attachments, then the
// fields below in this order. Daemons of other versions add fields at the
// end or have fewer; those missing read as empty.
struct IBusEngineDesc {
    QString name;
    QString longName;
    QString description;
    QString language;
    QString license;
    QString author;
    QString icon;
    QString layout;
    uint rank = 0;
    QString hotkeys;
    QString symbol;
    QString setup;
    QString layoutVariant;
    QString layoutOption;
    QString version;
    QString textDomain;
    QString iconPropKey;
};
Q_DECLARE_METATYPE(IBusEngineDesc)

// Engines as the daemon lists them: an array of variants, each holding one
// engine, "av" on the bus.
struct IBusEngineList {
    QList<IBusEngineDesc> engines;
};
Q_DECLARE_METATYPE(IBusEngineList)

QDBusArgument& operator<<(QDBusArgument& argument, const IBusEngineDesc& engine);
const QDBusArgument& operator>>(const QDBusArgument& argument, IBusEngineDesc& engine);
QDBusArgument& operator<<(QDBusArgument& argument, const IBusEngineList& list);
const QDBusArgument& operator>>(const QDBusArgument& argument, IBusEngineList& list);

// The engine inside a value of the bus, through as many variants as wrap it
// (the GlobalEngine property holds a variant holding the engine's variant);
// nothing where the value holds no engine.
std::optional<IBusEngineDesc> ibusEngineIn(const QVariant& value);

// Registers the types with Qt D-Bus, and QDBusVariant by its name, before
// the first proxy's signals are connected; safe to call more than once.
void registerIBusTypes();
