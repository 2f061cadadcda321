// The IBus framework called directly, in a private IBus session that
// with-ime-session.sh makes: what the daemon lists, switches, what goes back
// as the window loses the keyboard and at the end, and a daemon that starts
// after the program. The session holds 嘸蝦米 and the second table among the
// user's engines, with the second table on (--active).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "inputmethod/IBusFramework.h"
#include "inputmethod/IBusTypes.h"

namespace {

const QString Wubaxiami = QStringLiteral("嘸蝦米");

bool inIBusSession()
{
    return qEnvironmentVariable("INKSTAT_IME_FRAMEWORK") == QLatin1String("ibus");
}

// The test's own line to the session's daemon, as the user's other tools
// (ibus-setup, the panel) reach it.
QDBusConnection daemon()
{
    return QDBusConnection::connectToBus(qEnvironmentVariable("IBUS_ADDRESS"),
                                         QStringLiteral("test-ibus"));
}

QString globalEngine()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.IBus"), QStringLiteral("GlobalEngine")});
    const QDBusMessage reply = daemon().call(get);
    const auto engine = ibusEngineIn(reply.arguments().value(0));
    return engine ? engine->name : QString();
}

void setGlobalEngine(const QString& engine)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("SetGlobalEngine"));
    set.setArguments({engine});
    QCOMPARE(daemon().call(set).type(), QDBusMessage::ReplyMessage);
}

void setPreloadEngines(const QStringList& engines)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.IBus.Config"), QStringLiteral("/org/freedesktop/IBus/Config"),
        QStringLiteral("org.freedesktop.IBus.Config"), QStringLiteral("SetValue"));
    set.setArguments({QStringLiteral("general"), QStringLiteral("preload-engines"),
                      QVariant::fromValue(QDBusVariant(engines))});
    QCOMPARE(daemon().call(set).type(), QDBusMessage::ReplyMessage);
}

// A call to the daemon over the framework's own connection, and then what
// the test's event loop had been given meanwhile. The daemon answers a
// connection's calls in the order they came and sends its signals in order
// with its answers: once this answer is in, so is everything it said to
// the framework before, and the framework has acted on it.
void roundTripOfTheFramework()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.IBus"), QStringLiteral("GlobalEngine")});
    const QDBusMessage reply = QDBusConnection(QStringLiteral("inkstat-ibus")).call(get);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCoreApplication::sendPostedEvents();
}

// The engine switches that the framework asks of the daemon, as
// dbus-monitor shows them: the daemon lets a connection eavesdrop on the
// calls to it. A switch to an engine of no such name is a marker, which the
// daemon refuses at once: once the monitor shows one sent over the
// framework's connection, it has shown every call that the framework made
// before it.
class SwitchesAsked {
public:
    SwitchesAsked()
    {
        monitor_.start(QStringLiteral("dbus-monitor"),
                       {QStringLiteral("--address"), qEnvironmentVariable("IBUS_ADDRESS"),
                        QStringLiteral("eavesdrop='true',type='method_call',"
                                       "interface='org.freedesktop.IBus',member='SetGlobalEngine'")});
    }

    ~SwitchesAsked()
    {
        monitor_.kill();
        monitor_.waitForFinished();
    }

    SwitchesAsked(const SwitchesAsked&) = delete;
    SwitchesAsked& operator=(const SwitchesAsked&) = delete;

    // Whether the monitor shows the calls: it sets up its match after it
    // starts, so a marker is sent again until one comes through.
    bool watching()
    {
        for (int tries = 0; tries < 100; ++tries)
            if (markerSeen(daemon(), 100))
                return true;
        return false;
    }

