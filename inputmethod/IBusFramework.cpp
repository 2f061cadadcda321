#include "inputmethod/IBusFramework.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "ibusconfigproxy.h"
#include "ibuspropertiesproxy.h"
#include "ibusproxy.h"
#include "inputmethod/AbruptEnd.h"
#include "inputmethod/GnomeInputSources.h"
#include "inputmethod/IBusDebt.h"
#include "inputmethod/IBusEnginesOrder.h"
#include "inputmethod/IBusOwed.h"
#include "inputmethod/IBusShiftGate.h"
#include "inputmethod/IBusTypes.h"
#include "knownbehaviour/Facts.h"

bool qtsIBusContextConnected()
{
    return QDBusConnection(QString::fromLatin1(facts::QtIBusConnectionName.data(),
                                               qsizetype(facts::QtIBusConnectionName.size())))
        .isConnected();
}

namespace {

// The connection of the program's framework; a second one, which only a
// framework of other whereabouts needs, is numbered.
const QString ConnectionName = QStringLiteral("inkstat-ibus");
const QString IBusService = QStringLiteral("org.freedesktop.IBus");
const QString EnglishUS = QStringLiteral("xkb:us::eng");

// How long a put-back that failed, or a read of the user's engines that
// failed, waits before it is tried again, and how many times: the daemon
// may be busy, or its configuration service starting.
constexpr int RetryMs = 300;
constexpr int Retries = 10;
// How long the program's end waits for the answer to a put-back on its way.
constexpr int PutBackAnswerAtExitMs = 500;

// What is left of the program's end for one more blocking call: at least a
// millisecond, as QtDBus takes a timeout of none for its own default.
int waitUntil(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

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
    // Whether the daemon took the switch, and how many times the user had
    // chosen an engine as it was sent.
    bool taken = false;
    quint64 choicesAtSend = 0;
};

// What the framework has in flight for a switch stops where the switch has
// gone.
using SwitchHandle = QPointer<IBusSwitch>;

// The switching, and what the program owes the session for it: the
// connection (IBusConnection.h) says when a daemon is there, the user's
// engines (IBusUserEngines.h) are read from it as a whole, and what the
// switches owe is one account (IBusOwed.h). A switch reads the engine on
// first, and sets its own only where another is on, through the Shift gate
// (IBusShiftGate.h); its outcome is read once no switch is on its way.
class IBusFramework final : public InputMethodFramework {
public:
    IBusFramework(const IBusDaemonWhereabouts& whereabouts, IBusTyping typing, QString connectionName)
        : throughQt_(typing == IBusTyping::ThroughQtsContext),
          connection_(whereabouts, std::move(connectionName))
    {
        registerIBusTypes();
        // Where IBus cannot be found, there is nothing to reach; on a Qt
        // whose IBus context was not read, nothing tells whether a switch
        // would reach the window's fields.
        if (!connection_.canReach() ||
            (throughQt_ && !factHoldsForRunningQt(facts::QtIBusConnection)))
            return;
        connect(&connection_, &IBusConnection::opened, this, &IBusFramework::readOffer);
        connect(&connection_, &IBusConnection::lost, this, &IBusFramework::drop);
        // The configuration service starts after the daemon.
        connect(&connection_, &IBusConnection::configRegistered, this, &IBusFramework::readOffer);
        connect(&connection_, &IBusConnection::globalEngineChanged, this,
                [this](const QString& engine) {
                    current_ = engine;
                    ++announcements_;
                    owed_.announced(engine);
                    if (!owed_.owes())
                        writeDown();
                    // A daemon started again with none on puts one of the
                    // program's own on later, through its panel.
                    else if (owed_.newDaemon() && activeWindows_ == 0 && !owed_.onItsWay())
                        putBack();
                    if (order_)
                        order_->announced(engine);
                });
        connect(&connection_, &IBusConnection::valueChanged, this, &IBusFramework::valueChanged);
        putBackRetry_.setSingleShot(true);
        putBackRetry_.setInterval(RetryMs);
        connect(&putBackRetry_, &QTimer::timeout, this, &IBusFramework::putBack);
        offerRetry_.setSingleShot(true);
        offerRetry_.setInterval(RetryMs);
        connect(&offerRetry_, &QTimer::timeout, this, &IBusFramework::readOffer);
        gate_ = std::make_unique<IBusShiftGate>();
        connect(gate_.get(), &IBusShiftGate::opened, this, &IBusFramework::sendHeld);
        // On GNOME the user's engines are the shell's input sources.
        gnome_ = std::make_unique<GnomeInputSources>();
        connect(gnome_.get(), &GnomeInputSources::changed, this, &IBusFramework::readOffer);
        connect(gnome_.get(), &GnomeInputSources::userChose, this,
                [this](const QString& engine) { owed_.userChose(engine); });
        left_ = record_.takeOverLeft();
        connection_.start();
    }

