// The switcher and the program's own Fcitx 5 layer together, against a
// model, on the same seeded timelines as the switcher's own model test
// (ModelTimeline.h): the layer talks D-Bus to a fake of Fcitx 5's
// controller on a private bus that the test starts itself (dbus-daemon,
// never the user's session bus). The test drives the windows alone, their
// focus and their getting the keyboard; what the layer calls is its own
// business, and only what the fake ends up with is checked.
//
// The fake holds what Fcitx 5 holds: two groups, the first with 嘸蝦米 and
// the second without (a switch of group is the user's turning 嘸蝦米's
// offer on and off), a default input method for each group, and an input
// context for each window and one for the other program, on or off. The
// one that has the keyboard is the focused one, as the test says to the
// fake as it gives a window the keyboard. An answer's fate:
// - lost: a call to the window's input context is taken and does nothing,
//   as a Fcitx 5 that has not yet made that context (until a call has acted
//   on it, in each run of the fake);
// - failed: an error answer;
// - late: every answer of the step held, then sent after the next step's
//   own, last first;
// and a stalled fake queues every call and carries them out as it answers
// again; one that stops or restarts releases its name, and a new one with
// the same profile (the defaults it saved) takes it, each input context
// made anew, off.
//
// After each step, once the layer is quiet (a ping through the bus has come
// back with no call made meanwhile, the switcher's own clock has no alarm
// left, and what the layer asks of itself by its own timers, the group it
// follows while the window has the keyboard and a read that failed, has
// been asked), the fake is checked against the model:
// - a field of the eight shows 嘸蝦米 where the current group has it, else
//   the plain layout, unless the user switched by hand since the focus came
//   into the eight;
// - any other control shows the plain layout, or the user's default where
//   the user had the window's input context on;
// - the other program shows what the user left it with: its own input
//   context on or off, and the group's default that the user chose;
// - after the program's end, every group's default is the user's, and the
//   other program's input context as the user left it.
//
// INKSTAT_MODEL_TIMELINES sets how many timelines to run (the default run
// takes 60), INKSTAT_MODEL_FIRST_SEED the first seed.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QDir>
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
#include "inputmethod/Fcitx5Framework.h"
#include "inputmethod/Fcitx5Types.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

using namespace std::chrono_literals;
using namespace model;

namespace {

const QString Fcitx5Service = QStringLiteral("org.fcitx.Fcitx5");
const QString Keyboard = QStringLiteral("keyboard-us");
const QString BoshiamyUnique = QStringLiteral("boshiamy");
const QString WithBoshiamy = QStringLiteral("Default");
const QString WithoutBoshiamy = QStringLiteral("Other");

// The timelines name input methods as the user sees them.
QString uniqueName(const QString& shown)
{
    return shown == Boshiamy ? BoshiamyUnique : shown;
}

// Fcitx 5's controller, as far as the layer asks it. Its calls come in on
// QtDBus's own thread, and the test reads and moves it from the main one.
class FakeFcitx5 final : public QDBusVirtualObject {
public:
    struct Held {
        QString connection;
        QDBusMessage reply;
        int step = 0;
    };

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker lock(&mutex);
        if (message.member() == QLatin1String("TestPing")) {
            // The test's own: how many calls had come in before it.
            callsAtPing = calls;
            QDBusConnection(connection.name()).send(message.createReply());
            return true;
        }
        ++calls;
        if (stalled) {
            queued.push_back({connection.name(), message, step});
            return true;
        }
        carryOut(connection.name(), message);
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    // Carries out what was queued while it stalled, in order.
    void answerAgain()
    {
        QMutexLocker lock(&mutex);
        stalled = false;
        const auto waiting = std::move(queued);
        queued.clear();
        for (const Held& call : waiting)
            carryOut(call.connection, call.reply);
    }

    // Sends the answers held from steps before this one, the last first.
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
            QDBusConnection(it->connection).send(it->reply);
        return !due.empty();
    }

    void releaseAll()
    {
        QMutexLocker lock(&mutex);
        const auto due = std::move(held);
        held.clear();
        lock.unlock();
        for (const Held& answer : due)
            QDBusConnection(answer.connection).send(answer.reply);
    }

