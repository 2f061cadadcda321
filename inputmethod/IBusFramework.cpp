#include "inputmethod/IBusFramework.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <signal.h>

#include "ibusconfigproxy.h"
#include "ibuspropertiesproxy.h"
#include "ibusproxy.h"
#include "inputmethod/GnomeInputSources.h"
#include "inputmethod/IBusOwed.h"
#include "inputmethod/IBusTypes.h"
#include "knownbehaviour/Facts.h"

namespace {

// The connection of the program's framework; a second one, which only a
// framework of other whereabouts needs, is numbered.
const QString ConnectionName = QStringLiteral("inkstat-ibus");
const QString IBusService = QStringLiteral("org.freedesktop.IBus");
const QString IBusPath = QStringLiteral("/org/freedesktop/IBus");
const QString ConfigService = QStringLiteral("org.freedesktop.IBus.Config");
const QString ConfigPath = QStringLiteral("/org/freedesktop/IBus/Config");
const QString EnglishUS = QStringLiteral("xkb:us::eng");

// The daemon writes its address file in more than one step: Qt's context
// waits as long before it reads it again.
constexpr int AddressSettleMs = 100;
// How long a put-back that failed, or a read of the user's engines that
// failed, waits before it is tried again, and how many times: the daemon
// may be busy, or its configuration service starting.
constexpr int RetryMs = 300;
constexpr int Retries = 10;
// How often a switch held for a modifier looks whether it is still held.
constexpr int ModifierPollMs = 50;
// The modifiers that ibus-table takes, pressed and released alone, for a
// command (left Shift toggles its input mode by default).
constexpr Qt::KeyboardModifiers LoneModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// What is left of the program's end for one more blocking call: at least a
// millisecond, as QtDBus takes a timeout of none for its own default.
int waitUntil(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

// IBus's own clients take the file's address only while its daemon runs.
bool processRuns(qint64 pid)
{
    return pid >= 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// GLib's user configuration folder, where the daemon writes its file.
QString configFolder()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config;
}

}  // namespace

bool qtsIBusContextConnected()
{
    return QDBusConnection(QString::fromLatin1(facts::QtIBusConnectionName.data(),
                                               qsizetype(facts::QtIBusConnectionName.size())))
        .isConnected();
}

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

QStringList ibusUserEngineNames(const QStringList& preloadEngines)
{
    if (preloadEngines.isEmpty())
        return {EnglishUS};
    return preloadEngines;
}

QString ibusPlainLayout(const QStringList& userEngines)
{
    for (const QString& engine : userEngines)
        if (engine.startsWith(QLatin1String("xkb:")))
            return engine;
    return EnglishUS;
}

namespace {

// The calls, typed, made from the proxies' own service, object and
// interface. None starts a service that is not running: the daemon would
// start the IBus component that provides it (ibus-dconf for the
// configuration), which the user did not ask for. The generated proxies'
// own methods cannot say so.
QDBusMessage callTo(const QDBusAbstractInterface& proxy, const QString& method,
                    const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(proxy.service(), proxy.path(), proxy.interface(), method);
    message.setArguments(arguments);
    message.setAutoStartService(false);
    return message;
}

QDBusPendingReply<IBusEngineList> getEnginesByNames(const IBusProxy& ibus, const QStringList& names)
{
    return ibus.connection().asyncCall(
        callTo(ibus, QStringLiteral("GetEnginesByNames"), {QVariant::fromValue(names)}));
}

QDBusMessage setGlobalEngineCall(const IBusProxy& ibus, const QString& engine)
{
    return callTo(ibus, QStringLiteral("SetGlobalEngine"), {engine});
}

QDBusMessage globalEngineCall(const IBusPropertiesProxy& properties)
{
    return callTo(properties, QStringLiteral("Get"),
                  {IBusService, QStringLiteral("GlobalEngine")});
}

QDBusPendingReply<QDBusVariant> getValue(const IBusConfigProxy& config, const QString& section,
                                         const QString& name)
{
    return config.connection().asyncCall(callTo(config, QStringLiteral("GetValue"), {section, name}));
}

bool isGone(const QDBusError& error)
{
    return error.type() == QDBusError::Disconnected;
}

// The service called is not there (the daemon's bus names it one way, a
// message bus the other).
bool isAbsent(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// A switch to one engine: the user's engine, or the plain layout among
// them, as the framework named it as the switch was asked.
class IBusSwitch final : public InputMethodSwitch {
public:
    IBusSwitch(const QString& name, QString engine)
        : InputMethodSwitch(name), engine(std::move(engine))
    {
    }

    const QString engine;
};

// What the framework has in flight for a switch stops where the switch has
// gone.
using SwitchHandle = QPointer<IBusSwitch>;

class IBusFramework final : public InputMethodFramework {
public:
    IBusFramework(const IBusDaemonWhereabouts& whereabouts, IBusTyping typing, QString connectionName)
        : addressFile_(whereabouts.addressFile),
          givenAddress_(whereabouts.address),
          throughQt_(typing == IBusTyping::ThroughQtsContext),
          connectionName_(std::move(connectionName))
    {
        registerIBusTypes();
        // Where IBus cannot be found, there is nothing to reach; on a Qt
        // whose IBus context was not read, nothing tells whether a switch
        // would reach the window's fields.
        if ((addressFile_.isEmpty() && givenAddress_.isEmpty()) ||
            (throughQt_ && !factHoldsForRunningQt(facts::QtIBusConnection)))
            return;
        settle_.setSingleShot(true);
        settle_.setInterval(AddressSettleMs);
        connect(&settle_, &QTimer::timeout, this, &IBusFramework::connectToDaemon);
        connect(&files_, &QFileSystemWatcher::fileChanged, this, &IBusFramework::addressChanged);
        connect(&files_, &QFileSystemWatcher::directoryChanged, this, &IBusFramework::addressChanged);
        services_.setWatchMode(QDBusServiceWatcher::WatchForRegistration |
                               QDBusServiceWatcher::WatchForUnregistration);
        connect(&services_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& service) {
                    if (service == IBusService)
                        drop();
                });
        // The configuration service starts after the daemon.
        connect(&services_, &QDBusServiceWatcher::serviceRegistered, this,
                [this](const QString& service) {
                    if (service == ConfigService)
                        readOffer();
                });
        putBackRetry_.setSingleShot(true);
        putBackRetry_.setInterval(RetryMs);
        connect(&putBackRetry_, &QTimer::timeout, this, &IBusFramework::putBack);
        offerRetry_.setSingleShot(true);
        offerRetry_.setInterval(RetryMs);
        connect(&offerRetry_, &QTimer::timeout, this, &IBusFramework::readOffer);
        modifierPoll_.setInterval(ModifierPollMs);
        connect(&modifierPoll_, &QTimer::timeout, this, &IBusFramework::pollModifiers);
        QCoreApplication::instance()->installEventFilter(this);
        // On GNOME the user's engines are the shell's input sources.
        gnome_ = std::make_unique<GnomeInputSources>();
        connect(gnome_.get(), &GnomeInputSources::changed, this, &IBusFramework::readOffer);
        connect(gnome_.get(), &GnomeInputSources::userChose, this,
                [this](const QString& engine) { owed_.userChose(engine); });
        // From the event loop, so that whoever makes the framework after the
        // window's first paint does not wait for the connection either.
        QTimer::singleShot(0, this, &IBusFramework::connectToDaemon);
    }

    // Says nothing: whoever follows the framework may be half gone by now.
    ~IBusFramework() override { close(); }

    // Where Qt's context does not talk to IBus, a switch would change every
    // other program and not this one's fields.
    bool isReady() const override { return ready_ && (!throughQt_ || qtsIBusContextConnected()); }
    bool hasEnabled(const QString& name) const override
    {
        return isReady() && engines_.contains(name);
    }
    // One engine for the whole session: no input context to wait for.
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        auto request =
            std::make_unique<IBusSwitch>(name, name.isEmpty() ? plainLayout_ : engines_.value(name));
        setEngine(request.get());
        return request;
    }

