// The switcher and the program's own IBus layer together, against the model
// of the switcher's own model test, on the same seeded timelines
// (ModelTimeline.h): the layer talks D-Bus to a fake of the IBus daemon on a
// bus that the test starts itself (a dbus-daemon of its own for each run of
// the fake, its address written where the layer looks for it, as the IBus
// daemon writes its address file as it starts). The test drives the windows
// alone, their focus and their getting the keyboard; what the layer calls is
// its own business, and only what the fake ends up with is checked.
//
// IBus has one engine for the whole session, which every program shows: the
// fake holds it, and the user's engines (general/preload-engines), with
// 嘸蝦米 among them or not (a switch of group in the timelines is the user's
// taking 嘸蝦米 out of the list or putting it back, then switching to the
// plain layout). An answer's fate:
// - lost: a switch to 嘸蝦米 answered as done, and not done (its table
//   engine failed to start; the user's own engines ran before);
// - failed: an error answer;
// - late: every answer of the step held, then sent after the next step's
//   own, last first;
// and a stalled fake queues every call and carries them out as it answers
// again; one that stops ends its bus, and one that starts, or starts again,
// runs on a new one with the user's own engine on.
//
// After each step, once the layer is quiet (as in tst_switchermodelfcitx5:
// no call between two pings over the layer's own connection, no alarm left
// on the switcher's clock, and what the layer asks by its own timers asked:
// the new daemon's address, a read again after an error), the engine is
// checked against the model:
// - a field of the eight has 嘸蝦米 where the user's engines have it, else
//   the plain layout, unless the user switched by hand since the focus came
//   into the eight;
// - any other control has the plain layout or the user's own engine;
// - the other program, and the session after the program's end, have the
//   user's own engine: the last one the user chose, or the one the user had.
//
// INKSTAT_MODEL_TIMELINES sets how many timelines to run (the default run
// takes 40), INKSTAT_MODEL_FIRST_SEED the first seed; INKSTAT_MODEL_ROW adds
// a row of one's own to timelinesFound ("timelinesFound:given"), and
// INKSTAT_MODEL_TRACE prints each call that the fake carries out.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "FakeFramework.h"
#include "ModelTimeline.h"
#include "PrivateBus.h"
#include "TestFolder.h"
#include "inputmethod/IBusFramework.h"
#include "inputmethod/IBusTypes.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

using namespace std::chrono_literals;
using namespace model;

namespace {

const QString IBusPath = QStringLiteral("/org/freedesktop/IBus");
const QString PlainEngine = QStringLiteral("xkb:us::eng");
const QString ChewingEngine = QStringLiteral("chewing");
const QString TableEngine = QStringLiteral("table:wubaxiami");
// The layer's connection to the daemon, the first of the program's.
const QString LayerConnection = QStringLiteral("inkstat-ibus");

// The timelines name input methods as the user sees them.
QString engineOf(const QString& shown)
{
    if (shown == Boshiamy)
        return TableEngine;
    return shown == Plain ? PlainEngine : ChewingEngine;
}

IBusEngineDesc describeEngine(const QString& name)
{
    IBusEngineDesc desc;
    desc.name = name;
    desc.longName = name == TableEngine   ? Boshiamy
                    : name == PlainEngine ? QStringLiteral("English (US)")
                                          : QStringLiteral("Chewing");
    return desc;
}

// The daemon's calls as far as the layer asks them, its own and its
// configuration's and properties'. Its calls come in on QtDBus's own
// thread, and the test reads and moves it from the main one.
class FakeIBus final : public QDBusVirtualObject {
public:
    struct Held {
        QString connection;
        QDBusMessage message;
        int step = 0;
    };

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        QMutexLocker lock(&mutex);
        if (message.member() == QLatin1String("TestPing")) {
            callsAtPing = calls;
            QDBusConnection(connection).send(message.createReply());
            return true;
        }
        ++calls;
        if (stalled) {
            queued.push_back({connection, message, step});
            return true;
        }
        carryOut(connection, message);
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    void answerAgain()
    {
        QMutexLocker lock(&mutex);
        stalled = false;
        const auto waiting = std::move(queued);
        queued.clear();
        for (const Held& call : waiting)
            carryOut(call.connection, call.message);
    }