    // The switches asked over the framework's connection until now, in
    // order, to the engines named.
    QStringList sinceStart()
    {
        if (!markerSeen(QDBusConnection(QStringLiteral("inkstat-ibus")), 10000))
            return {QStringLiteral("(the monitor did not show the marker)")};
        return asked_;
    }

private:
    bool markerSeen(QDBusConnection bus, int waitMs)
    {
        const QString marker = QStringLiteral("inkstat-marker-%1").arg(++markers_);
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
            QStringLiteral("org.freedesktop.IBus"), QStringLiteral("SetGlobalEngine"));
        set.setArguments({marker});
        bus.call(set);
        framework_ = QDBusConnection(QStringLiteral("inkstat-ibus")).baseService();
        QElapsedTimer waited;
        waited.start();
        while (!seen_.contains(marker)) {
            if (!monitor_.waitForReadyRead(int(qMax<qint64>(1, waitMs - waited.elapsed()))))
                return false;
            read();
        }
        return true;
    }

    // A call shows as a line naming its sender and member, then a line with
    // its one argument.
    void read()
    {
        while (monitor_.canReadLine()) {
            const QByteArray line = monitor_.readLine().trimmed();
            if (line.startsWith("method call ")) {
                const int at = line.indexOf(" sender=") + 8;
                caller_ = QString::fromLatin1(line.mid(at, line.indexOf(' ', at) - at));
                continue;
            }
            if (!line.startsWith("string \"") || caller_.isNull())
                continue;
            const QString engine = QString::fromUtf8(line.mid(8, line.size() - 9));
            if (engine.startsWith(QLatin1String("inkstat-marker-")))
                seen_.insert(engine);
            else if (caller_ == framework_)
                asked_.append(engine);
            caller_.clear();
        }
    }

    QProcess monitor_;
    int markers_ = 0;
    QString framework_;
    QString caller_;
    QSet<QString> seen_;
    QStringList asked_;
};

void xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
}

const InputMethodFramework::StillWanted Always = [] { return true; };

}  // namespace

class TestIBusFramework : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void daemonReachedByQt_data();
    void daemonReachedByQt();
    void usersEngines_data();
    void usersEngines();
    void offerOfTheSession();
    void preloadEnginesFollowed_data();
    void preloadEnginesFollowed();
    void switchOnlyWhileWanted();
    void plainLayoutWhileASwitchIsOnItsWay();
    void usersEngineBackAsTheWindowLosesTheKeyboard_data();
    void usersEngineBackAsTheWindowLosesTheKeyboard();
    void usersEngineBackBeforeExit_data();
    void usersEngineBackBeforeExit();
    void switchHeldWhileShiftIsHeld();
    void daemonRestartFollowed();
    void daemonStartedAfterTheProgram();

private:
    void makeReadyFramework();

    std::unique_ptr<InputMethodFramework> framework_;
    QString user_;
    // The daemon was restarted: the session's settings went with it.
    bool restarted_ = false;
};

void TestIBusFramework::init()
{
    user_.clear();
    const QString test = QString::fromLatin1(QTest::currentTestFunction());
    const bool needsSession = test != QLatin1String("daemonReachedByQt") &&
                              test != QLatin1String("usersEngines") &&
                              test != QLatin1String("daemonStartedAfterTheProgram");
    if (needsSession && !inIBusSession())
        QSKIP("needs a private IBus session (with-ime-session.sh ibus)");
    if (needsSession)
        user_ = globalEngine();
}

void TestIBusFramework::cleanup()
{
    framework_.reset();
    if (inIBusSession() && !restarted_) {
        setPreloadEngines({qEnvironmentVariable("INKSTAT_IME_KEYBOARD"),
                           qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI"),
                           qEnvironmentVariable("INKSTAT_IME_SECOND_TABLE")});
        if (!user_.isEmpty())
            setGlobalEngine(user_);
    }
}

void TestIBusFramework::makeReadyFramework()
{
    framework_ = makeIBusFramework();
    QTRY_VERIFY(framework_->isReady());
    QTRY_VERIFY(framework_->hasEnabled(Wubaxiami));
}

void TestIBusFramework::daemonReachedByQt_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("portal");
    QTest::addColumn<bool>("reached");
    const QString running = QString::number(::getpid());
    const QString address = QStringLiteral("IBUS_ADDRESS=unix:abstract=/tmp/x\n");
    QTest::newRow("no file") << QString() << true << false << false;
    QTest::newRow("empty, being written") << QStringLiteral("") << true << false << false;
    QTest::newRow("address and a process that runs")
        << address + QStringLiteral("IBUS_DAEMON_PID=") + running << true << false << true;
    QTest::newRow("address without a process") << address << true << false << false;
    QTest::newRow("a process that has ended")
        << address + QStringLiteral("IBUS_DAEMON_PID=2147483646") << true << false << false;
    QTest::newRow("a process without address")
        << QStringLiteral("IBUS_DAEMON_PID=") + running << true << false << false;
    QTest::newRow("commented out")
        << QStringLiteral("# ") + address + QStringLiteral("IBUS_DAEMON_PID=") + running << true
        << false << false;
    QTest::newRow("ibus-daemon not installed")
        << address + QStringLiteral("IBUS_DAEMON_PID=") + running << false << false << false;
    QTest::newRow("through the portal")
        << address + QStringLiteral("IBUS_DAEMON_PID=") + running << true << true << false;
}

