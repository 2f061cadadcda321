#pragma once

// The input-method tests' calls to a framework of their session, each on the
// bus given: IBus's on the daemon's own bus, Fcitx 5's on the session bus.
// Every call waits up to five seconds for its answer.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace imebus {

inline const QString IBusService = QStringLiteral("org.freedesktop.IBus");
inline const QString IBusPath = QStringLiteral("/org/freedesktop/IBus");
inline const QString IBusConfigService = QStringLiteral("org.freedesktop.IBus.Config");
inline const QString IBusConfigPath = QStringLiteral("/org/freedesktop/IBus/Config");

inline QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                         const QString& interface, const QString& method,
                         const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection(bus).call(message, QDBus::Block, 5000);
}

inline bool answered(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

inline QDBusMessage ibusCall(const QDBusConnection& bus, const QString& method,
                             const QVariantList& arguments = {})
{
    return call(bus, IBusService, IBusPath, IBusService, method, arguments);
}

// The daemon's answer to a read of its global engine: an error where it has
// none ("No global engine").
inline QDBusMessage ibusGlobalEngineReply(const QDBusConnection& bus)
{
    return call(bus, IBusService, IBusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"), {IBusService, QStringLiteral("GlobalEngine")});
}

// The engine's name in that answer (xkb:us::eng, table:wubaxiami, ...);
// empty for an error.
inline QString ibusGlobalEngineIn(const QDBusMessage& reply)
{
    QVariant desc = reply.arguments().value(0);
    while (desc.userType() == qMetaTypeId<QDBusVariant>())
        desc = qvariant_cast<QDBusVariant>(desc).variant();
    if (desc.userType() != qMetaTypeId<QDBusArgument>())
        return {};
    // (s "IBusEngineDesc", a{sv}, s name, ...)
    const auto argument = desc.value<QDBusArgument>();
    QString type;
    QVariantMap attachments;
    QString name;
    argument.beginStructure();
    argument >> type >> attachments >> name;
    argument.endStructure();
    return name;
}

// The name of IBus's global engine; empty where there is none.
inline QString ibusGlobalEngine(const QDBusConnection& bus)
{
    return ibusGlobalEngineIn(ibusGlobalEngineReply(bus));
}

inline bool setIBusGlobalEngine(const QDBusConnection& bus, const QString& engine)
{
    return answered(ibusCall(bus, QStringLiteral("SetGlobalEngine"), {engine}));
}

// The user's engines, where a desktop's settings keep them:
// general/preload-engines of the daemon's configuration service.
inline bool setIBusPreloadEngines(const QDBusConnection& bus, const QStringList& engines)
{
    return answered(call(bus, IBusConfigService, IBusConfigPath, IBusConfigService,
                         QStringLiteral("SetValue"),
                         {QStringLiteral("general"), QStringLiteral("preload-engines"),
                          QVariant::fromValue(QDBusVariant(engines))}));
}

inline QDBusMessage fcitx5Call(const QString& method, const QVariantList& arguments = {})
{
    return call(QDBusConnection::sessionBus(), QStringLiteral("org.fcitx.Fcitx5"),
                QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx.Controller1"), method,
                arguments);
}

}  // namespace imebus