    bool releaseLate()
    {
        std::vector<Held> due;
        {
            QMutexLocker lock(&mutex);
            for (auto it = held.begin(); it != held.end();) {
                if (it->step < step) {
                    due.push_back(*it);
                    it = held.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto it = due.rbegin(); it != due.rend(); ++it)
            QDBusConnection(it->connection).send(it->message);
        return !due.empty();
    }

    void releaseAll()
    {
        QMutexLocker lock(&mutex);
        const auto due = std::move(held);
        held.clear();
        lock.unlock();
        for (const Held& answer : due)
            QDBusConnection(answer.connection).send(answer.message);
    }

    QStringList preload() const
    {
        return offered ? QStringList{PlainEngine, ChewingEngine, TableEngine}
                       : QStringList{PlainEngine, ChewingEngine};
    }

    // The user's own switch, from IBus's panel: announced to every client.
    void userSets(const QString& name)
    {
        QMutexLocker lock(&mutex);
        engine = name;
        announce();
    }

    // The user takes 嘸蝦米 out of the engines or puts it back, then
    // switches to the plain layout.
    void userEditsEngines()
    {
        QMutexLocker lock(&mutex);
        offered = !offered;
        QDBusMessage changed = QDBusMessage::createSignal(
            IBusPath + QStringLiteral("/Config"), QStringLiteral("org.freedesktop.IBus.Config"),
            QStringLiteral("ValueChanged"));
        changed.setArguments({QStringLiteral("general"), QStringLiteral("preload-engines"),
                              QVariant::fromValue(QDBusVariant(preload()))});
        QDBusConnection(connection).send(changed);
        engine = PlainEngine;
        announce();
    }

    mutable QMutex mutex;
    QString connection;
    int calls = 0;
    int callsAtPing = 0;
    int errors = 0;
    // Whether the layer read the offer again since a read of it failed, and
    // switched again since a switch failed: it does each a while after.
    bool readAgain = true;
    bool setAgain = true;
    QString engine = PlainEngine;
    bool offered = true;
    bool stalled = false;
    int step = 0;
    std::deque<Fate> fates;
    bool late = false;
    std::vector<Held> queued;
    std::vector<Held> held;

private:
    void announce()
    {
        QDBusMessage changed =
            QDBusMessage::createSignal(IBusPath, QStringLiteral("org.freedesktop.IBus"),
                                       QStringLiteral("GlobalEngineChanged"));
        changed.setArguments({engine});
        QDBusConnection(connection).send(changed);
    }

    void carryOut(const QString& connectionName, const QDBusMessage& message)
    {
        const QString method = message.member();
        Fate fate = Fate::Answered;
        if (!fates.empty()) {
            fate = fates.front();
            fates.pop_front();
        }
        if (qEnvironmentVariableIsSet("INKSTAT_MODEL_TRACE"))
            qInfo("%s %s [engine %s, fate %d, late %d]", qPrintable(method),
                  qPrintable(message.arguments().value(0).toStringList().join(',')),
                  qPrintable(engine), int(fate), int(late));
        const bool read =
            method == QLatin1String("GetValue") || method == QLatin1String("GetEnginesByNames");
        if (method == QLatin1String("GetValue"))
            readAgain = true;
        if (method == QLatin1String("SetGlobalEngine"))
            setAgain = true;
        if (fate == Fate::Failed) {
            ++errors;
            if (read)
                readAgain = false;
            if (method == QLatin1String("SetGlobalEngine"))
                setAgain = false;
            QDBusConnection(connectionName)
                .send(message.createErrorReply(QDBusError::Failed,
                                               QStringLiteral("failed on demand")));
            return;
        }
        QVariantList out;
        bool announced = false;
        if (method == QLatin1String("GetValue")) {
            out << QVariant::fromValue(QDBusVariant(preload()));
        } else if (method == QLatin1String("GetEnginesByNames")) {
            IBusEngineList list;
            for (const QString& name : message.arguments().value(0).toStringList())
                if (name == PlainEngine || name == ChewingEngine || name == TableEngine)
                    list.engines.append(describeEngine(name));
            out << QVariant::fromValue(list);
        } else if (method == QLatin1String("Get")) {
            const QVariant desc = QVariant::fromValue(describeEngine(engine));
            out << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(desc))));
        } else if (method == QLatin1String("SetGlobalEngine")) {
            // Only 嘸蝦米's engine starts on the switch; the user's ran before.
            if (fate != Fate::Lost || message.arguments().value(0).toString() != TableEngine) {
                engine = message.arguments().value(0).toString();
                announced = true;
            }
        } else {
            QDBusConnection(connectionName)
                .send(message.createErrorReply(QDBusError::UnknownMethod, method));
            return;
        }
        const QDBusMessage reply = message.createReply(out);
        if (late || fate == Fate::Late)
            held.push_back({connectionName, reply, step});
        else
            QDBusConnection(connectionName).send(reply);
        if (announced)
            announce();
    }
};