    // IBus has one engine for the whole session, so that the program's
    // switches show in every program: the engine the user had as the
    // program's windows got the keyboard goes back as the last of them
    // loses it. A move from one of its windows to another is no visit
    // elsewhere.
    void windowActivated() override
    {
        if (activeWindows_++ > 0)
            return;
        endHold();
        putBackRetry_.stop();
        if (!ready_)
            return;
        owed_.windowGotKeyboard();
        const quint64 activation = ++activation_;
        readGlobalEngine([this, activation](const QString& engine) {
            if (activation == activation_)
                owed_.readFromOutside(engine);
        });
    }

    void windowDeactivated() override
    {
        if (activeWindows_ == 0 || --activeWindows_ > 0)
            return;
        endHold();
        ++activation_;
        // GNOME's shell with one source per window sets the source of the
        // window that gets the keyboard itself: a put-back would race it.
        if (gnome_ && gnome_->perWindow()) {
            owed_.forgive();
            return;
        }
        putBackTries_ = Retries;
        putBack();
    }

    void restoreBeforeExit(QDeadlineTimer deadline) override
    {
        endHold();
        putBackRetry_.stop();
        if (!ibus_ || !ibus_->connection().isConnected() || (!owed_.owes() && !owed_.onItsWay()))
            return;
        QDBusConnection bus = ibus_->connection();
        QString on;
        if (!owed_.onItsWay()) {
            const QDBusMessage answer =
                bus.call(globalEngineCall(*properties_), QDBus::Block, waitUntil(deadline));
            if (answer.type() != QDBusMessage::ReplyMessage)
                return;
            const auto engine = ibusEngineIn(answer.arguments().value(0));
            on = engine ? engine->name : QString();
        }
        if (const auto user = owed_.putBackFor(on)) {
            const quint64 count = owed_.askingPutBack();
            const bool landed =
                bus.call(setGlobalEngineCall(*ibus_, *user), QDBus::Block, waitUntil(deadline)).type() ==
                QDBusMessage::ReplyMessage;
            if (landed)
                owed_.putBackLanded(count);
            owed_.answered(*user, !landed);
        }
    }