void TestIBusFramework::daemonReachedByQt()
{
    QFETCH(QString, file);
    QFETCH(bool, installed);
    QFETCH(bool, portal);
    QFETCH(bool, reached);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("address"));
    if (!file.isNull()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.toUtf8());
    }
    QCOMPARE(ibusDaemonReachedByQt(readIBusAddressFile(path), installed, portal), reached);
}

void TestIBusFramework::usersEngines_data()
{
    QTest::addColumn<QStringList>("preload");
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QString>("plain");
    const QString us = QStringLiteral("xkb:us::eng");
    const QString gb = QStringLiteral("xkb:gb::eng");
    const QString table = QStringLiteral("table:wubaxiami");
    QTest::newRow("none chosen: English (US), as IBus's menu shows")
        << QStringList() << QStringList{us} << us;
    QTest::newRow("the first layout, not the first engine")
        << QStringList{table, gb, us} << QStringList{table, gb, us} << gb;
    QTest::newRow("no layout among them") << QStringList{table} << QStringList{table} << us;
}

void TestIBusFramework::usersEngines()
{
    QFETCH(QStringList, preload);
    QFETCH(QStringList, users);
    QFETCH(QString, plain);
    QCOMPARE(ibusUserEngineNames(preload), users);
    QCOMPARE(ibusPlainLayout(ibusUserEngineNames(preload)), plain);
}

void TestIBusFramework::offerOfTheSession()
{
    framework_ = makeIBusFramework();
    QVERIFY(!framework_->isReady());
    QTRY_VERIFY(framework_->isReady());
    QVERIFY(framework_->hasEnabled(Wubaxiami));
    QVERIFY(framework_->hasEnabled(QStringLiteral("Second Table")));
    // Installed, as hundreds of layouts are, but not among the user's.
    QVERIFY(!framework_->hasEnabled(QStringLiteral("English (UK)")));
    QVERIFY(framework_->isSwitchedTo(QStringLiteral("xkb:us::eng"), QString()));
    QVERIFY(framework_->isSwitchedTo(QStringLiteral("table:wubaxiami"), Wubaxiami));
    QVERIFY(!framework_->actsOnFocusedContext());
}

void TestIBusFramework::preloadEnginesFollowed_data()
{
    QTest::addColumn<QStringList>("preload");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("plain");
    const QString table = qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI");
    QTest::newRow("emptied: IBus shows English (US) alone")
        << QStringList() << false << QStringLiteral("xkb:us::eng");
    QTest::newRow("嘸蝦米 taken out") << QStringList{QStringLiteral("xkb:gb::eng")} << false
                                   << QStringLiteral("xkb:gb::eng");
    QTest::newRow("none installed") << QStringList{QStringLiteral("no-such-engine")} << false
                                    << QStringLiteral("xkb:us::eng");
    QTest::newRow("嘸蝦米 put back, after a layout")
        << QStringList{table, QStringLiteral("xkb:gb::eng")} << true
        << QStringLiteral("xkb:gb::eng");
}

void TestIBusFramework::preloadEnginesFollowed()
{
    QFETCH(QStringList, preload);
    QFETCH(bool, enabled);
    QFETCH(QString, plain);
    makeReadyFramework();
    // Out first, so that each row shows a change made while it runs.
    setPreloadEngines({QStringLiteral("xkb:us::eng")});
    QTRY_VERIFY(!framework_->hasEnabled(Wubaxiami));
    QSignalSpy offers(framework_.get(), &InputMethodFramework::offerChanged);
    setPreloadEngines(preload);
    QTRY_VERIFY(!offers.isEmpty());
    QTRY_COMPARE(framework_->hasEnabled(Wubaxiami), enabled);
    QVERIFY(framework_->isReady());
    QVERIFY(framework_->isSwitchedTo(plain, QString()));
}

void TestIBusFramework::switchOnlyWhileWanted()
{
    makeReadyFramework();
    SwitchesAsked switches;
    QVERIFY(switches.watching());
    QSignalSpy reports(framework_.get(), &InputMethodFramework::current);
    bool wanted = true;
    framework_->switchTo(Wubaxiami, [&wanted] { return wanted; });
    wanted = false;
    roundTripOfTheFramework();
    QCOMPARE(switches.sinceStart(), QStringList());
    QCOMPARE(globalEngine(), user_);
    QVERIFY(reports.isEmpty());

    framework_->switchTo(Wubaxiami, Always);
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).at(0).toString(), QStringLiteral("table:wubaxiami"));
    QCOMPARE(globalEngine(), QStringLiteral("table:wubaxiami"));
    // On already: reported without setting it again.
    framework_->switchTo(Wubaxiami, Always);
    QTRY_COMPARE(reports.size(), 2);
    QCOMPARE(reports.at(1).at(0).toString(), QStringLiteral("table:wubaxiami"));
}

