#include "inputmethod/QtIBusStart.h"

#include <QByteArray>
#include <QList>

#include "inputmethod/IBusFramework.h"

namespace {

// Debian's path that must never exist (the home of system users that have
// none).
constexpr char NeverAFile[] = "/nonexistent/ibus-address";

bool namesIBus(const QByteArray& modules)
{
    for (const QByteArray& module : modules.split(';'))
        if (module.trimmed().toLower() == "ibus")
            return true;
    return false;
}

}  // namespace

bool letQtsIBusContextStartWithoutMachineId()
{
    if (qEnvironmentVariableIsSet("IBUS_ADDRESS_FILE"))
        return false;
    if (!namesIBus(qgetenv("QT_IM_MODULE")) && !namesIBus(qgetenv("QT_IM_MODULES")))
        return false;
    if (!ibusMachineId().isEmpty())
        return false;
    return qputenv("IBUS_ADDRESS_FILE", NeverAFile);
}