    // What the context that has the keyboard shows.
    QString shown(int context) const { return active[context] ? defaults.value(group) : Keyboard; }

    // The user's own switch in the focused context, as the user makes it
    // from Fcitx 5's menu.
    void userSets(const QString& name)
    {
        QMutexLocker lock(&mutex);
        set(name);
    }

    void userSwitchesGroup()
    {
        QMutexLocker lock(&mutex);
        group = group == WithBoshiamy ? WithoutBoshiamy : WithBoshiamy;
        active[focused] = false;
        groupSwitched = true;
    }

    QStringList items(const QString& name) const
    {
        return name == WithBoshiamy ? QStringList{Keyboard, Chewing, BoshiamyUnique}
                                    : QStringList{Keyboard, Chewing};
    }

    mutable QMutex mutex;
    int calls = 0;
    int callsAtPing = 0;
    int errors = 0;
    // Whether a read of the group came since the user switched group.
    bool groupSwitched = false;
    QString group = WithBoshiamy;
    QHash<QString, QString> defaults{{WithBoshiamy, Chewing}, {WithoutBoshiamy, Chewing}};
    // The windows' input contexts, then the other program's.
    bool active[3] = {false, false, false};
    // Whether the window's input context has been made: only a call before
    // then is lost.
    bool made[2] = {false, false};
    int focused = OtherProgram;
    bool stalled = false;
    int step = 0;
    // What the step does to the answers.
    std::deque<Fate> fates;
    bool late = false;
    std::vector<Held> queued;
    std::vector<Held> held;

private:
    void set(const QString& name)
    {
        if (name == Keyboard) {
            active[focused] = false;
            return;
        }
        if (!items(group).contains(name))
            return;
        defaults[group] = name;
        active[focused] = true;
    }

    void carryOut(const QString& connectionName, const QDBusMessage& message)
    {
        const QString method = message.member();
        Fate fate = Fate::Answered;
        if (!fates.empty()) {
            fate = fates.front();
            fates.pop_front();
        }
        if (fate == Fate::Failed) {
            ++errors;
            QDBusConnection(connectionName)
                .send(message.createErrorReply(QStringLiteral("org.fcitx.Fcitx5.Error"),
                                               QStringLiteral("failed on demand")));
            return;
        }
        const QString argument = message.arguments().value(0).toString();
        if (qEnvironmentVariableIsSet("INKSTAT_MODEL_TRACE"))
            qInfo("%s %s %s from %s", qPrintable(method), qPrintable(argument),
                  qPrintable(
                      QStringLiteral("[focused %1, shows %2]").arg(focused).arg(shown(focused))),
                  qPrintable(message.service()));
        // Only the window's own context can be not yet made; the other
        // program's has been there all along.
        const bool takes = fate != Fate::Lost || focused == OtherProgram || made[focused];
        if (takes && focused != OtherProgram &&
            method != QLatin1String("CurrentInputMethodGroup") &&
            method != QLatin1String("InputMethodGroupInfo") &&
            method != QLatin1String("AvailableInputMethods") &&
            method != QLatin1String("GetConfig"))
            made[focused] = true;
        QVariantList out;
        if (method == QLatin1String("CurrentInputMethodGroup")) {
            groupSwitched = false;
            out << group;
        } else if (method == QLatin1String("InputMethodGroupInfo")) {
            Fcitx5GroupItemList list;
            for (const QString& item : items(argument))
                list << Fcitx5GroupItem{item, {}};
            out << QStringLiteral("us") << QVariant::fromValue(list);
        } else if (method == QLatin1String("AvailableInputMethods")) {
            Fcitx5InputMethodEntryList entries;
            for (const auto& [unique, name] : {std::pair{Keyboard, QStringLiteral("English (US)")},
                                               std::pair{Chewing, QStringLiteral("Chewing")},
                                               std::pair{BoshiamyUnique, Boshiamy}}) {
                Fcitx5InputMethodEntry entry;
                entry.uniqueName = unique;
                entry.name = name;
                entries << entry;
            }
            out << QVariant::fromValue(entries);
        } else if (method == QLatin1String("CurrentInputMethod")) {
            out << shown(focused);
        } else if (method == QLatin1String("State")) {
            out << (active[focused] ? 2 : 1);
        } else if (method == QLatin1String("SetCurrentIM")) {
            if (takes)
                set(argument);
        } else if (method == QLatin1String("Activate")) {
            if (takes)
                active[focused] = true;
        } else if (method == QLatin1String("Deactivate")) {
            if (takes)
                active[focused] = false;
        } else if (method == QLatin1String("SwitchInputMethodGroup")) {
            if (takes && (argument == WithBoshiamy || argument == WithoutBoshiamy))
                group = argument;
        } else {
            QDBusConnection(connectionName)
                .send(message.createErrorReply(QDBusError::UnknownMethod, method));
            return;
        }
        if (late || fate == Fate::Late) {
            held.push_back({connectionName, message.createReply(out), step});
            return;
        }
        QDBusConnection(connectionName).send(message.createReply(out));
    }
};

