/*
 * Works out where the IBus daemon listens, holds one named D-Bus connection to it and opens that
 * anew when the daemon's address changes. The whereabouts are an address file or a bare address;
 * connectToDaemon() goes by them at each attempt, builds the proxies and the service watch on the
 * new bus, then emits opened(). A change to the file or its folder starts the settle timer, which
 * leads back there. The IBus name leaving the bus goes through loseDaemon(), which emits lost()
 * and then closes. start() sets off the first attempt.
 */
#include "inputmethod/IBusConnection.h"

#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>

#include "ibusconfigproxy.h"
#include "ibuspropertiesproxy.h"
#include "ibusproxy.h"

namespace {

const QString IBusService = QStringLiteral("org.freedesktop.IBus");
const QString IBusPath = QStringLiteral("/org/freedesktop/IBus");
const QString ConfigService = QStringLiteral("org.freedesktop.IBus.Config");
const QString ConfigPath = QStringLiteral("/org/freedesktop/IBus/Config");

// The daemon writes its address file in more than one step: Qt's context
// waits as long before it reads it again.
constexpr int AddressSettleMs = 100;

// IBus's own clients take the file's address only while its daemon runs.
bool processRuns(qint64 pid)
{
    // Signal 0 is not delivered: kill() just checks that the process exists and may be signalled.
    // The -1 that stands for an unreadable pid has to be refused first, as kill() takes it for
    // every process it may signal and would succeed.
    return pid >= 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// GLib's user configuration folder, where the daemon writes its file.
QString configFolder()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config;
}

}  // namespace

QStringList ibusMachineIdFiles()
{
    return {QStringLiteral("/var/lib/dbus/machine-id"), QStringLiteral("/etc/machine-id")};
}

QString ibusMachineId(const QStringList& files)
{
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The id is the file's one line.
        const QString id = QString::fromLatin1(file.readLine(128)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return {};
}

// A path in IBUS_ADDRESS_FILE wins even without a machine id. Otherwise, with the id abc,
// WAYLAND_DISPLAY=wayland-0 gives abc-unix-wayland-0 and DISPLAY=:1.0 alone gives abc-unix-1. An
// empty result means that no file can be named.
QString ibusAddressFile(const QString& machineId)
{
    if (qEnvironmentVariableIsSet("IBUS_ADDRESS_FILE"))
        return qEnvironmentVariable("IBUS_ADDRESS_FILE");
    if (machineId.isEmpty())
        return {};
    QString host = QStringLiteral("unix");
    QString display = QStringLiteral("0");
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    } else if (qEnvironmentVariableIsSet("DISPLAY")) {
        // HOST:DISPLAY.SCREEN, each part optional, the screen dropped.
        const QString x = qEnvironmentVariable("DISPLAY");
        const qsizetype colon = x.indexOf(QLatin1Char(':'));
        host = colon < 0 ? x : x.left(colon);
        if (colon >= 0) {
            // The dot is looked for after the colon, so that those in a host name do not count. In
            // localhost:10.0 the colon is at 9 and the dot at 12, which leaves the 2 characters
            // 10; without a dot, -1 takes the rest.
            const qsizetype dot = x.indexOf(QLatin1Char('.'), colon + 1);
            display = x.mid(colon + 1, dot < 0 ? -1 : dot - colon - 1);
        }
        if (host.isEmpty())
            host = QStringLiteral("unix");
    }
    return configFolder() + QStringLiteral("/ibus/bus/") + machineId + QLatin1Char('-') + host +
           QLatin1Char('-') + display;
}

IBusDaemonWhereabouts ibusDaemonWhereabouts(const QString& machineId)
{
    const QString file = ibusAddressFile(machineId);
    if (!file.isEmpty())
        return {file, {}};
    return {{}, qEnvironmentVariable("IBUS_ADDRESS")};
}

IBusDaemonAddress readIBusAddressFile(const QString& path)
{
    IBusDaemonAddress daemon;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return daemon;
    const QByteArray address = "IBUS_ADDRESS=";
    const QByteArray pid = "IBUS_DAEMON_PID=";
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('#'))
            continue;
        if (line.startsWith(address))
            daemon.address = QString::fromLatin1(line.mid(address.size()));
        if (line.startsWith(pid)) {
            bool ok = false;
            const qint64 id = line.mid(pid.size()).toLongLong(&ok);
            daemon.pid = ok ? id : -1;
        }
    }
    return daemon;
}

