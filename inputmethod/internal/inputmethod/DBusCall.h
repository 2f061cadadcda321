#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <functional>

class QObject;

using Reply = std::function<void(const QDBusMessage&)>;

// Every call is asynchronous, and none starts a framework that is not
// running: its bus activation would take a tenth of a second or more, and
// the user did not ask for it. The answer reaches onReply in the event loop,
// unless context has gone by then.
void callAsync(const QDBusConnection& bus, QObject* context, const QString& service,
               const QString& path, const QString& interface, const QString& method,
               const QVariantList& arguments, Reply onReply);

bool isAnswer(const QDBusMessage& reply);

// A session bus that the process can reach without starting one: libdbus
// would otherwise launch a bus for the X display.
bool hasSessionBus();