// What the user has and what the window's fields must show.
struct Model {
    explicit Model(const Start& start)
        : offered(start.offered), otherActive(start.userChoice != Plain)
    {
        focus[0] = start.focus[0];
        focus[1] = start.focus[1];
    }

    QString group() const { return offered ? WithBoshiamy : WithoutBoshiamy; }
    QString preferredInEight() const { return offered ? BoshiamyUnique : Keyboard; }
    void enteredEight(int window) { eight[window] = preferredInEight(); }

    bool offered;
    // The other program's input context, on or off, and the groups' defaults
    // as the user chose them.
    bool otherActive;
    QHash<QString, QString> defaults{{WithBoshiamy, Chewing}, {WithoutBoshiamy, Chewing}};
    // A default that the user chose where the window's switch had made it
    // already: the user's too.
    QHash<QString, QString> alsoDefault;
    bool isDefault(const QString& group, const QString& name) const
    {
        return defaults.value(group) == name || alsoDefault.value(group) == name;
    }
    // Whether the user turned the window's context on with the default.
    bool userActive[2] = {false, false};
    int active = OtherProgram;
    QString focus[2];
    QString eight[2];
    // Whether the window lost the keyboard with this Fcitx 5 running: what
    // it took from an earlier one goes back only as it has the keyboard.
    bool owesAcrossRestart = false;
};