// The focus leaves the eight while the switch to 嘸蝦米 is on its way: where
// the table's process is not running yet (its own session: nothing
// preloaded), the daemon names the engine it replaces until the table is
// made, a quarter of a second later, and the plain layout asked for
// meanwhile must still win.
void TestIBusFramework::plainLayoutWhileASwitchIsOnItsWay()
{
    const QString plain = qEnvironmentVariable("INKSTAT_IME_KEYBOARD");
    setPreloadEngines({plain, qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI")});
    setGlobalEngine(plain);
    makeReadyFramework();
    QSignalSpy reports(framework_.get(), &InputMethodFramework::current);
    bool first = true;
    int askedSince = 0;
    framework_->switchTo(Wubaxiami, [&first, &askedSince] {
        if (!first)
            ++askedSince;
        return first;
    });
    // Asked for by now; the table takes longer to start.
    roundTripOfTheFramework();
    first = false;
    framework_->switchToPlainLayout(Always);
    QTRY_COMPARE(reports.size(), 1);
    // Every continuation asks whether its switch is still wanted: the first
    // switch's does once the daemon has made the table, or given it up.
    QTRY_COMPARE(askedSince, 1);
    QCOMPARE(globalEngine(), plain);
}

void TestIBusFramework::usersEngineBackAsTheWindowLosesTheKeyboard_data()
{
    QTest::addColumn<QString>("chosenMeanwhile");
    QTest::addColumn<QString>("after");
    QTest::newRow("back to the user's engine") << QString() << QString();
    QTest::newRow("one the user chose in the window stays")
        << QStringLiteral("xkb:gb::eng") << QStringLiteral("xkb:gb::eng");
}

void TestIBusFramework::usersEngineBackAsTheWindowLosesTheKeyboard()
{
    QFETCH(QString, chosenMeanwhile);
    QFETCH(QString, after);
    QCOMPARE(user_, qEnvironmentVariable("INKSTAT_IME_SECOND_TABLE"));
    makeReadyFramework();
    SwitchesAsked switches;
    QVERIFY(switches.watching());
    QSignalSpy reports(framework_.get(), &InputMethodFramework::current);
    framework_->windowActivated();
    framework_->switchTo(Wubaxiami, Always);
    QTRY_COMPARE(reports.size(), 1);
    framework_->switchToPlainLayout(Always);
    QTRY_COMPARE(reports.size(), 2);
    QCOMPARE(globalEngine(), QStringLiteral("xkb:us::eng"));
    if (!chosenMeanwhile.isEmpty()) {
        setGlobalEngine(chosenMeanwhile);
        // The daemon says so to the framework too.
        roundTripOfTheFramework();
    }
    framework_->windowDeactivated();
    QTRY_COMPARE(globalEngine(), after.isEmpty() ? user_ : after);
    // The user's engine put back at most once, and nothing after it.
    roundTripOfTheFramework();
    QStringList asked{QStringLiteral("table:wubaxiami"), QStringLiteral("xkb:us::eng")};
    if (after.isEmpty())
        asked.append(user_);
    QCOMPARE(switches.sinceStart(), asked);
    QCOMPARE(globalEngine(), after.isEmpty() ? user_ : after);

    // The user changes it in another program; back in the window, that one
    // is the engine to put back.
    setGlobalEngine(QStringLiteral("xkb:us::eng"));
    framework_->windowActivated();
    framework_->switchTo(Wubaxiami, Always);
    QTRY_COMPARE(reports.size(), 3);
    framework_->windowDeactivated();
    QTRY_COMPARE(globalEngine(), QStringLiteral("xkb:us::eng"));
}

void TestIBusFramework::usersEngineBackBeforeExit_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("the switch answered") << true;
    // The daemon answers a read at once, and a switch once the table's
    // engine is made.
    QTest::newRow("the switch still on its way") << false;
}

void TestIBusFramework::usersEngineBackBeforeExit()
{
    QFETCH(bool, answered);
    makeReadyFramework();
    QSignalSpy reports(framework_.get(), &InputMethodFramework::current);
    framework_->switchTo(Wubaxiami, Always);
    if (answered) {
        QTRY_COMPARE(reports.size(), 1);
    } else {
        // The framework reads the engine first, and asks for the switch
        // as the answer comes.
        roundTripOfTheFramework();
        QCOMPARE(reports.size(), 0);
    }
    framework_->restoreBeforeExit();
    QCOMPARE(globalEngine(), user_);
    // What the daemon has once the switch that was on its way is answered.
    QTRY_COMPARE(reports.size(), 1);
    roundTripOfTheFramework();
    QCOMPARE(globalEngine(), user_);
}

void TestIBusFramework::switchHeldWhileShiftIsHeld()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server for the keyboard's state");
    makeReadyFramework();
    setGlobalEngine(QStringLiteral("xkb:us::eng"));
    SwitchesAsked switches;
    QVERIFY(switches.watching());
    QSignalSpy reports(framework_.get(), &InputMethodFramework::current);
    xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
    framework_->switchTo(Wubaxiami, Always);
    roundTripOfTheFramework();
    QCOMPARE(switches.sinceStart(), QStringList());
    QCOMPARE(globalEngine(), QStringLiteral("xkb:us::eng"));
    QVERIFY(reports.isEmpty());
    // The plain layout has no toggle to fear.
    framework_->switchToPlainLayout(Always);
    QTRY_COMPARE(reports.size(), 1);
    framework_->switchTo(Wubaxiami, Always);
    // Held by now, not on its way.
    roundTripOfTheFramework();
    xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    QTRY_COMPARE(globalEngine(), QStringLiteral("table:wubaxiami"));
    QTRY_COMPARE(reports.size(), 2);
}