    // The program's windows, each with its own switcher, share it.
    bool serves(const IBusDaemonWhereabouts& whereabouts, IBusTyping typing) const
    {
        return whereabouts.addressFile == addressFile_ && whereabouts.address == givenAddress_ &&
               (typing == IBusTyping::ThroughQtsContext) == throughQt_;
    }
    const QString& connectionName() const { return connectionName_; }

protected:
    // The keys that reach the window's fields have been through the
    // daemon's engine already.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            delivered_ = static_cast<QKeyEvent*>(event)->modifiers() & LoneModifiers;
            if (held_ && event->type() == QEvent::KeyRelease && !modifierHeld())
                sendHeld();
        }
        return InputMethodFramework::eventFilter(watched, event);
    }

private:
    template <typename Reply, typename OnReply>
    void onAnswer(const Reply& pending, OnReply onReply)
    {
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, link = link_, onReply = std::move(onReply)]() mutable {
                    watcher->deleteLater();
                    // An answer over a connection closed since is not acted on.
                    if (link == link_)
                        onReply(Reply(*watcher));
                });
    }

    void watchAddressFile()
    {
        const QString& path = addressFile_;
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
        if (QFileInfo::exists(path) && !files_.files().contains(path))
            files_.addPath(path);
    }

    void addressChanged()
    {
        watchAddressFile();
        settle_.start();
    }

    void connectToDaemon()
    {
        watchAddressFile();
        QString address = givenAddress_;
        if (!addressFile_.isEmpty()) {
            const IBusDaemonAddress daemon = readIBusAddressFile(addressFile_);
            address = processRuns(daemon.pid) ? daemon.address : QString();
        }
        if (!address.isEmpty() && ibus_ && address == address_ && ibus_->connection().isConnected())
            return;
        drop();
        if (address.isEmpty())
            return;
        const QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(connectionName_);
            return;
        }
        address_ = address;
        ibus_ = std::make_unique<IBusProxy>(IBusService, IBusPath, bus);
        properties_ = std::make_unique<IBusPropertiesProxy>(IBusService, IBusPath, bus);
        config_ = std::make_unique<IBusConfigProxy>(ConfigService, ConfigPath, bus);
        connect(ibus_.get(), &IBusProxy::GlobalEngineChanged, this,
                [this](const QString& engine) {
                    current_ = engine;
                    owed_.announced(engine);
                });
        connect(config_.get(), &IBusConfigProxy::ValueChanged, this, &IBusFramework::valueChanged);
        services_.setConnection(bus);
        services_.setWatchedServices({IBusService, ConfigService});
        readOffer();
    }

    // Closes the connection and says that nothing is offered any more.
    void drop()
    {
        const bool was = ready_;
        close();
        if (was)
            Q_EMIT offerChanged();
    }

    // Closes the connection, so that the next one opens anew under the same
    // name; what the daemon said goes with it.
    void close()
    {
        ready_ = false;
        ++link_;
        ++offer_;
        endHold();
        putBackRetry_.stop();
        offerRetry_.stop();
        owed_.connectionLost();
        awaitingLanding_ = nullptr;
        engines_.clear();
        current_.clear();
        address_.clear();
        services_.setWatchedServices({});
        services_.setConnection(QDBusConnection(QString()));
        config_.reset();
        properties_.reset();
        ibus_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    void valueChanged(const QString& section, const QString& name, const QDBusVariant& value)
    {
        if (section == QLatin1String("general") && name == QLatin1String("preload-engines"))
            readEngines(++offer_, value.variant().toStringList());
    }

    void readOffer()
    {
        if (!config_)
            return;
        const quint64 offer = ++offer_;
        onAnswer(getValue(*config_, QStringLiteral("general"), QStringLiteral("preload-engines")),
                 [this, offer](const QDBusPendingReply<QDBusVariant>& reply) {
                     if (offer != offer_)
                         return;
                     if (!reply.isError()) {
                         offerTries_ = Retries;
                         readEngines(offer, reply.value().variant().toStringList());
                         return;
                     }
                     // No configuration service: nothing chosen, until one
                     // registers. Any other failure (the service busy or
                     // starting) says nothing of the user's engines: English
                     // alone is offered meanwhile, and the read tried again.
                     if (!isAbsent(reply.error()) && !isGone(reply.error()) && offerTries_-- > 0)
                         offerRetry_.start();
                     readEngines(offer, {});
                 });
    }

    void readEngines(quint64 offer, const QStringList& preload)
    {
        if (!ibus_)
            return;
        const QStringList names = gnome_->active() ? gnomeUserEngines(gnome_->sources(), preload)
                                                  : ibusUserEngineNames(preload);
        onAnswer(getEnginesByNames(*ibus_, names), [this, offer, names](
                                                       const QDBusPendingReply<IBusEngineList>& reply) {
            if (offer != offer_)
                return;
            if (reply.isError()) {
                // Not IBus itself, as Fcitx 5's IBus front end is not.
                if (isGone(reply.error()) || ready_)
                    drop();
                return;
            }
            const QList<IBusEngineDesc> engines = reply.value().engines;
            // None of the user's engines is installed: IBus's panel then
            // falls back to English (US) too.
            if (engines.isEmpty() && names != QStringList{EnglishUS}) {
                readEngines(offer, {});
                return;
            }
            QHash<QString, QString> byLongName;
            QSet<QString> known;
            for (const IBusEngineDesc& engine : engines) {
                byLongName.insert(engine.longName, engine.name);
                known.insert(engine.name);
            }
            QStringList installed;
            for (const QString& name : names)
                if (known.contains(name))
                    installed.append(name);
            readGlobalEngine([this, offer, byLongName, installed](const QString& engine) {
                if (offer != offer_)
                    return;
                // With no window of the program's having the keyboard, the
                // engine is the user's, or still the program's own where the
                // daemon started again before it was put back; else the
                // first engine seen is the user's, as the program has
                // switched nothing yet.
                if (activeWindows_ == 0)
                    owed_.readFromOutside(engine);
                else
                    owed_.firstRead(engine);
                engines_ = byLongName;
                plainLayout_ = ibusPlainLayout(installed);
                ready_ = true;
                Q_EMIT offerChanged();
                if (activeWindows_ == 0 && owed_.owes()) {
                    putBackTries_ = Retries;
                    putBack();
                }
            });
        });
    }

    // The engine on for the whole session; an empty name where the daemon
    // gives none.
    void readGlobalEngine(std::function<void(const QString&)> onEngine)
    {
        if (!properties_)
            return;
        const QDBusPendingReply<QDBusVariant> pending =
            properties_->connection().asyncCall(globalEngineCall(*properties_));
        onAnswer(pending, [this, onEngine = std::move(onEngine)](
                              const QDBusPendingReply<QDBusVariant>& reply) {
            if (reply.isError() && isGone(reply.error())) {
                drop();
                return;
            }
            QString name;
            if (!reply.isError())
                if (const auto engine = ibusEngineIn(reply.value().variant()))
                    name = engine->name;
            if (!name.isEmpty())
                current_ = name;
            onEngine(name);
        });
    }

    // Setting the engine that is on already would restart it, losing what
    // the user types meanwhile. While an earlier switch is on its way the
    // daemon still names the engine it replaces: it answers, and changes
    // the engine, only once the new engine is made, which for an engine
    // whose process is not running yet takes a quarter of a second; the
    // plain layout asked for meanwhile must be set, or the earlier engine
    // lands in its field.
    void setEngine(IBusSwitch* request)
    {
        if (!isReady() || request->engine.isEmpty() || !properties_) {
            request->finish(InputMethodSwitch::Outcome::NotPossible);
            return;
        }
        readGlobalEngine([this, request = SwitchHandle(request)](const QString& on) {
            if (!request)
                return;
            if (owed_.alreadyOn(on, request->engine)) {
                reportWhenLanded(request);
                return;
            }
            // A freshly made ibus-table engine takes a lone modifier's
            // release for its toggle, as it has seen no key before it: the
            // release of the Shift of a Shift+Tab that moved the focus
            // would turn it to plain letters. The switch waits until the
            // modifiers are released to the engine on now.
            if (!request->engine.startsWith(QLatin1String("xkb:")) && modifierHeld()) {
                held_ = request;
                releasedPolls_ = 0;
                modifierPoll_.start();
                return;
            }
            send(request);
        });
    }

    // The switch, once sent, is the daemon's: what it owes is followed to
    // its answer whether the request is still there or not.
    void send(const SwitchHandle& request)
    {
        if (!ibus_) {
            request->finish(InputMethodSwitch::Outcome::NotPossible);
            return;
        }
        const QString engine = request->engine;
        owed_.asking(engine);
        const QDBusPendingReply<> pending =
            ibus_->connection().asyncCall(setGlobalEngineCall(*ibus_, engine));
        onAnswer(pending, [this, engine, request](const QDBusPendingReply<>& reply) {
            owed_.answered(engine, reply.isError());
            if (reply.isError() && isGone(reply.error())) {
                drop();
                return;
            }
            if (!reply.isError())
                owed_.ownSwitchLanded();
            reportWhenLanded(request);
            landed();
        });
    }

    // Reports the outcome once no switch is on its way any more: the
    // newest one asked for decides what is on.
    void reportWhenLanded(const SwitchHandle& request)
    {
        if (!request)
            return;
        if (owed_.onItsWay()) {
            awaitingLanding_ = request;
            return;
        }
        readGlobalEngine([request](const QString& on) {
            if (request)
                request->finish(on == request->engine ? InputMethodSwitch::Outcome::Switched
                                                      : InputMethodSwitch::Outcome::Failed);
        });
    }

    void landed()
    {
        if (owed_.onItsWay() || !awaitingLanding_)
            return;
        reportWhenLanded(std::exchange(awaitingLanding_, nullptr));
    }

    bool modifierHeld() const
    {
        return ((QGuiApplication::queryKeyboardModifiers() | delivered_) & LoneModifiers) != 0;
    }

    void pollModifiers()
    {
        if (!held_) {
            endHold();
            return;
        }
        if (QGuiApplication::queryKeyboardModifiers() & LoneModifiers) {
            releasedPolls_ = 0;
            return;
        }
        // Released, but not to the window: the release may still be on
        // its way through the daemon, or went to another program.
        if (++releasedPolls_ >= 2) {
            delivered_ = {};
            sendHeld();
        }
    }

    void sendHeld()
    {
        const SwitchHandle request = held_;
        endHold();
        if (!request)
            return;
        if (owed_.alreadyOn(current_, request->engine)) {
            reportWhenLanded(request);
            return;
        }
        send(request);
    }

    void endHold()
    {
        modifierPoll_.stop();
        held_ = nullptr;
    }

    // Puts back the user's engine, unless the user chose another one
    // meanwhile. One that fails is tried again while no window of the
    // program's has the keyboard; one that the daemon's end cut short is
    // owed still, and put back once a daemon is there again.
    void putBack()
    {
        if (!ready_ || !ibus_ || activeWindows_ > 0)
            return;
        const auto user = owed_.putBackFor(current_);
        if (!user)
            return;
        const quint64 count = owed_.askingPutBack();
        const QDBusPendingReply<> pending =
            ibus_->connection().asyncCall(setGlobalEngineCall(*ibus_, *user));
        onAnswer(pending, [this, count, engine = *user](const QDBusPendingReply<>& reply) {
            owed_.answered(engine, reply.isError());
            if (!reply.isError()) {
                owed_.putBackLanded(count);
            } else if (isGone(reply.error())) {
                drop();
                return;
            } else if (putBackTries_-- > 0) {
                putBackRetry_.start();
            }
            landed();
        });
    }

    const QString addressFile_;
    const QString givenAddress_;
    const bool throughQt_;
    const QString connectionName_;
    QFileSystemWatcher files_;
    QTimer settle_;
    std::unique_ptr<GnomeInputSources> gnome_;
    QDBusServiceWatcher services_;
    std::unique_ptr<IBusProxy> ibus_;
    std::unique_ptr<IBusPropertiesProxy> properties_;
    std::unique_ptr<IBusConfigProxy> config_;
    QString address_;
    // Counts the connections: an answer over an older one is dropped.
    quint64 link_ = 0;
    // Counts the reads of the user's engines: only the newest one counts.
    quint64 offer_ = 0;
    bool ready_ = false;
    // The user's engines: long name to engine name.
    QHash<QString, QString> engines_;
    QString plainLayout_ = EnglishUS;
    // The engine on now, as the daemon last said.
    QString current_;
    IBusOwed owed_;
    // How many of the program's windows have the keyboard: one at most,
    // two for a moment where the toolkit says so out of order.
    int activeWindows_ = 0;
    quint64 activation_ = 0;
    int putBackTries_ = 0;
    QTimer putBackRetry_;
    int offerTries_ = Retries;
    QTimer offerRetry_;
    // The request that waits for the switches on their way to land.
    SwitchHandle awaitingLanding_;
    // A switch waiting for the modifiers to be released.
    SwitchHandle held_;
    QTimer modifierPoll_;
    int releasedPolls_ = 0;
    Qt::KeyboardModifiers delivered_;
};