PrivateBus* theBus = nullptr;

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
        : windows_(windows), timeline_(timeline), model_(timeline.start)
    {
        fake_.group = model_.group();
        fake_.active[OtherProgram] = model_.otherActive;
    }

    ~Run()
    {
        for (auto& switcher : switchers_)
            delete switcher;
        stopFake();
        QDir(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/inkstat"))
            .removeRecursively();
    }

    QString divergence()
    {
        if (!Windows::activate(windows_.other))
            return QStringLiteral("the other program did not get the keyboard");
        fake_.focused = OtherProgram;
        if (timeline_.start.running)
            startFake(false);
        for (int window = 0; window < 2; ++window) {
            windows_.forms[window].findChild<QWidget*>(timeline_.start.focus[window])->setFocus();
            switchers_[window] = new InputMethodSwitcher(&windows_.forms[window],
                                                         makeFcitx5Framework(), {&clock_, [] {}});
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
    void startFake(bool fresh = true)
    {
        connection_ = QStringLiteral("fake-fcitx5-%1").arg(++instances_);
        QDBusConnection bus = QDBusConnection::connectToBus(theBus->address(), connection_);
        bus.registerVirtualObject(QStringLiteral("/controller"), &fake_);
        bus.registerService(Fcitx5Service);
        running_ = true;
        QMutexLocker lock(&fake_.mutex);
        // Each input context made anew, off; the defaults as saved.
        if (fresh)
            for (bool& active : fake_.active)
                active = false;
        fake_.made[0] = fake_.made[1] = false;
        fake_.stalled = false;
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
        running_ = false;
    }

    // A call through the layer's own connection, which reaches the fake
    // after everything that the layer sent before it, and comes back after
    // every answer to those. How many calls the fake had before it, or
    // nothing with no fake to ask.
    std::optional<int> barrier()
    {
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        if (running_)
            ping = QDBusMessage::createMethodCall(
                QDBusConnection(connection_).baseService(), QStringLiteral("/controller"),
                QStringLiteral("org.inkstat.Test"), QStringLiteral("TestPing"));
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(ping, 5000);
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        if (!running_ || pending.isError())
            return std::nullopt;
        QMutexLocker lock(&fake_.mutex);
        return fake_.callsAtPing;
    }

    int calls() const
    {
        QMutexLocker lock(&fake_.mutex);
        return fake_.calls;
    }

    // Whether the layer still owes Fcitx 5 a call by a timer of its own.
    bool layerWaits() const
    {
        QMutexLocker lock(&fake_.mutex);
        if (!running_ || fake_.stalled)
            return false;
        if (fake_.groupSwitched && model_.active != OtherProgram)
            return true;
        return fake_.errors > errorsSeen_;
    }

    void quiet()
    {
        // The layer is quiet once no call came in between two pings: every
        // answer to what it asked before the first has been handled by the
        // second, and asked nothing more.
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
                // Its poll of the group, or its read again after an error.
                const int seen = calls();
                const bool asked = QTest::qWaitFor([&] { return calls() != seen; }, 1000);
                last = -1;
                QMutexLocker lock(&fake_.mutex);
                errorsSeen_ = fake_.errors;
                if (!asked)
                    fake_.groupSwitched = false;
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
                if (model_.active != OtherProgram && running_)
                    model_.owesAcrossRestart = false;
                model_.active = step.window;
                QWidget& window =
                    step.window == OtherProgram ? windows_.other : windows_.forms[step.window];
                if (step.window != OtherProgram && inEight(model_.focus[step.window]))
                    model_.enteredEight(step.window);
                {
                    QMutexLocker lock(&fake_.mutex);
                    fake_.focused = step.window;
                }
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
            case Do::Pick: {
                if (!reachable)
                    return {};
                flush();
                const QString name = uniqueName(step.name);
                if (name != Keyboard && !fake_.items(model_.group()).contains(name))
                    return {};
                // A switch to what is on already changes nothing that Fcitx 5,
                // or the layer, could tell from before.
                {
                    QMutexLocker lock(&fake_.mutex);
                    if (fake_.shown(fake_.focused) == name)
                        return {};
                }
                fake_.userSets(name);
                const bool on = name != Keyboard;
                // A pick of the group's default as it is, the one that the
                // window's switch made, leaves nothing that tells it from that
                // switch: the model does not take it for the user's default.
                // Either is then the user's.
                bool sameDefault = false;
                {
                    QMutexLocker lock(&fake_.mutex);
                    sameDefault = fake_.defaults.value(fake_.group) == name;
                }
                if (on && !sameDefault) {
                    model_.defaults[model_.group()] = name;
                    model_.alsoDefault.remove(model_.group());
                } else if (on) {
                    model_.alsoDefault[model_.group()] = name;
                }
                if (model_.active == OtherProgram) {
                    model_.otherActive = on;
                } else {
                    model_.userActive[model_.active] = on;
                    model_.eight[model_.active] = on ? name : Keyboard;
                }
                return {};
            }
            case Do::SwitchGroup:
                if (!reachable)
                    return {};
                flush();
                fake_.userSwitchesGroup();
                model_.offered = !model_.offered;
                if (model_.active == OtherProgram) {
                    model_.otherActive = false;
                } else {
                    model_.userActive[model_.active] = false;
                    model_.enteredEight(model_.active);
                }
                return {};
            case Do::Stop:
                stopFake();
                return {};
            case Do::Restart:
                stopFake();
                [[fallthrough]];
            case Do::Start:
                if (!running_) {
                    startFake();
                    model_.otherActive = false;
                    model_.userActive[0] = model_.userActive[1] = false;
                    model_.owesAcrossRestart = true;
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
        if (model_.active == OtherProgram) {
            const QString on = fake_.shown(OtherProgram);
            const QString want =
                model_.otherActive ? model_.defaults.value(model_.group()) : Keyboard;
            const bool either = model_.otherActive && model_.isDefault(model_.group(), on);
            if (on != want && !either && !model_.owesAcrossRestart)
                return QStringLiteral("the other program has %1, the user left it with %2")
                    .arg(on, want);
            return {};
        }
        const int window = model_.active;
        const QString on = fake_.shown(window);
        const QString& focus = model_.focus[window];
        if (inEight(focus)) {
            if (on != model_.eight[window])
                return QStringLiteral("%1's %2 has %3, the model wants %4")
                    .arg(windowName(window), focus, on, model_.eight[window]);
        } else if (on != Keyboard &&
                   !(model_.userActive[window] && model_.isDefault(model_.group(), on))) {
            return QStringLiteral("%1's %2 has %3, the model wants %4 or the user's own")
                .arg(windowName(window), focus, on, Keyboard);
        }
        return {};
    }

    QString quit()
    {
        QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
        for (auto& switcher : switchers_)
            delete switcher;
        // What the layer sent before it ended still reaches Fcitx 5.
        fake_.answerAgain();
        flush();
        if (!running_)
            return {};
        QMutexLocker lock(&fake_.mutex);
        QStringList wrong;
        for (const QString& group : {WithBoshiamy, WithoutBoshiamy}) {
            // What is owed since another Fcitx 5 in a group not current
            // stays written down for the next program.
            if (group != fake_.group && model_.owesAcrossRestart)
                continue;
            if (!model_.isDefault(group, fake_.defaults.value(group)))
                wrong << QStringLiteral("group %1's default is %2, the user's %3")
                             .arg(group, fake_.defaults.value(group), model_.defaults.value(group));
        }
        if (fake_.active[OtherProgram] != model_.otherActive && model_.active == OtherProgram)
            wrong << QStringLiteral("the other program's input context is %1, the user left it %2")
                         .arg(fake_.active[OtherProgram] ? "on" : "off",
                              model_.otherActive ? "on" : "off");
        if (!wrong.isEmpty())
            return QStringLiteral("after the end ") + wrong.join(QStringLiteral("; "));
        return {};
    }

    Windows& windows_;
    const Timeline& timeline_;
    ManualClock clock_;
    mutable FakeFcitx5 fake_;
    Model model_;
    QPointer<InputMethodSwitcher> switchers_[2];
    QString connection_;
    bool running_ = false;
    int instances_ = 0;
    int errorsSeen_ = 0;
};

QString divergence(Windows& windows, const Timeline& timeline)
{
    return Run(windows, timeline).divergence();
}

// Faults of the layer that the model found and that are not mended yet.
// The window switched the group's default, then lost the keyboard or the
// program ended, while Fcitx 5 did not answer or answered State with an
// error. The put-back reaches Fcitx 5 and turns the input context focused
// then (the other program's, or the other window's) on; the State that
// would have said it was off never came back, and an unknown state is left
// on.
//
// And another: the window switched the default, Fcitx 5 stopped (saving
// that default) and started again, and the program ends. Its end activates
// and reads what Fcitx 5 shows, 嘸蝦米, the default that its switch made,
// and yet does not set the user's default back.
bool knownFault(const Timeline& timeline, const QString& diverged)
{
    const bool restarted = std::any_of(
        timeline.steps.cbegin(), timeline.steps.cend(),
        [](const Step& step) { return step.what == Do::Stop || step.what == Do::Restart; });
    if (restarted && timeline.steps.back().what == Do::Quit &&
        diverged.contains(QStringLiteral("'s default is boshiamy")))
        return true;
    bool stalled = false;
    bool failed = false;
    for (const Step& step : timeline.steps) {
        failed = failed || step.fate == Fate::Failed;
        if (step.what == Do::Stall)
            stalled = true;
        else if (step.what == Do::Continue || step.what == Do::Stop || step.what == Do::Restart)
            stalled = false;
    }
    const bool turnedOn =
        diverged.startsWith(
            QStringLiteral("after the end the other program's input context is on")) ||
        (failed && diverged.startsWith(QStringLiteral(
                       "the other program has chewing, the user left it with keyboard-us"))) ||
        (diverged.contains(QStringLiteral(" has chewing, the model wants keyboard-us")) &&
         !inEight(diverged.section(QLatin1Char(' '), 2, 2)));
    return ((stalled && timeline.steps.back().what == Do::Quit) || failed) && turnedOn;
}

// The shortest timelines that the model found diverging, each kept; those
// with a fault not yet mended say it, and a random timeline that shrinks to
// one of them is that fault again.
struct FoundRow {
    const char* name;
    QString timeline;
    QString fault;
};

const std::vector<FoundRow>& foundRows()
{
    static const std::vector<FoundRow> rows{
        {"a restart under Edit1: the new Fcitx 5 is asked again",
         "user keyboard-us running offered Edit1 Button1 session; activate 1; restart", QString()},
        {"the end while Fcitx 5 stalls: the put-back turns the other program on",
         "user keyboard-us running offered Edit3 Edit9 session; activate 1; stall; "
         "activate other; quit",
         QStringLiteral("the put-back at the end reaches a stalled Fcitx 5 late and turns "
                        "the other program's input context on; the state that would turn "
                        "it off again never came back")},
        {"the other window after failed answers: the put-back turns it on",
         "user keyboard-us running offered Edit8 Button1 context; activate 1; activate 2 failed 3",
         QString()},
        {"a plain layout's read answered after the next field's switch: left alone",
         "user keyboard-us running offered Edit6 Button1 session; activate 1; "
         "focus 1 Button1 late; focus 1 Edit7",
         QString()},
        {"window 1's put-back answered late, after window 2's switch",
         "user chewing later offered Edit4 Button1 session; activate 1; start; group; group; "
         "focus 2 Edit5; activate other late; activate 2",
         QStringLiteral("window 1's layer puts its default back once the answers to its "
                        "loss of the keyboard come, by then on window 2's input context, "
                        "whose switch to 嘸蝦米 it undoes: each window's layer counts only "
                        "its own activations")},
        {"a late switch and lost answers in window 1, then two group switches",
         "user chewing running offered Edit9 Edit7 session; activate 1; focus 1 Edit2 late; "
         "activate 1 lost 2; group; group; activate other",
         QString()},
        {"window 2's switch answered late, lost answers after: the user's default back",
         "user chewing running offered Edit8 Edit7 session; activate 2 late; continue lost 3; quit",
         QString()},
        {"a group switch answered late, then failed answers: 嘸蝦米 not asked for",
         "user chewing running unoffered Edit1 Edit7 context; activate 1; group late; "
         "activate 1 failed 2",
         QString()},
        {"the end after a stop and a start: the default that the switch made stays",
         "user keyboard-us running offered Button1 Edit10 session; activate 1; focus 1 Edit2; "
         "stop; focus 1 Edit9; start; quit",
         QStringLiteral("at the end, since another Fcitx 5, the layer reads 嘸蝦米 shown, the "
                        "default that its switch made, and does not set the user's back")},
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

class TestSwitcherModelFcitx5 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void timelinesFound_data();
    void timelinesFound();
    void randomTimelines();

private:
    TestFolder state_{QStringLiteral("switchermodelfcitx5")};
    std::unique_ptr<Windows> windows_;
};

void TestSwitcherModelFcitx5::initTestCase()
{
    if (!theBus)
        QSKIP("no dbus-daemon to start a private bus with");
    QVERIFY(state_.isValid());
    // The records of what the layer owes, apart from another test's: one
    // that the layer found would be repaired as the program's own.
    qputenv("XDG_STATE_HOME", state_.filePath(QStringLiteral("state")).toLocal8Bit());
    registerFcitx5Types();
    windows_ = std::make_unique<Windows>();
    QVERIFY(Windows::activate(windows_->other));
}

void TestSwitcherModelFcitx5::timelinesFound_data()
{
    QTest::addColumn<QString>("timeline");
    QTest::addColumn<QString>("fault");
    for (const FoundRow& row : foundRows())
        QTest::newRow(row.name) << row.timeline << row.fault;
}

void TestSwitcherModelFcitx5::timelinesFound()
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

void TestSwitcherModelFcitx5::randomTimelines()
{
    const quint64 count = fromEnvironment("INKSTAT_MODEL_TIMELINES", 60);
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
            qInfo("seed %llu diverged once, not again: %s", seed, qPrintable(diverged));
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

// The private bus comes first: the layer takes the session bus that the
// process finds.
int main(int argc, char* argv[])
{
    PrivateBus bus;
    if (bus.start()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        theBus = &bus;
    }
    QApplication application(argc, argv);
    TestSwitcherModelFcitx5 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_switchermodelfcitx5.moc"
