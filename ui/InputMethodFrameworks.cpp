#include "ui/InputMethodFrameworks.h"

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <functional>

namespace {

using Reply = std::function<void(const QDBusMessage&)>;

// Every call is asynchronous, and none starts a framework that is not
// running: its bus activation would take a tenth of a second or more, and
// the user did not ask for it.
void callAsync(const QDBusConnection& bus, QObject* context, const QString& service,
               const QString& path, const QString& interface, const QString& method,
               const QVariantList& arguments, Reply onReply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    message.setAutoStartService(false);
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

// A session bus that the process can reach without starting one: libdbus
// would otherwise launch a bus for the X display.
bool hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QLatin1String("/bus"));
}

// ---------------------------------------------------------------- Fcitx 5

const QString Fcitx5Service = QStringLiteral("org.fcitx.Fcitx5");
const QString Fcitx5Path = QStringLiteral("/controller");
const QString Fcitx5Interface = QStringLiteral("org.fcitx.Fcitx.Controller1");

// Carries the controller's signal into Qt's: QtDBus connects a D-Bus signal
// to a Qt signal of its name when the latter is connected to. With the
// service named, QtDBus would ask the bus for its owner, blocking, as it is
// made and again as the signal is connected; only Fcitx 5 sends this one.
class Fcitx5Controller : public QDBusAbstractInterface {
    Q_OBJECT

public:
    Fcitx5Controller(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(QString(), Fcitx5Path, Fcitx5Interface.toLatin1().constData(),
                                 bus, parent)
    {
    }

Q_SIGNALS:
    void InputMethodGroupsChanged();
};

class Fcitx5Framework final : public InputMethodFramework {
public:
    Fcitx5Framework()
        : bus_(QDBusConnection::sessionBus()),
          watcher_(Fcitx5Service, bus_, QDBusServiceWatcher::WatchForOwnerChange)
    {
        connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    if (newOwner.isEmpty())
                        stopped();
                    else
                        refresh();
                });
        controller_ = new Fcitx5Controller(bus_, this);
        connect(controller_, &Fcitx5Controller::InputMethodGroupsChanged, this,
                &Fcitx5Framework::refresh);
        // The bus itself says whether Fcitx 5 runs: where it does not, no
        // call is ever addressed to it.
        callAsync(bus_, this, QStringLiteral("org.freedesktop.DBus"),
                  QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                  QStringLiteral("NameHasOwner"), {Fcitx5Service}, [this](const QDBusMessage& m) {
                      if (isAnswer(m) && m.arguments().value(0).toBool())
                          refresh();
                  });
    }

    bool isReady() const override { return ready_; }
    bool hasEnabled(const QString& name) const override
    {
        const auto found = uniqueNames_.constFind(name);
        return ready_ && found != uniqueNames_.cend() && groupItems_.contains(*found);
    }
    bool actsOnFocusedContext() const override { return true; }

    // SetCurrentIM stores its input method as the group's default, the one
    // the user's toggle key turns on, unless it is the group's first. So the
    // preferred one is reached by Activate where it is that default already;
    // otherwise the default it replaces is noted and put back on the way to
    // the plain layout.
    void switchTo(const QString& name) override
    {
        const QString target = uniqueNames_.value(name);
        call(QStringLiteral("Activate"), {}, [this, target](const QDBusMessage&) {
            call(QStringLiteral("CurrentInputMethod"), {}, [this, target](const QDBusMessage& m) {
                const QString active = isAnswer(m) ? m.arguments().value(0).toString() : QString();
                if (active == target) {
                    Q_EMIT current(active);
                    return;
                }
                if (replacedDefault_.isEmpty() && !active.isEmpty() && active != keyboard())
                    replacedDefault_ = active;
                call(QStringLiteral("SetCurrentIM"), {target},
                     [this](const QDBusMessage&) { reportCurrent(); });
            });
        });
    }

    void switchToPlainLayout() override
    {
        if (!replacedDefault_.isEmpty()) {
            call(QStringLiteral("SetCurrentIM"), {replacedDefault_}, {});
            replacedDefault_.clear();
        }
        call(QStringLiteral("Deactivate"), {}, [this](const QDBusMessage&) { reportCurrent(); });
    }

    bool isSwitchedTo(const QString& active, const QString& name) const override
    {
        return name.isEmpty() ? active == keyboard() : active == uniqueNames_.value(name);
    }