void TestIBusFramework::daemonRestartFollowed()
{
    makeReadyFramework();
    const QString before = readIBusAddressFile(ibusAddressFile()).address;
    QDBusMessage exit = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("Exit"));
    exit.setArguments({true});
    QSignalSpy offers(framework_.get(), &InputMethodFramework::offerChanged);
    daemon().call(exit);
    restarted_ = true;
    QTRY_VERIFY_WITH_TIMEOUT(!readIBusAddressFile(ibusAddressFile()).address.isEmpty() &&
                                 readIBusAddressFile(ibusAddressFile()).address != before,
                             10000);
    // Gone, then back: the new daemon lost the session's settings, so that
    // English (US) alone is the user's.
    QTRY_VERIFY_WITH_TIMEOUT(offers.size() >= 2 && framework_->isReady() &&
                                 !framework_->hasEnabled(Wubaxiami),
                             10000);
    QVERIFY(framework_->hasEnabled(QStringLiteral("English (US)")));
    QSignalSpy reports(framework_.get(), &InputMethodFramework::current);
    framework_->switchTo(QStringLiteral("English (US)"), Always);
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).at(0).toString(), QStringLiteral("xkb:us::eng"));
}

void TestIBusFramework::daemonStartedAfterTheProgram()
{
    if (qEnvironmentVariable("INKSTAT_IME_FRAMEWORK") != QLatin1String("none"))
        QSKIP("needs a session where no framework runs yet (with-ime-session.sh none)");
    const QString address = ibusAddressFile();
    QVERIFY(!QFileInfo::exists(address));
    QProcess ibus;
    ibus.setProgram(QStringLiteral("ibus-daemon"));
    ibus.setArguments({QStringLiteral("--panel=disable"), QStringLiteral("--emoji-extension=disable"),
                       QStringLiteral("--config=/usr/libexec/ibus-memconf")});
    // In a group of its own, so that the configuration service goes with it.
    ibus.setChildProcessModifier([] { ::setsid(); });
    ibus.start();
    QVERIFY(ibus.waitForStarted());
    const qint64 group = ibus.processId();
    const auto stop = qScopeGuard([group, &ibus] {
        ::kill(-static_cast<pid_t>(group), SIGTERM);
        if (!ibus.waitForFinished(5000))
            ::kill(-static_cast<pid_t>(group), SIGKILL);
        ibus.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!readIBusAddressFile(address).address.isEmpty(), 10000);
    // The daemon is there for a context made now, but this program's was
    // made before it.
    QVERIFY(ibusDaemonReachedByQt(readIBusAddressFile(address), true, false));
    framework_ = makeIBusFramework();
    // It would connect from the event loop, at once.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!QDBusConnection(QStringLiteral("inkstat-ibus")).isConnected());
    QVERIFY(!framework_->isReady());
    QVERIFY(!framework_->hasEnabled(QStringLiteral("English (US)")));
}

QTEST_MAIN(TestIBusFramework)
#include "tst_ibusframework.moc"