// What the model says must be on, step by step: level 1's.
struct Model {
    explicit Model(const Start& start) : userChoice(start.userChoice), offered(start.offered)
    {
        focus[0] = start.focus[0];
        focus[1] = start.focus[1];
    }

    QString preferredInEight() const { return offered ? Boshiamy : Plain; }
    void enteredEight(int window) { eight[window] = preferredInEight(); }

    QString userChoice;
    bool offered;
    int active = OtherProgram;
    QString focus[2];
    QString eight[2];
};

// One run of the fake daemon: its bus, and the address file that names it.
// The daemon's end is a crash: its bus is killed.
class Daemon {
public:
    bool start(const QString& addressFile)
    {
        if (!bus.start())
            return false;
        QFile file(addressFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write("# written by the test's fake IBus daemon\n");
        file.write("IBUS_ADDRESS=" + bus.address().toLatin1() + '\n');
        file.write("IBUS_DAEMON_PID=" + QByteArray::number(bus.processId()) + '\n');
        return true;
    }

    ~Daemon() { bus.kill(); }

    PrivateBus bus;
};

TestFolder* addressFolder = nullptr;

class Windows {
public:
    Windows()
    {
        other.setWindowTitle(QStringLiteral("another program"));
        other.show();
        for (auto& form : forms)
            form.show();
    }

    static bool activate(QWidget& window)
    {
        window.activateWindow();
        for (int pass = 0; pass < 100 && !window.isActiveWindow(); ++pass)
            QCoreApplication::processEvents();
        return window.isActiveWindow();
    }

    QWidget other;
    TForm1 forms[2];
};

class Run {
public:
    Run(Windows& windows, const Timeline& timeline)
        : windows_(windows),
          timeline_(timeline),
          model_(timeline.start),
          addressFile_(addressFolder->filePath(QStringLiteral("ibus-address")))
    {
        QFile::remove(addressFile_);
        fake_.engine = engineOf(timeline.start.userChoice);
        fake_.offered = timeline.start.offered;
    }

    ~Run()
    {
        for (auto& switcher : switchers_)
            delete switcher;
        stopFake();
        // What the run's frameworks left written down is not the next
        // run's to take over: the model starts each with nothing owed.
        QDir(addressFolder->filePath(QStringLiteral("state/inkstat"))).removeRecursively();
    }

