#include "inputmethod/IBusFramework.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include "inputmethod/DBusCall.h"

namespace {

const QString IBusService = QStringLiteral("org.freedesktop.IBus");
const QString IBusPath = QStringLiteral("/org/freedesktop/IBus");
const QString IBusInterface = QStringLiteral("org.freedesktop.IBus");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QString machineId()
{
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return QString::fromLatin1(file.readLine().trimmed());
    }
    return {};
}

// Where the daemon writes its address, as IBus's own clients find it.
QString addressFile()
{
    if (!qEnvironmentVariableIsEmpty("IBUS_ADDRESS_FILE"))
        return qEnvironmentVariable("IBUS_ADDRESS_FILE");
    QString host = QStringLiteral("unix");
    QString display;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    } else {
        display = qEnvironmentVariable("DISPLAY");
        const int colon = display.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return {};
        if (colon > 0)
            host = display.left(colon);
        display = display.mid(colon + 1);
        display = display.left(display.indexOf(QLatin1Char('.')));
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/ibus/bus/") + machineId() + QLatin1Char('-') + host +
           QLatin1Char('-') + display;
}

QString addressIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = "IBUS_ADDRESS=";
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    }
    return {};
}

// An engine's description as the daemon sends it: a serialised object of
// its own kind, its attachments, then the name and the long name first.
bool readEngine(const QDBusVariant& value, QString* name, QString* longName)
{
    const QDBusArgument description = value.variant().value<QDBusArgument>();
    if (description.currentType() != QDBusArgument::StructureType)
        return false;
    QString kind;
    QVariantMap attachments;
    description.beginStructure();
    description >> kind >> attachments >> *name >> *longName;
    description.endStructure();
    return kind == QLatin1String("IBusEngineDesc");
}

class IBusFramework final : public InputMethodFramework {
public:
    IBusFramework()
    {
        // The daemon writes the file when it starts.
        connect(&files_, &QFileSystemWatcher::directoryChanged, this, &IBusFramework::connectToDaemon);
        connect(&files_, &QFileSystemWatcher::fileChanged, this, &IBusFramework::connectToDaemon);
        connectToDaemon();
    }

    ~IBusFramework() override
    {
        // The thread's deferred deletion would not run after the event loop.
        if (connecting_) {
            connecting_->wait();
            delete connecting_;
        }
    }

    bool isReady() const override { return ready_; }
    // The user's engines are those to preload, where a desktop's settings
    // name them; without such settings every installed one counts.
    bool hasEnabled(const QString& name) const override
    {
        const auto found = engines_.constFind(name);
        return ready_ && found != engines_.cend() &&
               (preload_.isEmpty() || preload_.contains(*found));
    }
    // One engine for the whole session: no input context to wait for.
    bool actsOnFocusedContext() const override { return false; }

    void switchTo(const QString& name, const StillWanted& stillWanted) override
    {
        setEngine(engines_.value(name), stillWanted);
    }
    void switchToPlainLayout(const StillWanted& stillWanted) override
    {
        setEngine(plainLayout_, stillWanted);
    }

    bool isSwitchedTo(const QString& active, const QString& name) const override
    {
        return active == (name.isEmpty() ? plainLayout_ : engines_.value(name));
    }

private:
    void watchAddressFile()
    {
        const QString path = addressFile();
        if (path.isEmpty())
            return;
        const QString folder = QFileInfo(path).absolutePath();
        // The folder may not be there yet: then the one above it.
        for (QString watched = folder; !watched.isEmpty() && watched != QLatin1String("/");
             watched = QFileInfo(watched).absolutePath()) {
            if (QFileInfo::exists(watched)) {
                if (!files_.directories().contains(watched))
                    files_.addPath(watched);
                break;
            }
        }
        if (QFileInfo::exists(path) && !files_.files().contains(path))
            files_.addPath(path);
    }

    // Opening the daemon's bus takes tens of milliseconds: off the GUI thread.
    void connectToDaemon()
    {
        watchAddressFile();
        if (connecting_)
            return;
        QString address = qEnvironmentVariable("IBUS_ADDRESS");
        if (address.isEmpty())
            address = addressIn(addressFile());
        if (address.isEmpty() || address == address_)
            return;
        address_ = address;
        const QString name = QStringLiteral("inkstat-ibus-%1").arg(++connections_);
        QPointer<IBusFramework> self(this);
        connecting_ = QThread::create([self, address, name] {
            QDBusConnection bus = QDBusConnection::connectToBus(address, name);
            if (!self)
                return;
            QMetaObject::invokeMethod(self.data(), [self, bus] {
                if (self)
                    self->connected(bus);
            }, Qt::QueuedConnection);
        });
        connect(connecting_, &QThread::finished, this, [this] {
            connecting_->deleteLater();
            connecting_ = nullptr;
        });
        connecting_->start();
    }

