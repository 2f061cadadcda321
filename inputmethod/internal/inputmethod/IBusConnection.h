#pragma once

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <utility>

class IBusConfigProxy;
class IBusPropertiesProxy;
class IBusProxy;
class QDBusVariant;

// Where the framework finds the IBus daemon: the file where the daemon
// writes its address for this display, followed as the daemon restarts, or,
// where no such file can be named, an address given once. Neither where IBus
// cannot be found: the framework then leaves IBus alone.
struct IBusDaemonWhereabouts {
    QString addressFile;
    QString address;
};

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

// The life of the program's connection to the IBus daemon, on a bus of the
// daemon's own under a name of the program's: found where the whereabouts
// say, opened as the daemon appears, closed as it goes, and opened anew as
// it restarts (its address file rewritten) or as it appears later. While it
// is open it holds the proxies of the daemon, its properties and its
// configuration.
class IBusConnection final : public QObject {
    Q_OBJECT

public:
    IBusConnection(IBusDaemonWhereabouts whereabouts, QString name);
    // Closes, saying nothing.
    ~IBusConnection() override;

    // Whether the whereabouts name a daemon at all.
    bool canReach() const
    {
        return !whereabouts_.addressFile.isEmpty() || !whereabouts_.address.isEmpty();
    }
    bool serves(const IBusDaemonWhereabouts& whereabouts) const
    {
        return whereabouts.addressFile == whereabouts_.addressFile &&
               whereabouts.address == whereabouts_.address;
    }
    const QString& name() const { return name_; }

    // Follows the address file and connects, from the event loop, so that
    // whoever makes the framework after the window's first paint does not
    // wait for the connection either.
    void start();
    // Closes, saying nothing; the next address read opens it anew under the
    // same name.
    void close();

    bool isOpen() const { return ibus_ != nullptr; }
    IBusProxy* ibus() const { return ibus_.get(); }
    IBusPropertiesProxy* properties() const { return properties_.get(); }
    IBusConfigProxy* config() const { return config_.get(); }

    // Runs onReply(reply) once the answer is in, unless the connection it
    // went over has closed since.
    template <typename Reply, typename OnReply>
    void onAnswer(const Reply& pending, OnReply onReply)
    {
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, opening = opening_, onReply = std::move(onReply)]() mutable {
                    watcher->deleteLater();
                    if (opening == opening_)
                        onReply(Reply(*watcher));
                });
    }

Q_SIGNALS:
    // A daemon is reached: at the start, after a restart, or first later.
    void opened();
    // The daemon went, or another took its place: what it said goes with
    // it. Said before the connection closes.
    void lost();
    // Its configuration service, which starts after it, is there now.
    void configRegistered();
    void globalEngineChanged(const QString& engine);
    void valueChanged(const QString& section, const QString& name, const QDBusVariant& value);

private:
    void watchAddressFile();
    void addressChanged();
    void connectToDaemon();
    void loseDaemon();

    const IBusDaemonWhereabouts whereabouts_;
    const QString name_;
    QFileSystemWatcher files_;
    QTimer settle_;
    QDBusServiceWatcher services_;
    std::unique_ptr<IBusProxy> ibus_;
    std::unique_ptr<IBusPropertiesProxy> properties_;
    std::unique_ptr<IBusConfigProxy> config_;
    QString address_;
    // Counts the openings: an answer over one closed since is dropped.
    quint64 opening_ = 0;
};