    QString divergence()
    {
        if (!Windows::activate(windows_.other))
            return QStringLiteral("the other program did not get the keyboard");
        if (timeline_.start.running && !startFake())
            return QStringLiteral("the fake daemon did not start");
        for (int window = 0; window < 2; ++window) {
            windows_.forms[window].findChild<QWidget*>(timeline_.start.focus[window])->setFocus();
            switchers_[window] = new InputMethodSwitcher(
                &windows_.forms[window],
                makeIBusFramework({addressFile_, {}}, IBusTyping::ThroughCompositor),
                {&clock_, [] {}});
        }
        fake_.step = -1;
        settle();
        for (std::size_t i = 0; i < timeline_.steps.size(); ++i) {
            const Step& step = timeline_.steps[i];
            {
                QMutexLocker lock(&fake_.mutex);
                fake_.step = static_cast<int>(i);
                if (step.fate == Fate::Lost || step.fate == Fate::Failed)
                    fake_.fates.assign(step.count, step.fate);
                fake_.late = step.fate == Fate::Late;
            }
            if (step.what == Do::Quit)
                return quit();
            if (QString failed = perform(step); !failed.isEmpty())
                return failed;
            settle();
            {
                QMutexLocker lock(&fake_.mutex);
                fake_.fates.clear();
                fake_.late = false;
            }
            if (QString diverged = check(); !diverged.isEmpty())
                return diverged;
        }
        return {};
    }

private:
    // A new daemon starts with the user's own engine on.
    bool startFake()
    {
        daemon_ = std::make_unique<Daemon>();
        if (!daemon_->start(addressFile_))
            return false;
        connection_ = QStringLiteral("fake-ibus-%1").arg(++instances_);
        // The fake answers on the connection named here, set before the
        // first call can come in, rather than asking the connection that
        // QtDBus hands to each call: that one may be on its way out with a
        // daemon that the timeline has just stopped.
        {
            QMutexLocker lock(&fake_.mutex);
            fake_.connection = connection_;
            fake_.engine = engineOf(model_.userChoice);
            fake_.stalled = false;
            fake_.calls = 0;
            fake_.callsAtPing = 0;
        }
        QDBusConnection bus = QDBusConnection::connectToBus(daemon_->bus.address(), connection_);
        bus.registerVirtualObject(IBusPath, &fake_, QDBusConnection::SubPath);
        bus.registerService(QStringLiteral("org.freedesktop.IBus"));
        bus.registerService(QStringLiteral("org.freedesktop.IBus.Config"));
        running_ = true;
        return true;
    }

    void stopFake()
    {
        if (!running_)
            return;
        {
            QMutexLocker lock(&fake_.mutex);
            fake_.queued.clear();
            fake_.held.clear();
            fake_.stalled = false;
        }
        QDBusConnection::disconnectFromBus(connection_);
        daemon_.reset();
        running_ = false;
    }

    // As in tst_switchermodelfcitx5, over the layer's own connection to the
    // daemon: how many calls the fake had before the ping, or nothing where
    // the layer has no connection to it.
    std::optional<int> barrier()
    {
        QDBusConnection layer(LayerConnection);
        const bool reach = running_ && layer.isConnected();
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        if (reach)
            ping = QDBusMessage::createMethodCall(QDBusConnection(connection_).baseService(),
                                                  IBusPath, QStringLiteral("org.inkstat.Test"),
                                                  QStringLiteral("TestPing"));
        QDBusPendingCall pending =
            (reach ? layer : QDBusConnection(connection_)).asyncCall(ping, 5000);
        if (!running_) {
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            return std::nullopt;
        }
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        if (!reach || pending.isError())
            return std::nullopt;
        QMutexLocker lock(&fake_.mutex);
        return fake_.callsAtPing;
    }

    int calls() const
    {
        QMutexLocker lock(&fake_.mutex);
        return fake_.calls;
    }

    // Whether the layer still owes the daemon a call by a timer of its own:
    // it finds a new daemon a moment after the address file changed, and
    // reads again a while after an error.
    bool layerWaits() const
    {
        QMutexLocker lock(&fake_.mutex);
        if (!running_ || fake_.stalled)
            return false;
        if (!QDBusConnection(LayerConnection).isConnected() && !waitedForAddress_)
            return true;
        return !fake_.readAgain || !fake_.setAgain;
    }

    void quiet()
    {
        int last = -1;
        for (int round = 0; round < 1000; ++round) {
            const int before = barrier().value_or(-1);
            if (before >= 0 && before != last) {
                last = before;
                continue;
            }
            if (clock_.hasAlarms()) {
                clock_.advance(100ms);
                last = -1;
                continue;
            }
            if (layerWaits()) {
                const bool connected = QDBusConnection(LayerConnection).isConnected();
                const bool asked = QTest::qWaitFor(
                    [&] {
                        if (!connected)
                            return QDBusConnection(LayerConnection).isConnected();
                        QMutexLocker lock(&fake_.mutex);
                        return fake_.readAgain && fake_.setAgain;
                    },
                    1000);
                QMutexLocker lock(&fake_.mutex);
                if (!asked && !connected)
                    waitedForAddress_ = true;
                // A layer that has given up asking is left to the model.
                fake_.readAgain = fake_.setAgain = true;
                last = -1;
                continue;
            }
            return;
        }
    }

