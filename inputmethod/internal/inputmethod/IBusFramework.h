#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "inputmethod/InputMethodFramework.h"

// Where the framework finds the IBus daemon: the file where the daemon
// writes its address for this display, followed as the daemon restarts, or,
// where no such file can be named, an address given once. Neither where IBus
// cannot be found: the framework then leaves IBus alone.
struct IBusDaemonWhereabouts {
    QString addressFile;
    QString address;
};

// How the window's fields type through IBus: through Qt's own IBus input
// context (QT_IM_MODULE=ibus), or through the Wayland compositor's text
// input, which may carry IBus (as GNOME's does).
enum class IBusTyping {
    ThroughQtsContext,
    ThroughCompositor,
};

// The IBus daemon on its own bus, found where `whereabouts` says. Typing
// through Qt's context, it offers the user's engines only while that
// context is connected to IBus (Qt's named connection,
// facts::QtIBusConnection), since a switch that the window's fields do not
// see would change every other program's; and not at all on a release of
// Qt that that fact was not read from. The frameworks made for the same
// daemon and typing, one for each window, share one connection and one
// account of what the program owes the session (IBusOwed.h).
std::unique_ptr<InputMethodFramework> makeIBusFramework(const IBusDaemonWhereabouts& whereabouts,
                                                        IBusTyping typing = IBusTyping::ThroughQtsContext);

// Whether Qt's IBus input context is connected to IBus now, on its named
// connection (facts::QtIBusConnection, which the caller checks first).
// Asked each time it matters, as the context connects as it likes: as it is
// made, or a tenth of a second after the daemon rewrote its file.
bool qtsIBusContextConnected();

// What the daemon wrote about itself in its address file.
struct IBusDaemonAddress {
    QString address;
    qint64 pid = -1;
};

// The files that IBus reads the machine id from, in its order:
// /var/lib/dbus/machine-id, then /etc/machine-id.
QStringList ibusMachineIdFiles();
// The id in the first of the files that holds one, trimmed; empty where none
// does (missing, unreadable or empty files, as in containers and fresh
// roots). Read here, not through libdbus, which ends the process where it
// finds no id.
QString ibusMachineId(const QStringList& files = ibusMachineIdFiles());

// The file where the daemon writes its address, as IBus's own clients name
// it (ibus_get_socket_path): IBUS_ADDRESS_FILE where set; else
// CONFIG/ibus/bus/MACHINE-HOST-DISPLAY, CONFIG being $XDG_CONFIG_HOME or
// ~/.config, WAYLAND_DISPLAY the display where set, else DISPLAY split into
// host and display number ("localhost:10.0" gives localhost-10, ":0" and
// an unset DISPLAY unix-0). Empty where no machine id is given and
// IBUS_ADDRESS_FILE is unset.
QString ibusAddressFile(const QString& machineId);
// The address file where one can be named, else IBUS_ADDRESS; Qt's IBus
// context follows the file alone, and so does the framework wherever there
// is one.
IBusDaemonWhereabouts ibusDaemonWhereabouts(const QString& machineId);
// An empty address where the file is missing or names none.
IBusDaemonAddress readIBusAddressFile(const QString& path);

// The user's engines, as IBus's panel lists them in its menu: those of
// general/preload-engines, or English (US) alone where the list is empty
// (the daemon started without its panel, which would otherwise have filled
// it from the locale).
QStringList ibusUserEngineNames(const QStringList& preloadEngines);
// The plain keyboard layout among the user's engines: the first xkb: one,
// else English (US).
QString ibusPlainLayout(const QStringList& userEngines);
