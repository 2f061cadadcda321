/*
 * Tells whether a session bus is announced by its address variable or by `bus` in the runtime
 * directory.
 */
#include "inputmethod/SessionBus.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

bool hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QLatin1String("/bus"));
}