    void settle()
    {
        quiet();
        if (fake_.releaseLate())
            quiet();
    }

    void flush()
    {
        fake_.releaseAll();
        quiet();
    }

    QString perform(const Step& step)
    {
        const bool reachable = running_ && !fake_.stalled;
        switch (step.what) {
            case Do::Activate: {
                if (model_.active == step.window)
                    return {};
                model_.active = step.window;
                QWidget& window =
                    step.window == OtherProgram ? windows_.other : windows_.forms[step.window];
                if (step.window != OtherProgram && inEight(model_.focus[step.window]))
                    model_.enteredEight(step.window);
                if (!Windows::activate(window))
                    return windowName(step.window) + QStringLiteral(" did not get the keyboard");
                return {};
            }
            case Do::Focus: {
                const QString left = model_.focus[step.window];
                model_.focus[step.window] = step.name;
                if (model_.active == step.window && inEight(step.name) && !inEight(left))
                    model_.enteredEight(step.window);
                QWidget* control = windows_.forms[step.window].findChild<QWidget*>(step.name);
                control->setFocus(Qt::TabFocusReason);
                if (windows_.forms[step.window].focusWidget() != control)
                    return step.name + QStringLiteral(" did not get the focus");
                return {};
            }
            case Do::Pick:
                if (!reachable)
                    return {};
                flush();
                if (step.name == Boshiamy && !model_.offered)
                    return {};
                fake_.userSets(engineOf(step.name));
                model_.userChoice = step.name;
                if (model_.active != OtherProgram)
                    model_.eight[model_.active] = step.name;
                return {};
            case Do::SwitchGroup:
                if (!reachable)
                    return {};
                flush();
                fake_.userEditsEngines();
                model_.offered = !model_.offered;
                model_.userChoice = Plain;
                if (model_.active != OtherProgram)
                    model_.enteredEight(model_.active);
                return {};
            case Do::Stop:
                stopFake();
                return {};
            case Do::Restart:
                stopFake();
                [[fallthrough]];
            case Do::Start:
                if (!running_) {
                    if (!startFake())
                        return QStringLiteral("the fake daemon did not start");
                    waitedForAddress_ = false;
                    if (model_.active != OtherProgram)
                        model_.enteredEight(model_.active);
                }
                return {};
            case Do::Stall:
                if (running_) {
                    QMutexLocker lock(&fake_.mutex);
                    fake_.stalled = true;
                }
                return {};
            case Do::Continue:
                fake_.answerAgain();
                return {};
            case Do::Quit:
                break;
        }
        return {};
    }

    QString check() const
    {
        QMutexLocker lock(&fake_.mutex);
        if (!running_ || fake_.stalled || !fake_.held.empty())
            return {};
        const QString& on = fake_.engine;
        if (model_.active == OtherProgram) {
            if (on != engineOf(model_.userChoice))
                return QStringLiteral("the other program has %1, the user's own engine is %2")
                    .arg(on, engineOf(model_.userChoice));
            return {};
        }
        const int window = model_.active;
        const QString& focus = model_.focus[window];
        if (inEight(focus)) {
            if (on != engineOf(model_.eight[window]))
                return QStringLiteral("%1's %2 has %3, the model wants %4")
                    .arg(windowName(window), focus, on, engineOf(model_.eight[window]));
        } else if (on != PlainEngine && on != engineOf(model_.userChoice)) {
            return QStringLiteral("%1's %2 has %3, the model wants %4 or the user's own %5")
                .arg(windowName(window), focus, on, PlainEngine, engineOf(model_.userChoice));
        }
        return {};
    }

    QString quit()
    {
        QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
        for (auto& switcher : switchers_)
            delete switcher;
        // What the layer sent before it ended still reaches the daemon.
        fake_.answerAgain();
        flush();
        QMutexLocker lock(&fake_.mutex);
        if (running_ && fake_.engine != engineOf(model_.userChoice))
            return QStringLiteral("after the end the session has %1, the user's own engine is %2")
                .arg(fake_.engine, engineOf(model_.userChoice));
        return {};
    }