    // Says nothing: whoever follows the framework may be half gone by now.
    ~IBusFramework() override { close(); }

    // Where Qt's context does not talk to IBus, a switch would change every
    // other program and not this one's fields.
    bool isReady() const override { return ready_ && (!throughQt_ || qtsIBusContextConnected()); }
    bool hasEnabled(const QString& name) const override
    {
        return isReady() && engines_.has(name) && gnome_->offers(engines_.engineFor(name));
    }
    // The daemon keeps the engine on until the new one is made, and takes
    // the keys that Qt's context sends on its own connection meanwhile; a
    // field's input method going off, Qt's context sends nothing of.
    bool plainKeysPassWhileSwitching() const override { return throughQt_; }
    // One engine for the whole session: no input context to wait for.
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        auto request = std::make_unique<IBusSwitch>(name, engines_.engineFor(name));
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
        // Made at the first visit: only a session with IBus's panel keeps
        // the order (see IBusEnginesOrder.h).
        if (!order_)
            order_ = std::make_unique<IBusEnginesOrder>();
        order_->visitBegins();
        if (!ready_)
            return;
        owed_.windowGotKeyboard();
        const quint64 activation = ++activation_;
        readGlobalEngine([this, activation](const QString& engine) {
            if (activation == activation_)
                owed_.readFromOutside(gnome_->usersEngine(engine));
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
        if (order_)
            order_->visitEnds(owed_.user());
    }

    // After restoreBeforeExit(), the panel's order of the engines. What is
    // still owed then stays written down for the next run as the last
    // switch wrote it: the order's put-back has only guessed the panel's
    // move for a put-back that did not land.
    void restoreOrderBeforeExit()
    {
        const bool mayRunEvents = !AbruptEndPutBack::running();
        // A put-back on its way has reached the daemon by now
        // (restoreBeforeExit() read after it); its answer, which settles the
        // debt, comes through the event loop.
        if (mayRunEvents) {
            const QDeadlineTimer wait(PutBackAnswerAtExitMs);
            while (owed_.onItsWay() && !wait.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
                QThread::msleep(5);
            }
        }
        if (order_)
            order_->restoreBeforeExit(mayRunEvents);
        if (!owed_.owes())
            writeDown();
    }

    void restoreBeforeExit(QDeadlineTimer deadline) override
    {
        endHold();
        putBackRetry_.stop();
        IBusProxy* const ibus = connection_.ibus();
        if (!ibus || !ibus->connection().isConnected() || (!owed_.owes() && !owed_.onItsWay()))
            return;
        QDBusConnection bus = ibus->connection();
        // Read also with a put-back on its way, whose answer no event loop
        // takes any more where the display ended first: the daemon answers
        // the read after it has what was sent before it, so that the
        // put-back has reached it before the program is gone.
        const QDBusMessage answer = bus.call(globalEngineCall(*connection_.properties()),
                                             QDBus::Block, waitUntil(deadline));
        QString on;
        if (!owed_.onItsWay()) {
            if (answer.type() != QDBusMessage::ReplyMessage)
                return;
            const auto engine = ibusEngineIn(answer.arguments().value(0));
            on = engine ? engine->name : QString();
        }
        if (const auto user = owed_.putBackFor(on)) {
            const quint64 count = owed_.askingPutBack();
            const bool landed = bus.call(setGlobalEngineCall(*ibus, *user), QDBus::Block,
                                         waitUntil(deadline))
                                    .type() == QDBusMessage::ReplyMessage;
            if (landed)
                owed_.putBackLanded(count);
            owed_.answered(*user, !landed);
        }
    }

    // The program's windows, each with its own switcher, share it.
    bool serves(const IBusDaemonWhereabouts& whereabouts, IBusTyping typing) const
    {
        return connection_.serves(whereabouts) &&
               (typing == IBusTyping::ThroughQtsContext) == throughQt_;
    }
    const QString& connectionName() const { return connection_.name(); }

private:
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
        ++offer_;
        endHold();
        putBackRetry_.stop();
        offerRetry_.stop();
        owed_.connectionLost();
        awaitingLanding_ = nullptr;
        engines_ = {};
        current_.clear();
        connection_.close();
    }

