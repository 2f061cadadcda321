#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "inputmethod/InputMethodFramework.h"

// The IBus daemon on its own bus, which it names in a file of the user's
// configuration for this display. The framework acts only where Qt's own
// IBus input context reaches the daemon, as ibusDaemonReachedByQt() says.
std::unique_ptr<InputMethodFramework> makeIBusFramework();

// What the daemon wrote about itself in its address file.
struct IBusDaemonAddress {
    QString address;
    qint64 pid = -1;
};

// The file where the daemon writes its address, as Qt's IBus plugin finds
// it: IBUS_ADDRESS_FILE, else $XDG_CONFIG_HOME/ibus/bus/MACHINE-HOST-DISPLAY,
// DISPLAY giving host and display ("unix" and "0" where it names none) or
// WAYLAND_DISPLAY the display.
QString ibusAddressFile();
// An empty address where the file is missing or names none.
IBusDaemonAddress readIBusAddressFile(const QString& path);

// Whether Qt's IBus input context talks to the daemon: Qt's plugin makes it
// as the application starts, and keeps it only where ibus-daemon is
// installed, the address file names an address and the id of a process that
// runs, and the connection opens. Such a context follows the file from then
// on, a daemon that restarts included; one made without it never connects,
// so that a daemon started after the program does not serve its fields.
// Qt 6.4 reads no IBUS_ADDRESS, and through IBus's portal (in Flatpak, or
// with IBUS_USE_PORTAL) it reaches no global engine.
bool ibusDaemonReachedByQt(const IBusDaemonAddress& address, bool daemonInstalled, bool portal);

// The user's engines, as IBus's panel lists them in its menu: those of
// general/preload-engines, or English (US) alone where the list is empty
// (the daemon started without its panel, which would otherwise have filled
// it from the locale).
QStringList ibusUserEngineNames(const QStringList& preloadEngines);
// The plain keyboard layout among the user's engines: the first xkb: one,
// else English (US).
QString ibusPlainLayout(const QStringList& userEngines);