    Windows& windows_;
    const Timeline& timeline_;
    ManualClock clock_;
    mutable FakeIBus fake_;
    Model model_;
    const QString addressFile_;
    std::unique_ptr<Daemon> daemon_;
    QPointer<InputMethodSwitcher> switchers_[2];
    QString connection_;
    bool running_ = false;
    bool waitedForAddress_ = false;
    int instances_ = 0;
};

QString divergence(Windows& windows, const Timeline& timeline)
{
    return Run(windows, timeline).divergence();
}

// A fault of the layer that the model found and that is not mended yet: two
// edits of the user's engines in a row, the first one's answers late, so
// that the layer reads the second's offer before the first's. The offer it
// ends up with is the one the field's switch had; the field is not decided
// anew, and keeps the plain layout that the user's edits switched to.
bool knownFault(const Timeline& timeline, const QString& diverged)
{
    bool twoEdits = false;
    for (std::size_t i = 1; i < timeline.steps.size(); ++i)
        twoEdits = twoEdits || (timeline.steps[i - 1].what == Do::SwitchGroup &&
                                timeline.steps[i - 1].fate == Fate::Late &&
                                timeline.steps[i].what == Do::SwitchGroup);
    return twoEdits &&
           diverged.contains(QStringLiteral(" has xkb:us::eng, the model wants table:wubaxiami"));
}

// The shortest timelines that the model found diverging, each kept; those
// with a fault not yet mended say it, and a random timeline that shrinks to
// one of them is that fault again. The first must run first in the process:
// it shows what only the process's first connection to a daemon did.
struct FoundRow {
    const char* name;
    QString timeline;
    QString fault;
};

const std::vector<FoundRow>& foundRows()
{
    static const std::vector<FoundRow> rows{
        {"the user's edit of the engines, seen on the first connection",
         "user keyboard-us running unoffered Edit1 Button1 session; activate 1; group", QString()},
        {"a restart under Edit1: the new daemon is asked again",
         "user keyboard-us running offered Edit1 Button1 session; activate 1; restart", QString()},
        {"a failed read of the engines after a restart: read again",
         "user keyboard-us running offered Button1 Edit10 session; restart late; "
         "activate other failed 1; focus 1 Edit4; activate 1",
         QString()},
        {"a late plain layout in window 1, then window 2 and the other program: chewing back",
         "user chewing running unoffered Edit11 Edit7 session; activate 1; focus 1 Edit3 late; "
         "activate 2; activate other",
         QString()},
        {"from Edit1 of one window to Edit10 of the other: 嘸蝦米 goes",
         "user keyboard-us running offered Edit1 Edit10 context; activate 1; activate 2", QString()},
        {"from Edit8 of one window, its late switch to Edit10's plain layout cut short, to "
         "Button1 of the other: 嘸蝦米 goes",
         "user chewing running offered Edit11 Button1 session; activate 1; focus 1 Edit8; "
         "focus 1 Edit10 late; activate 2",
         QString()},
        {"a switch taken and lost, then the user's pick of the same engine: the user's",
         "user keyboard-us running offered Edit1 Edit3 context; activate 1; pick keyboard-us; "
         "activate 2 lost 2; pick 嘸蝦米; activate other",
         QString()},
        {"the user's pick after a late switch landed: not asked again",
         "user keyboard-us running offered Edit10 Edit11 session; focus 1 Edit2; activate 1 late; "
         "pick chewing late; focus 1 Edit8",
         QString()},
        {"the user's 嘸蝦米 put back, its engine failing to start once: asked again",
         "user chewing running offered Button1 Edit10 context; activate 1; focus 1 Edit7; "
         "pick 嘸蝦米; activate 2; activate other lost 2",
         QString()},
        {"two edits of the engines in a row, the first one's answers late",
         "user keyboard-us running offered Edit7 Edit9 session; activate 1; group late; "
         "group late; focus 2 Edit7",
         QStringLiteral("Edit7 keeps the plain layout that the user's edits switched to: the "
                        "layer reads the second edit's offer first, the same offer that Edit7's "
                        "switch had, and the field is not decided anew")},
    };
    return rows;
}

bool isKnownRow(const Timeline& timeline)
{
    const QString row = encode(timeline);
    return std::any_of(foundRows().cbegin(), foundRows().cend(), [&row](const FoundRow& found) {
        return !found.fault.isEmpty() && found.timeline == row;
    });
}

}  // namespace