    void valueChanged(const QString& section, const QString& name, const QDBusVariant& value)
    {
        if (section == QLatin1String("general") && name == QLatin1String("preload-engines"))
            readEngines(++offer_, value.variant().toStringList());
    }

    void readOffer()
    {
        IBusConfigProxy* const config = connection_.config();
        if (!config)
            return;
        const quint64 offer = ++offer_;
        connection_.onAnswer(
            getValue(*config, QStringLiteral("general"), QStringLiteral("preload-engines")),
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
        IBusProxy* const ibus = connection_.ibus();
        if (!ibus)
            return;
        const QStringList names = gnome_->active() ? gnomeUserEngines(gnome_->sources(), preload)
                                                  : ibusUserEngineNames(preload);
        connection_.onAnswer(getEnginesByNames(*ibus, names), [this, offer, names](
                                 const QDBusPendingReply<IBusEngineList>& reply) {
            if (offer != offer_)
                return;
            if (reply.isError()) {
                // A daemon busy or starting knows the call and fails it: the
                // offer is read again a while later, as after a failed read
                // of the user's engines, or it would stay unknown until the
                // user's engines change.
                const QDBusError::ErrorType type = reply.error().type();
                const bool unknownCall = type == QDBusError::UnknownMethod ||
                                         type == QDBusError::UnknownInterface ||
                                         type == QDBusError::UnknownObject;
                if (!unknownCall && !isGone(reply.error())) {
                    if (offerTries_-- > 0)
                        offerRetry_.start();
                    return;
                }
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
            readGlobalEngine([this, offer, users = IBusUserEngines(names, engines)](
                                 const QString& engine) {
                if (offer != offer_)
                    return;
                // With no window of the program's having the keyboard, the
                // engine is the user's, or still the program's own where the
                // daemon started again before it was put back; else the
                // first engine seen is the user's, as the program has
                // switched nothing yet. A daemon that names none has the
                // shell's current source for the user's, on GNOME.
                takeOverLeft(engine);
                const QString user = gnome_->usersEngine(engine);
                if (activeWindows_ == 0)
                    owed_.readFromOutside(user);
                else
                    owed_.firstRead(user);
                engines_ = users;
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
        IBusPropertiesProxy* const properties = connection_.properties();
        if (!properties)
            return;
        const QDBusPendingReply<QDBusVariant> pending =
            properties->connection().asyncCall(globalEngineCall(*properties));
        connection_.onAnswer(pending, [this, onEngine = std::move(onEngine),
                                       announcements = announcements_](
                                          const QDBusPendingReply<QDBusVariant>& reply) {
            if (reply.isError() && isGone(reply.error())) {
                drop();
                return;
            }
            // An engine announced after the read was asked is as new as its
            // answer, or newer: an answer that comes after it may have been
            // made before the switch that it announces.
            if (announcements != announcements_ && !current_.isEmpty()) {
                onEngine(current_);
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
        if (!isReady() || request->engine.isEmpty() || !connection_.isOpen()) {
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
            if (!request->engine.startsWith(QLatin1String("xkb:")) && gate_->closed()) {
                hold(request);
                return;
            }
            send(request);
        });
    }

    // The switch, once sent, is the daemon's: what it owes is followed to
    // its answer whether the request is still there or not.
    void send(const SwitchHandle& request)
    {
        IBusProxy* const ibus = connection_.ibus();
        if (!ibus) {
            request->finish(InputMethodSwitch::Outcome::NotPossible);
            return;
        }
        const QString engine = request->engine;
        owed_.asking(engine);
        writeDown(engine);
        request->choicesAtSend = owed_.choices();
        const QDBusPendingReply<> pending =
            ibus->connection().asyncCall(setGlobalEngineCall(*ibus, engine));
        connection_.onAnswer(pending, [this, engine, request](const QDBusPendingReply<>& reply) {
            owed_.answered(engine, reply.isError());
            if (reply.isError() && isGone(reply.error())) {
                drop();
                return;
            }
            if (!reply.isError()) {
                owed_.ownSwitchLanded();
                if (request)
                    request->taken = true;
            }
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
        readGlobalEngine([this, request](const QString& on) {
            if (!request)
                return;
            // The engine that the user chose after the daemon took the
            // switch is the user's word over it: a switch asked again would
            // undo it.
            const bool overruled = request->taken && owed_.choices() != request->choicesAtSend &&
                                   on == owed_.user();
            // Taken and not carried out (its engine failed to start): the
            // daemon will not announce it.
            if (request->taken && on != request->engine && !overruled)
                owed_.notCarriedOut(request->engine);
            request->finish(on == request->engine || overruled
                                ? InputMethodSwitch::Outcome::Switched
                                : InputMethodSwitch::Outcome::Failed);
        });
    }

    void landed()
    {
        if (owed_.onItsWay() || !awaitingLanding_)
            return;
        reportWhenLanded(std::exchange(awaitingLanding_, nullptr));
    }

    // The switch waits at the Shift gate; a request that goes meanwhile
    // stops the wait.
    void hold(const SwitchHandle& request)
    {
        endHold();
        held_ = request;
        heldGone_ = connect(request.data(), &QObject::destroyed, this, &IBusFramework::endHold);
        gate_->hold();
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
        if (gate_)
            gate_->stop();
        disconnect(heldGone_);
        held_ = nullptr;
    }

    // Puts back the user's engine, unless the user chose another one
    // meanwhile. One that fails is tried again while no window of the
    // program's has the keyboard; one that the daemon's end cut short is
    // owed still, and put back once a daemon is there again.
    void putBack()
    {
        IBusProxy* const ibus = connection_.ibus();
        if (!ready_ || !ibus || activeWindows_ > 0)
            return;
        const auto user = owed_.putBackFor(current_);
        if (!user)
            return;
        const quint64 count = owed_.askingPutBack();
        const QDBusPendingReply<> pending =
            ibus->connection().asyncCall(setGlobalEngineCall(*ibus, *user));
        connection_.onAnswer(pending, [this, count,
                                       engine = *user](const QDBusPendingReply<>& reply) {
            owed_.answered(engine, reply.isError());
            if (!reply.isError()) {
                confirmPutBack(count, engine);
            } else if (isGone(reply.error())) {
                drop();
                return;
            } else if (putBackTries_-- > 0) {
                putBackRetry_.start();
            }
            landed();
        });
    }

    // What the program owes, written down before each switch of its own
    // (`pending`, which the panel is about to move to the front), and
    // erased once nothing is owed.
    void writeDown(const QString& pending = QString())
    {
        if (!owed_.owes()) {
            record_.write(std::nullopt);
            return;
        }
        record_.write(IBusDebt{owed_.user(), owed_.ours(),
                               order_ ? order_->owedBack() : QStringList(),
                               order_ ? order_->movedWith(pending) : QStringList()});
    }

    // What earlier runs left owed, at the first read of the engine `on`:
    // owed back by this run where the session still shows their change;
    // anything else there is the user's newer choice, and the debt goes.
    void takeOverLeft(const QString& on)
    {
        if (left_.isEmpty())
            return;
        if (!order_)
            order_ = std::make_unique<IBusEnginesOrder>();
        const std::optional<QStringList> order = order_->now();
        for (const IBusDebt& debt : std::exchange(left_, {})) {
            if (stillShowsTheProgramsChange(debt, on, order)) {
                owed_.takeOver(debt.user, debt.ours);
                order_->takeOver(debt.orderBefore, debt.user);
                break;
            }
        }
        writeDown();
    }

    // The daemon answers a put-back of an engine whose process fails to
    // start as done, and leaves the program's engine on: that one is owed
    // still, and asked again at once while no window has the keyboard.
    void confirmPutBack(quint64 count, const QString& engine)
    {
        readGlobalEngine([this, count, engine](const QString& on) {
            if (on == engine || on.isEmpty()) {
                owed_.putBackLanded(count);
                writeDown();
                return;
            }
            owed_.notCarriedOut(engine);
            if (putBackTries_-- > 0)
                putBack();
        });
    }

    const bool throughQt_;
    IBusConnection connection_;
    std::unique_ptr<GnomeInputSources> gnome_;
    std::unique_ptr<IBusEnginesOrder> order_;
    std::unique_ptr<IBusShiftGate> gate_;
    // Counts the reads of the user's engines: only the newest one counts.
    quint64 offer_ = 0;
    bool ready_ = false;
    IBusUserEngines engines_;
    // The engine on now, as the daemon last said, and how many engines it
    // announced.
    QString current_;
    quint64 announcements_ = 0;
    IBusOwed owed_;
    IBusDebtRecord record_;
    QList<IBusDebt> left_;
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
    // The request held at the Shift gate.
    SwitchHandle held_;
    QMetaObject::Connection heldGone_;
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
    bool plainKeysPassWhileSwitching() const override
    {
        return shared_->plainKeysPassWhileSwitching();
    }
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
        shared_->restoreOrderBeforeExit();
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