private:
    void call(const QString& method, const QVariantList& arguments, Reply onReply)
    {
        callAsync(bus_, this, Fcitx5Service, Fcitx5Path, Fcitx5Interface, method, arguments,
                  std::move(onReply));
    }

    void reportCurrent()
    {
        call(QStringLiteral("CurrentInputMethod"), {}, [this](const QDBusMessage& m) {
            if (isAnswer(m))
                Q_EMIT current(m.arguments().value(0).toString());
        });
    }

    // The group's first input method is its keyboard layout, the one that
    // Deactivate leaves on.
    QString keyboard() const
    {
        return groupItems_.isEmpty() ? QStringLiteral("keyboard-") + groupLayout_
                                     : groupItems_.front();
    }

    void stopped()
    {
        ++generation_;
        const bool was = ready_;
        ready_ = false;
        uniqueNames_.clear();
        groupItems_.clear();
        replacedDefault_.clear();
        if (was)
            Q_EMIT offerChanged();
    }

    // The list of input methods may be long (hundreds, tens of
    // milliseconds): it is asked for once, and again only when it changes.
    void refresh()
    {
        const int generation = ++generation_;
        call(QStringLiteral("AvailableInputMethods"), {}, [this, generation](const QDBusMessage& m) {
            if (generation != generation_)
                return;
            if (!isAnswer(m)) {
                stopped();
                return;
            }
            QHash<QString, QString> names;
            const QDBusArgument list = m.arguments().value(0).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString unique, name, nativeName, icon, label, language;
                bool configurable = false;
                list.beginStructure();
                list >> unique >> name >> nativeName >> icon >> label >> language >> configurable;
                list.endStructure();
                names.insert(name, unique);
            }
            list.endArray();
            call(QStringLiteral("CurrentInputMethodGroup"), {},
                 [this, generation, names](const QDBusMessage& g) {
                     if (generation != generation_ || !isAnswer(g))
                         return;
                     call(QStringLiteral("InputMethodGroupInfo"), {g.arguments().value(0)},
                          [this, generation, names](const QDBusMessage& info) {
                              if (generation != generation_ || !isAnswer(info))
                                  return;
                              QStringList items;
                              const QDBusArgument entries =
                                  info.arguments().value(1).value<QDBusArgument>();
                              entries.beginArray();
                              while (!entries.atEnd()) {
                                  QString item, layout;
                                  entries.beginStructure();
                                  entries >> item >> layout;
                                  entries.endStructure();
                                  items << item;
                              }
                              entries.endArray();
                              uniqueNames_ = names;
                              groupLayout_ = info.arguments().value(0).toString();
                              groupItems_ = items;
                              ready_ = true;
                              Q_EMIT offerChanged();
                          });
                 });
        });
    }

    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    Fcitx5Controller* controller_ = nullptr;
    bool ready_ = false;
    // Answers to an older question are dropped.
    int generation_ = 0;
    // Display name to unique name, for every installed input method.
    QHash<QString, QString> uniqueNames_;
    QString groupLayout_;
    QStringList groupItems_;
    QString replacedDefault_;
};

// ------------------------------------------------------------------- IBus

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

    void switchTo(const QString& name) override { setEngine(engines_.value(name)); }
    void switchToPlainLayout() override { setEngine(plainLayout_); }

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
    void setEngine(const QString& engine)
    {
        getGlobalEngine([this, engine](const QString& name) {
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

std::unique_ptr<InputMethodFramework> makeFcitx5Framework()
{
    if (!hasSessionBus())
        return nullptr;
    return std::make_unique<Fcitx5Framework>();
}

std::unique_ptr<InputMethodFramework> makeIBusFramework()
{
    return std::make_unique<IBusFramework>();
}

#include "InputMethodFrameworks.moc"