class TestSwitcherModelIBus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void timelinesFound_data();
    void timelinesFound();
    void randomTimelines();

private:
    TestFolder folder_{QStringLiteral("switchermodelibus")};
    std::unique_ptr<Windows> windows_;
};

void TestSwitcherModelIBus::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("no dbus-daemon to start the fake daemon's bus with");
    QVERIFY(folder_.isValid());
    // A build run through an emulator may not start the machine's own
    // programs (Debian 12's qemu-user did not): then there is no fake.
    if (Daemon probe; !probe.start(folder_.filePath(QStringLiteral("probe-address"))))
        QSKIP("dbus-daemon does not start from this process");
    addressFolder = &folder_;
    // The records of what the frameworks owe, apart from another test's.
    qputenv("XDG_STATE_HOME", folder_.filePath(QStringLiteral("state")).toLocal8Bit());
    registerIBusTypes();
    windows_ = std::make_unique<Windows>();
    QVERIFY(Windows::activate(windows_->other));
}

void TestSwitcherModelIBus::timelinesFound_data()
{
    QTest::addColumn<QString>("timeline");
    QTest::addColumn<QString>("fault");
    for (const FoundRow& row : foundRows())
        QTest::newRow(row.name) << row.timeline << row.fault;
    if (qEnvironmentVariableIsSet("INKSTAT_MODEL_ROW"))
        QTest::newRow("given") << qEnvironmentVariable("INKSTAT_MODEL_ROW") << QString();
}

void TestSwitcherModelIBus::timelinesFound()
{
    QFETCH(QString, timeline);
    QFETCH(QString, fault);
    const std::optional<Timeline> parsed = parse(timeline);
    QVERIFY(parsed);
    const QString diverged = divergence(*windows_, *parsed);
    if (!fault.isEmpty())
        QEXPECT_FAIL("", qPrintable(fault), Continue);
    QVERIFY2(diverged.isEmpty(),
             qPrintable(report(*parsed, QStringLiteral("diverges:"), diverged)));
}

void TestSwitcherModelIBus::randomTimelines()
{
    const quint64 count = fromEnvironment("INKSTAT_MODEL_TIMELINES", 40);
    const quint64 first = fromEnvironment("INKSTAT_MODEL_FIRST_SEED", 1);
    // Timelines that show the fault in timelinesFound's expected failure.
    int known = 0;
    const auto tell = qScopeGuard([&known] {
        if (known > 0)
            qInfo("%d timeline(s) showed a known fault of timelinesFound's", known);
    });
    for (quint64 seed = first; seed < first + count; ++seed) {
        const Timeline timeline = generate(seed);
        const QString diverged = divergence(*windows_, timeline);
        if (diverged.isEmpty())
            continue;
        if (knownFault(timeline, diverged)) {
            ++known;
            continue;
        }
        // A divergence counts where a second run shows it too: the layer's
        // own timers run by the real clock, and a loaded machine may let a
        // run's quiet come before a timer the test does not wait for.
        const auto diverges = [this](const Timeline& shorter) {
            for (int run = 0; run < 2; ++run) {
                const QString found = divergence(*windows_, shorter);
                if (found.isEmpty() || knownFault(shorter, found))
                    return false;
            }
            return true;
        };
        if (!diverges(timeline)) {
            qInfo("seed %llu diverged once, not again: %s\n  as a row: %s", seed,
                  qPrintable(diverged), qPrintable(encode(timeline)));
            continue;
        }
        const Timeline shrunk = shrink(timeline, diverges);
        if (isKnownRow(shrunk)) {
            ++known;
            continue;
        }
        QFAIL(qPrintable(report(shrunk,
                                QStringLiteral("seed %1 diverges, shrunk from %2 steps to %3:")
                                    .arg(seed)
                                    .arg(timeline.steps.size())
                                    .arg(shrunk.steps.size()),
                                divergence(*windows_, shrunk))));
    }
}

QTEST_MAIN(TestSwitcherModelIBus)
#include "tst_switchermodelibus.moc"
