/*
 * Sends D-Bus calls without blocking and passes each reply, errors included, to a callback; also
 * looks for a session bus.
 */
#include "inputmethod/DBusCall.h"

#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QObject>

void callAsync(const QDBusConnection& bus, QObject* context, const QString& service,
               const QString& path, const QString& interface, const QString& method,
               const QVariantList& arguments, Reply onReply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // A call to a service that is not running fails instead of starting it.
    message.setAutoStartService(false);
    // The watcher is context's child: if context goes first, onReply never runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, onReply = std::move(onReply)] {
                         watcher->deleteLater();
                         if (onReply)
                             onReply(watcher->reply());
                     });
}

bool isAnswer(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only the path's existence is checked; no connection is tried.
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QLatin1String("/bus"));
}