IBusConnection::IBusConnection(IBusDaemonWhereabouts whereabouts, QString name)
    : whereabouts_(std::move(whereabouts)), name_(std::move(name))
{
    settle_.setSingleShot(true);
    settle_.setInterval(AddressSettleMs);
    connect(&settle_, &QTimer::timeout, this, &IBusConnection::connectToDaemon);
    connect(&files_, &QFileSystemWatcher::fileChanged, this, &IBusConnection::addressChanged);
    connect(&files_, &QFileSystemWatcher::directoryChanged, this, &IBusConnection::addressChanged);
    services_.setWatchMode(QDBusServiceWatcher::WatchForRegistration |
                           QDBusServiceWatcher::WatchForUnregistration);
    connect(&services_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& service) {
                if (service == IBusService)
                    loseDaemon();
            });
    connect(&services_, &QDBusServiceWatcher::serviceRegistered, this,
            [this](const QString& service) {
                if (service == ConfigService)
                    Q_EMIT configRegistered();
            });
}

IBusConnection::~IBusConnection()
{
    close();
}

void IBusConnection::start()
{
    QTimer::singleShot(0, this, &IBusConnection::connectToDaemon);
}

void IBusConnection::watchAddressFile()
{
    const QString& path = whereabouts_.addressFile;
    if (path.isEmpty())
        return;
    // The folder may not be there yet: then the nearest one above it.
    for (QString folder = QFileInfo(path).absolutePath(); !folder.isEmpty();
         folder = QFileInfo(folder).absolutePath()) {
        if (QFileInfo::exists(folder)) {
            if (!files_.directories().contains(folder))
                files_.addPath(folder);
            break;
        }
        if (folder == QLatin1String("/"))
            break;
    }
    // Qt's watcher drops a file that is removed or replaced, so the path is added again at each
    // call; the folder's watch tells when the file is back.
    if (QFileInfo::exists(path) && !files_.files().contains(path))
        files_.addPath(path);
}

void IBusConnection::addressChanged()
{
    watchAddressFile();
    // Starting a running timer begins its wait again: a burst of changes leads to one read, 100 ms
    // after the last of them.
    settle_.start();
}

void IBusConnection::connectToDaemon()
{
    watchAddressFile();
    QString address = whereabouts_.address;
    if (!whereabouts_.addressFile.isEmpty()) {
        const IBusDaemonAddress daemon = readIBusAddressFile(whereabouts_.addressFile);
        // A file left by a daemon that has ended gives no address, and so closes what is open
        // below.
        address = processRuns(daemon.pid) ? daemon.address : QString();
    }
    if (!address.isEmpty() && ibus_ && address == address_ && ibus_->connection().isConnected())
        return;
    // The old connection goes first: connectToBus() hands back an existing connection of the same
    // name, whatever address it is given.
    loseDaemon();
    if (address.isEmpty())
        return;
    const QDBusConnection bus = QDBusConnection::connectToBus(address, name_);
    if (!bus.isConnected()) {
        // A failed attempt stays registered under the name too, and would be handed back to the
        // next one.
        QDBusConnection::disconnectFromBus(name_);
        return;
    }
    address_ = address;
    ibus_ = std::make_unique<IBusProxy>(IBusService, IBusPath, bus);
    properties_ = std::make_unique<IBusPropertiesProxy>(IBusService, IBusPath, bus);
    config_ = std::make_unique<IBusConfigProxy>(ConfigService, ConfigPath, bus);
    connect(ibus_.get(), &IBusProxy::GlobalEngineChanged, this,
            &IBusConnection::globalEngineChanged);
    connect(config_.get(), &IBusConfigProxy::ValueChanged, this, &IBusConnection::valueChanged);
    services_.setConnection(bus);
    services_.setWatchedServices({IBusService, ConfigService});
    Q_EMIT opened();
}

void IBusConnection::loseDaemon()
{
    // Emitted while the proxies still exist. IBusFramework answers it by calling close() itself,
    // so close() has to bear running twice in a row.
    Q_EMIT lost();
    close();
}

void IBusConnection::close()
{
    ++opening_;
    address_.clear();
    services_.setWatchedServices({});
    services_.setConnection(QDBusConnection(QString()));
    // The proxies hold references to the connection, as the watcher did, and Qt closes it when the
    // last one is gone: they are released before the name is given up.
    config_.reset();
    properties_.reset();
    ibus_.reset();
    QDBusConnection::disconnectFromBus(name_);
}
