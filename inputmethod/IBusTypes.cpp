/*
 * Carries IBus engine descriptions, alone or in lists, between C++ structs and D-Bus arguments.
 * Writing a list wraps each engine in a variant; reading one passes each element to ibusEngineIn,
 * which takes the variants off and gives a raw structure to the engine's own reading operator. A
 * structure that is not an engine leaves an empty name, which ibusEngineIn turns into no engine.
 * registerIBusTypes makes the types known to Qt D-Bus, so it has to run before they travel over
 * the bus.
 */
#include "inputmethod/IBusTypes.h"

#include <QDBusMetaType>
#include <QDBusVariant>
#include <QVariantMap>

#include <tuple>

namespace {

const QString EngineKind = QStringLiteral("IBusEngineDesc");

// The fields after the attachments, in the daemon's order.
auto fields(IBusEngineDesc& e)
{
    return std::tie(e.name, e.longName, e.description, e.language, e.license, e.author, e.icon,
                    e.layout);
}

auto fieldsAfterRank(IBusEngineDesc& e)
{
    return std::tie(e.hotkeys, e.symbol, e.setup, e.layoutVariant, e.layoutOption, e.version,
                    e.textDomain, e.iconPropKey);
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const IBusEngineDesc& engine)
{
    // The tuples hold non-const references, so a const engine is copied before its fields can be
    // tied.
    IBusEngineDesc e = engine;
    argument.beginStructure();
    argument << EngineKind << QVariantMap();
    std::apply([&](auto&... field) { ((argument << field), ...); }, fields(e));
    argument << e.rank;
    std::apply([&](auto&... field) { ((argument << field), ...); }, fieldsAfterRank(e));
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IBusEngineDesc& engine)
{
    engine = IBusEngineDesc();
    QString kind;
    QVariantMap attachments;
    argument.beginStructure();
    argument >> kind >> attachments;
    // A field the daemon did not send stays empty.
    const auto read = [&](auto& field) {
        if (!argument.atEnd())
            argument >> field;
    };
    std::apply([&](auto&... field) { (read(field), ...); }, fields(engine));
    // The rank is read only where an unsigned 32-bit number comes next; otherwise it keeps its
    // default and the later fields are still tried.
    if (!argument.atEnd() && argument.currentType() == QDBusArgument::BasicType &&
        argument.currentSignature() == QLatin1String("u"))
        argument >> engine.rank;
    std::apply([&](auto&... field) { (read(field), ...); }, fieldsAfterRank(engine));
    argument.endStructure();
    // Checked after endStructure, so that the argument has moved past a structure of another kind
    // before its fields are dropped.
    if (kind != EngineKind)
        engine = IBusEngineDesc();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const IBusEngineList& list)
{
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const IBusEngineDesc& engine : list.engines)
        argument << QDBusVariant(QVariant::fromValue(engine));
    argument.endArray();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IBusEngineList& list)
{
    list.engines.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant value;
        argument >> value;
        // An element that holds no named engine is skipped, so the list can come out shorter than
        // the array.
        if (const auto engine = ibusEngineIn(value.variant()); engine && !engine->name.isEmpty())
            list.engines.append(*engine);
    }
    argument.endArray();
    return argument;
}

std::optional<IBusEngineDesc> ibusEngineIn(const QVariant& value)
{
    QVariant inner = value;
    while (inner.canConvert<QDBusVariant>() && inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    // A value that Qt has already converted needs no reading; one still in its wire form arrives
    // as a QDBusArgument.
    if (inner.metaType() == QMetaType::fromType<IBusEngineDesc>())
        return inner.value<IBusEngineDesc>();
    if (inner.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = inner.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType)
        return std::nullopt;
    IBusEngineDesc engine;
    argument >> engine;
    if (engine.name.isEmpty())
        return std::nullopt;
    return engine;
}

void registerIBusTypes()
{
    // Qt D-Bus finds a proxy's signal's arguments by their types' names, and
    // QDBusVariant has none until its type is first used: without it the
    // configuration's ValueChanged reaches nothing on the process's first
    // connection, and the user's edits of the engines go unseen.
    qRegisterMetaType<QDBusVariant>();
    qDBusRegisterMetaType<IBusEngineDesc>();
    qDBusRegisterMetaType<IBusEngineList>();
}