// One window's share of the program's framework: the window's getting and
// losing the keyboard, counted once however often it is told.
class IBusWindowFramework final : public InputMethodFramework {
public:
    explicit IBusWindowFramework(std::shared_ptr<IBusFramework> shared) : shared_(std::move(shared))
    {
        connect(shared_.get(), &InputMethodFramework::offerChanged, this,
                &InputMethodFramework::offerChanged);
    }
    ~IBusWindowFramework() override { windowDeactivated(); }

    bool isReady() const override { return shared_->isReady(); }
    bool hasEnabled(const QString& name) const override { return shared_->hasEnabled(name); }
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        return shared_->switchTo(name);
    }
    void windowActivated() override
    {
        if (!std::exchange(active_, true))
            shared_->windowActivated();
    }
    void windowDeactivated() override
    {
        if (std::exchange(active_, false))
            shared_->windowDeactivated();
    }
    void restoreBeforeExit(QDeadlineTimer deadline) override
    {
        windowDeactivated();
        shared_->restoreBeforeExit(deadline);
    }

private:
    std::shared_ptr<IBusFramework> shared_;
    bool active_ = false;
};

}  // namespace

std::unique_ptr<InputMethodFramework> makeIBusFramework(const IBusDaemonWhereabouts& whereabouts,
                                                        IBusTyping typing)
{
    // IBus's one engine is the whole program's to switch and to put back:
    // its windows share one framework, one connection and one account of
    // what the program owes, so that one window's put-back is not taken for
    // the user's choice by the next, nor one window's end closes the
    // connection of another.
    static QList<std::weak_ptr<IBusFramework>> shared;
    shared.removeIf([](const std::weak_ptr<IBusFramework>& framework) { return framework.expired(); });
    for (const std::weak_ptr<IBusFramework>& framework : std::as_const(shared))
        if (const auto alive = framework.lock(); alive->serves(whereabouts, typing))
            return std::make_unique<IBusWindowFramework>(alive);
    QString name = ConnectionName;
    for (int number = 2; std::any_of(shared.cbegin(), shared.cend(),
                                     [&name](const std::weak_ptr<IBusFramework>& framework) {
                                         return framework.lock()->connectionName() == name;
                                     });
         ++number)
        name = ConnectionName + QLatin1Char('-') + QString::number(number);
    auto framework = std::make_shared<IBusFramework>(whereabouts, typing, name);
    shared.append(framework);
    return std::make_unique<IBusWindowFramework>(std::move(framework));
}