    void connected(const QDBusConnection& bus)
    {
        if (!bus.isConnected()) {
            address_.clear();
            return;
        }
        bus_ = bus;
        getProperty(QStringLiteral("Engines"), [this](const QDBusMessage& m) {
            if (!isAnswer(m)) {
                // Not IBus itself, as Fcitx 5's IBus front end is not.
                lost();
                return;
            }
            QHash<QString, QString> engines;
            const QDBusArgument list =
                m.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QDBusVariant value;
                list >> value;
                QString name, longName;
                if (readEngine(value, &name, &longName))
                    engines.insert(longName, name);
            }
            list.endArray();
            engines_ = engines;
            readPlainLayout();
        });
    }

    // The user's first keyboard layout among the engines to preload.
    void readPlainLayout()
    {
        callAsync(bus_, this, QStringLiteral("org.freedesktop.IBus.Config"),
                  QStringLiteral("/org/freedesktop/IBus/Config"),
                  QStringLiteral("org.freedesktop.IBus.Config"), QStringLiteral("GetValue"),
                  {QStringLiteral("general"), QStringLiteral("preload-engines")},
                  [this](const QDBusMessage& m) {
                      plainLayout_ = QStringLiteral("xkb:us::eng");
                      preload_.clear();
                      if (isAnswer(m)) {
                          preload_ =
                              m.arguments().value(0).value<QDBusVariant>().variant().toStringList();
                          for (const QString& engine : std::as_const(preload_))
                              if (engine.startsWith(QLatin1String("xkb:"))) {
                                  plainLayout_ = engine;
                                  break;
                              }
                      }
                      ready_ = true;
                      Q_EMIT offerChanged();
                  });
    }

    void lost()
    {
        const bool was = ready_;
        ready_ = false;
        engines_.clear();
        address_.clear();
        if (was)
            Q_EMIT offerChanged();
    }

    void getProperty(const QString& property, Reply onReply)
    {
        callAsync(bus_, this, IBusService, IBusPath, PropertiesInterface, QStringLiteral("Get"),
                  {IBusInterface, property}, std::move(onReply));
    }

    // Setting the engine that is on already would restart it, losing what
    // the user types meanwhile.
    void setEngine(const QString& engine, const StillWanted& stillWanted)
    {
        getGlobalEngine([this, engine, stillWanted](const QString& name) {
            if (!stillWanted())
                return;
            if (!name.isEmpty() && name == engine)
                Q_EMIT current(name);
            else
                setGlobalEngine(engine);
        });
    }

    void setGlobalEngine(const QString& engine)
    {
        callAsync(bus_, this, IBusService, IBusPath, IBusInterface,
                  QStringLiteral("SetGlobalEngine"), {engine}, [this](const QDBusMessage& m) {
                      if (m.type() == QDBusMessage::ErrorMessage &&
                          m.errorName() == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
                          lost();
                          return;
                      }
                      getGlobalEngine([this](const QString& name) {
                          if (!name.isEmpty())
                              Q_EMIT current(name);
                      });
                  });
    }

    // The engine on for the whole session; an empty name where the daemon
    // gives none.
    void getGlobalEngine(std::function<void(const QString&)> onName)
    {
        getProperty(QStringLiteral("GlobalEngine"), [onName = std::move(onName)](const QDBusMessage& g) {
            QString name, longName;
            if (!isAnswer(g) ||
                !readEngine(g.arguments().value(0).value<QDBusVariant>().variant().value<QDBusVariant>(),
                            &name, &longName))
                name.clear();
            onName(name);
        });
    }

    QDBusConnection bus_{QString()};
    QFileSystemWatcher files_;
    QThread* connecting_ = nullptr;
    QString address_;
    int connections_ = 0;
    bool ready_ = false;
    // Long name to engine name.
    QHash<QString, QString> engines_;
    QStringList preload_;
    QString plainLayout_;
};

}  // namespace

std::unique_ptr<InputMethodFramework> makeIBusFramework()
{
    return std::make_unique<IBusFramework>();
}
