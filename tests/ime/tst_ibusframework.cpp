// The IBus framework called directly, in a private IBus session that
// with-ime-session.py makes: where the daemon is found, what it lists,
// switches, what goes back as the window loses the keyboard and at the end,
// Qt's own IBus context coming and going, and a daemon that starts after the
// program. The session holds 嘸蝦米 and the second table among the user's
// engines, with the second table on (--active).

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "ImeBus.h"
#include "inputmethod/IBusFramework.h"
#include "inputmethod/IBusTypes.h"

namespace {

const QString Wubaxiami = QStringLiteral("嘸蝦米");
const QString QtConnection = QStringLiteral("QIBusProxy");

// The daemon as the program finds it on this machine.
IBusDaemonWhereabouts daemonOfThisMachine()
{
    return ibusDaemonWhereabouts(ibusMachineId());
}

QString addressFileOfThisMachine()
{
    return daemonOfThisMachine().addressFile;
}

// Sets or, for a null value, unsets a variable until the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value)
        : name_(name), was_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, value.toLocal8Bit());
    }
    ~ScopedVariable()
    {
        if (was_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool was_;
    QByteArray old_;
};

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
    return imebus::ibusGlobalEngine(daemon());
}

void setGlobalEngine(const QString& engine)
{
    QVERIFY(imebus::setIBusGlobalEngine(daemon(), engine));
}

void setPreloadEngines(const QStringList& engines)
{
    QVERIFY(imebus::setIBusPreloadEngines(daemon(), engines));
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

using Outcome = InputMethodSwitch::Outcome;

// The request's outcome once it comes; nothing where none came in time.
std::optional<Outcome> outcomeOf(const InputMethodSwitch& request, int ms = 5000)
{
    return QTest::qWaitFor([&request] { return request.outcome().has_value(); }, ms)
               ? request.outcome()
               : std::nullopt;
}

QDeadlineTimer exitDeadline()
{
    return QDeadlineTimer(ExitDeadline);
}

}  // namespace

class TestIBusFramework : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void whereabouts_data();
    void whereabouts();
    void addressFileRead_data();
    void addressFileRead();
    void usersEngines_data();
    void usersEngines();
    void offerOfTheSession();
    void preloadEnginesFollowed_data();
    void preloadEnginesFollowed();
    void switchOnlyWhileWanted();
    void secondSwitchWhileTheFirstIsOnItsWay_data();
    void secondSwitchWhileTheFirstIsOnItsWay();
    void usersEngineBackAsTheWindowLosesTheKeyboard_data();
    void usersEngineBackAsTheWindowLosesTheKeyboard();
    void usersEngineBackBeforeExit_data();
    void usersEngineBackBeforeExit();
    void usersEngineKeptThroughAQuickReturn();
    void twoWindowsOfTheProgram();
    void twoRunsOfTheProgram();
    void switchHeldWhileShiftIsHeld();
    void offeredOnlyWhileQtsContextIsConnected();
    void daemonRestartFollowed();
    void daemonStartedAfterTheProgram();

private:
    void makeReadyFramework();
    void offeredThroughTheCompositor();

    std::unique_ptr<InputMethodFramework> framework_;
    QString user_;
    // The daemon was restarted: the session's settings went with it.
    bool restarted_ = false;
};

void TestIBusFramework::init()
{
    user_.clear();
    const QString test = QString::fromLatin1(QTest::currentTestFunction());
    const bool needsSession = test != QLatin1String("whereabouts") &&
                              test != QLatin1String("addressFileRead") &&
                              test != QLatin1String("usersEngines") &&
                              test != QLatin1String("daemonStartedAfterTheProgram");
    if (needsSession && !inIBusSession())
        QSKIP("needs a private IBus session (with-ime-session.py ibus)");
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
    framework_ = makeIBusFramework(daemonOfThisMachine());
    QTRY_VERIFY(framework_->isReady());
    QTRY_VERIFY(framework_->hasEnabled(Wubaxiami));
}

// Typing through the Wayland compositor's text input, the window has no
// IBus context of Qt's to ask: the framework offers the daemon's engines
// all the same. Qt's context of the test is back after it.
void TestIBusFramework::offeredThroughTheCompositor()
{
    framework_.reset();
    QDBusConnection::disconnectFromBus(QtConnection);
    framework_ = makeIBusFramework(daemonOfThisMachine(), IBusTyping::ThroughCompositor);
    QTRY_VERIFY(framework_->hasEnabled(Wubaxiami));
    QVERIFY(QDBusConnection::connectToBus(readIBusAddressFile(addressFileOfThisMachine()).address,
                                          QtConnection)
                .isConnected());
}

void TestIBusFramework::whereabouts_data()
{
    QTest::addColumn<QString>("addressFile");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("display");
    // The contents of /var/lib/dbus/machine-id and of /etc/machine-id, null
    // for a file that is not there.
    QTest::addColumn<QString>("dbusId");
    QTest::addColumn<QString>("etcId");
    QTest::addColumn<QString>("ibusAddress");
    // The file under the configuration folder, or the address.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("address");
    const QString none;
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
    const QString bus = QStringLiteral("unix:path=/tmp/ibus-of-the-test");
    QTest::newRow("IBUS_ADDRESS_FILE, which needs no machine id")
        << QStringLiteral("/tmp/named") << none << QStringLiteral(":0") << none << none << bus
        << QStringLiteral("=/tmp/named") << none;
    QTest::newRow("Wayland's display over X's")
        << none << QStringLiteral("wayland-1") << QStringLiteral(":0") << id << none << none
        << id + QStringLiteral("-unix-wayland-1") << none;
    QTest::newRow("X display on a host, its screen dropped")
        << none << none << QStringLiteral("localhost:10.2") << id << none << none
        << id + QStringLiteral("-localhost-10") << none;
    QTest::newRow("local X display") << none << none << QStringLiteral(":1") << id << none << none
                                     << id + QStringLiteral("-unix-1") << none;
    QTest::newRow("no display: display 0")
        << none << none << none << id << none << none << id + QStringLiteral("-unix-0") << none;
    QTest::newRow("machine id of D-Bus's file first")
        << none << none << QStringLiteral(":0") << id + QStringLiteral("\n") << other << none
        << id + QStringLiteral("-unix-0") << none;
    QTest::newRow("machine id of /etc where D-Bus's file is missing")
        << none << none << QStringLiteral(":0") << none << other << none
        << other + QStringLiteral("-unix-0") << none;
    QTest::newRow("machine id of /etc where D-Bus's file is empty")
        << none << none << QStringLiteral(":0") << QStringLiteral("") << other << none
        << other + QStringLiteral("-unix-0") << none;
    QTest::newRow("the file over IBUS_ADDRESS where there is a machine id")
        << none << none << QStringLiteral(":0") << none << id << bus
        << id + QStringLiteral("-unix-0") << none;
    QTest::newRow("no machine id: IBUS_ADDRESS")
        << none << none << QStringLiteral(":0") << QStringLiteral("") << QStringLiteral("") << bus
        << none << bus;
    QTest::newRow("no machine id and no IBUS_ADDRESS: nothing")
        << none << none << QStringLiteral(":0") << none << none << none << none << none;
}

void TestIBusFramework::whereabouts()
{
    QFETCH(QString, addressFile);
    QFETCH(QString, wayland);
    QFETCH(QString, display);
    QFETCH(QString, dbusId);
    QFETCH(QString, etcId);
    QFETCH(QString, ibusAddress);
    QFETCH(QString, file);
    QFETCH(QString, address);
    QTemporaryDir folder;
    QStringList idFiles;
    for (const auto& [name, contents] : {std::pair{"dbus", dbusId}, std::pair{"etc", etcId}}) {
        idFiles.append(folder.filePath(QString::fromLatin1(name)));
        if (contents.isNull())
            continue;
        QFile out(idFiles.last());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(contents.toLatin1());
    }
    const QString config = folder.filePath(QStringLiteral("config"));
    const ScopedVariable configHome("XDG_CONFIG_HOME", config);
    const ScopedVariable fileVariable("IBUS_ADDRESS_FILE", addressFile);
    const ScopedVariable waylandDisplay("WAYLAND_DISPLAY", wayland);
    const ScopedVariable xDisplay("DISPLAY", display);
    const ScopedVariable addressVariable("IBUS_ADDRESS", ibusAddress);
    const IBusDaemonWhereabouts found = ibusDaemonWhereabouts(ibusMachineId(idFiles));
    // "=" marks a file named as it is, not under the configuration folder.
    const QString expected = file.isNull()          ? QString()
                             : file.startsWith('=') ? file.mid(1)
                                                    : config + QStringLiteral("/ibus/bus/") + file;
    QCOMPARE(found.addressFile, expected);
    QCOMPARE(found.address, address);
}

void TestIBusFramework::addressFileRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("address");
    QTest::addColumn<qint64>("pid");
    const QString address = QStringLiteral("unix:abstract=/tmp/x");
    QTest::newRow("no file") << QString() << QString() << qint64(-1);
    QTest::newRow("empty, being written") << QStringLiteral("") << QString() << qint64(-1);
    QTest::newRow("address and process")
        << QStringLiteral("# written by ibus-daemon\nIBUS_ADDRESS=%1\nIBUS_DAEMON_PID=42\n").arg(address)
        << address << qint64(42);
    QTest::newRow("address without a process")
        << QStringLiteral("IBUS_ADDRESS=%1\n").arg(address) << address << qint64(-1);
    QTest::newRow("commented out")
        << QStringLiteral("# IBUS_ADDRESS=%1\n#IBUS_DAEMON_PID=42\n").arg(address) << QString()
        << qint64(-1);
    QTest::newRow("a process that is no number")
        << QStringLiteral("IBUS_ADDRESS=%1\nIBUS_DAEMON_PID=x\n").arg(address) << address
        << qint64(-1);
}

void TestIBusFramework::addressFileRead()
{
    QFETCH(QString, file);
    QFETCH(QString, address);
    QFETCH(qint64, pid);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("address"));
    if (!file.isNull()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.toUtf8());
    }
    const IBusDaemonAddress read = readIBusAddressFile(path);
    QCOMPARE(read.address, address);
    QCOMPARE(read.pid, pid);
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
    framework_ = makeIBusFramework(daemonOfThisMachine());
    QVERIFY(!framework_->isReady());
    QTRY_VERIFY(framework_->isReady());
    QVERIFY(framework_->hasEnabled(Wubaxiami));
    QVERIFY(framework_->hasEnabled(QStringLiteral("Second Table")));
    // Installed, as hundreds of layouts are, but not among the user's.
    QVERIFY(!framework_->hasEnabled(QStringLiteral("English (UK)")));
    QVERIFY(!framework_->actsOnFocusedContext());
    auto request = framework_->switchTo(QString());
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(globalEngine(), QStringLiteral("xkb:us::eng"));
    request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(globalEngine(), QStringLiteral("table:wubaxiami"));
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
    const auto request = framework_->switchTo(QString());
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(globalEngine(), plain);
}

void TestIBusFramework::switchOnlyWhileWanted()
{
    makeReadyFramework();
    SwitchesAsked switches;
    QVERIFY(switches.watching());
    // Dropped at once: nothing of it runs.
    auto request = framework_->switchTo(Wubaxiami);
    request.reset();
    roundTripOfTheFramework();
    QCOMPARE(switches.sinceStart(), QStringList());
    QCOMPARE(globalEngine(), user_);

    request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(globalEngine(), QStringLiteral("table:wubaxiami"));
    // On already: reported without setting it again, which would make the
    // engine anew and drop what is typed meanwhile.
    request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(switches.sinceStart(), QStringList{QStringLiteral("table:wubaxiami")});


    offeredThroughTheCompositor();
}

void TestIBusFramework::secondSwitchWhileTheFirstIsOnItsWay_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("after");
    const QString plain = qEnvironmentVariable("INKSTAT_IME_KEYBOARD");
    const QString table = QStringLiteral("table:wubaxiami");
    // The focus leaves the eight meanwhile: the daemon names the engine
    // that the table replaces until the table is made, and the plain
    // layout asked for must still win, once both switches have landed,
    // the table's first.
    QTest::newRow("plain layout") << QString() << QStringList{table, plain} << plain;
    // The same switch again waits for the one on its way, and is not sent
    // a second time.
    QTest::newRow("the same again") << Wubaxiami << QStringList{table} << table;
}

// A second switch asked for while the first, to 嘸蝦米, is on its way: where
// the table's process is not running yet (its own session: nothing
// preloaded), it starts with the first switch, a quarter of a second later.
void TestIBusFramework::secondSwitchWhileTheFirstIsOnItsWay()
{
    QFETCH(QString, second);
    QFETCH(QStringList, asked);
    QFETCH(QString, after);
    const QString plain = qEnvironmentVariable("INKSTAT_IME_KEYBOARD");
    setPreloadEngines({plain, qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI")});
    setGlobalEngine(plain);
    makeReadyFramework();
    SwitchesAsked switches;
    QVERIFY(switches.watching());
    auto request = framework_->switchTo(Wubaxiami);
    QSignalSpy first(request.get(), &InputMethodSwitch::finished);
    // Asked for by now; the table takes longer to start.
    roundTripOfTheFramework();
    QVERIFY(first.isEmpty());
    request = framework_->switchTo(second);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(switches.sinceStart(), asked);
    roundTripOfTheFramework();
    QCOMPARE(globalEngine(), after);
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
    framework_->windowActivated();
    auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    request = framework_->switchTo(QString());
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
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
    request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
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
    const auto request = framework_->switchTo(Wubaxiami);
    if (answered) {
        QCOMPARE(outcomeOf(*request), Outcome::Switched);
    } else {
        // The framework reads the engine first, and asks for the switch
        // as the answer comes.
        roundTripOfTheFramework();
        QVERIFY(!request->outcome());
    }
    framework_->restoreBeforeExit(exitDeadline());
    QCOMPARE(globalEngine(), user_);
    // What the daemon has once the switch that was on its way is answered.
    QVERIFY(outcomeOf(*request));
    roundTripOfTheFramework();
    QCOMPARE(globalEngine(), user_);
}

// Out of the window and straight back in (Alt+Tab twice): the read of the
// engine as the window gets the keyboard again is answered before the
// put-back of the user's engine lands, and names the program's own engine,
// which must not be taken for the user's.
void TestIBusFramework::usersEngineKeptThroughAQuickReturn()
{
    QCOMPARE(user_, qEnvironmentVariable("INKSTAT_IME_SECOND_TABLE"));
    makeReadyFramework();
    framework_->windowActivated();
    auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    for (int round = 0; round < 3; ++round) {
        framework_->windowDeactivated();
        framework_->windowActivated();
        // The focus comes back into the field of 嘸蝦米.
        request = framework_->switchTo(Wubaxiami);
        QCOMPARE(outcomeOf(*request), Outcome::Switched);
        QCOMPARE(globalEngine(), QStringLiteral("table:wubaxiami"));
    }
    framework_->windowDeactivated();
    QTRY_COMPARE(globalEngine(), user_);
    roundTripOfTheFramework();
    QCOMPARE(globalEngine(), user_);
    framework_->restoreBeforeExit(exitDeadline());
    QCOMPARE(globalEngine(), user_);
}

// Two windows of the program, each with its own switcher and framework:
// the keyboard moves from the first, in 嘸蝦米, to the second, whose field
// of 嘸蝦米 must get it though the first one's put-back is on its way; the
// second closes and opens again, and the first goes on. Each time the last
// of them loses the keyboard, the user's engine is back.
void TestIBusFramework::twoWindowsOfTheProgram()
{
    QCOMPARE(user_, qEnvironmentVariable("INKSTAT_IME_SECOND_TABLE"));
    const QString table = QStringLiteral("table:wubaxiami");
    makeReadyFramework();
    auto second = makeIBusFramework(daemonOfThisMachine());
    QTRY_VERIFY(second->hasEnabled(Wubaxiami));
    framework_->windowActivated();
    auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    for (int opened = 0; opened < 2; ++opened) {
        // As Qt tells it: the first window loses the keyboard, then the
        // second gets it.
        framework_->windowDeactivated();
        second->windowActivated();
        auto secondRequest = second->switchTo(Wubaxiami);
        QCOMPARE(outcomeOf(*secondRequest), Outcome::Switched);
        roundTripOfTheFramework();
        QTRY_COMPARE(globalEngine(), table);
        // To another program.
        second->windowDeactivated();
        QTRY_COMPARE(globalEngine(), user_);
        // The second window closes and opens again; the first comes back.
        secondRequest.reset();
        second.reset();
        second = makeIBusFramework(daemonOfThisMachine());
        QTRY_VERIFY(second->hasEnabled(Wubaxiami));
        framework_->windowActivated();
        request = framework_->switchTo(Wubaxiami);
        QCOMPARE(outcomeOf(*request), Outcome::Switched);
        QCOMPARE(globalEngine(), table);
    }
    framework_->windowDeactivated();
    QTRY_COMPARE(globalEngine(), user_);
    second.reset();
    framework_->restoreBeforeExit(exitDeadline());
    QCOMPARE(globalEngine(), user_);
}

// Two runs of the program, each with its own connection to the daemon:
// the keyboard goes from the first, in 嘸蝦米, to the second, whose field of
// 嘸蝦米 gets the keyboard while the first one's put-back is still on its
// way. The second must not take the first one's 嘸蝦米 for the user's engine
// nor for one on already, and the user's engine is back as the second
// loses the keyboard, and after it is started again.
void TestIBusFramework::twoRunsOfTheProgram()
{
    QCOMPARE(user_, qEnvironmentVariable("INKSTAT_IME_SECOND_TABLE"));
    const QString table = QStringLiteral("table:wubaxiami");
    makeReadyFramework();
    // The daemon's address given, rather than its file: another framework,
    // on a connection of its own, as another run of the program has.
    const IBusDaemonWhereabouts second{{}, readIBusAddressFile(addressFileOfThisMachine()).address};
    framework_->windowActivated();
    for (int run = 0; run < 2; ++run) {
        const auto request = framework_->switchTo(Wubaxiami);
        QCOMPARE(outcomeOf(*request), Outcome::Switched);
        QCOMPARE(globalEngine(), table);
        // The second run's window gets the keyboard from the first, with
        // its field of 嘸蝦米 focused.
        auto other = makeIBusFramework(second);
        QTRY_VERIFY(other->hasEnabled(Wubaxiami));
        framework_->windowDeactivated();
        other->windowActivated();
        auto otherRequest = other->switchTo(Wubaxiami);
        QCOMPARE(outcomeOf(*otherRequest), Outcome::Switched);
        roundTripOfTheFramework();
        QTRY_COMPARE(globalEngine(), table);
        // To another program, and the second run ends.
        other->windowDeactivated();
        QTRY_COMPARE(globalEngine(), user_);
        other->restoreBeforeExit(exitDeadline());
        otherRequest.reset();
        other.reset();
        QCOMPARE(globalEngine(), user_);
        framework_->windowActivated();
    }
    framework_->windowDeactivated();
    QTRY_COMPARE(globalEngine(), user_);
}

void TestIBusFramework::switchHeldWhileShiftIsHeld()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server for the keyboard's state");
    makeReadyFramework();
    setGlobalEngine(QStringLiteral("xkb:us::eng"));
    SwitchesAsked switches;
    QVERIFY(switches.watching());
    xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
    auto request = framework_->switchTo(Wubaxiami);
    roundTripOfTheFramework();
    QCOMPARE(switches.sinceStart(), QStringList());
    QCOMPARE(globalEngine(), QStringLiteral("xkb:us::eng"));
    QVERIFY(!request->outcome());
    // The plain layout has no toggle to fear.
    request = framework_->switchTo(QString());
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    request = framework_->switchTo(Wubaxiami);
    // Held by now, not on its way.
    roundTripOfTheFramework();
    xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    QTRY_COMPARE(globalEngine(), QStringLiteral("table:wubaxiami"));
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
}

// The daemon restarts itself: the framework follows it to its new bus. How
// the framework sees it go and come back is the daemon's timeline, not the
// test's: its configuration service registers on the new bus a moment after
// the daemon writes its file, and the framework may read the new daemon's
// offer before and again after, while the switch asked for meanwhile, whose
// request says so where it cannot be made yet, so that it is asked again.
// The test waits for each of these conditions, not for an order of them.
void TestIBusFramework::daemonRestartFollowed()
{
    makeReadyFramework();
    const QString before = readIBusAddressFile(addressFileOfThisMachine()).address;
    QSignalSpy offers(framework_.get(), &InputMethodFramework::offerChanged);
    imebus::ibusCall(daemon(), QStringLiteral("Exit"), {true});
    restarted_ = true;
    QString after;
    QTRY_VERIFY_WITH_TIMEOUT(
        (after = readIBusAddressFile(addressFileOfThisMachine()).address,
         !after.isEmpty() && after != before),
        10000);
    const QString restartedName = QStringLiteral("test-ibus-restarted");
    const QDBusConnection restarted = QDBusConnection::connectToBus(after, restartedName);
    QVERIFY(restarted.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(restarted.interface()->isServiceRegistered(imebus::IBusConfigService),
                             10000);
    // Gone, then back: the new daemon lost the session's settings, so that
    // English (US) alone is the user's.
    QTRY_VERIFY_WITH_TIMEOUT(offers.size() >= 2 && framework_->isReady() &&
                                 !framework_->hasEnabled(Wubaxiami) &&
                                 framework_->hasEnabled(QStringLiteral("English (US)")),
                             10000);
    auto request = framework_->switchTo(QStringLiteral("English (US)"));
    const auto landed = [&] {
        if (!request->outcome())
            return false;
        if (*request->outcome() == Outcome::Switched)
            return true;
        // Not possible yet, or what was on: asked again, as the program's
        // own requests are.
        request = framework_->switchTo(QStringLiteral("English (US)"));
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(landed(), 10000);
    QCOMPARE(imebus::ibusGlobalEngine(restarted), QStringLiteral("xkb:us::eng"));
    QDBusConnection::disconnectFromBus(restartedName);
}

// Qt's context leaves its connection to the daemon as the daemon's file
// changes, and makes it again a moment later: the framework offers nothing
// meanwhile, and offers again as soon as it is back. The test's own
// connection of that name stands in for Qt's.
void TestIBusFramework::offeredOnlyWhileQtsContextIsConnected()
{
    QVERIFY2(QDBusConnection(QtConnection).isConnected(),
             "Qt's IBus context of the test (QT_IM_MODULE=ibus) reaches the session's daemon");
    makeReadyFramework();
    QDBusConnection::disconnectFromBus(QtConnection);
    QVERIFY(!framework_->isReady());
    QVERIFY(!framework_->hasEnabled(Wubaxiami));
    // A switch that cannot be made says so at once.
    auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(request->outcome(), Outcome::NotPossible);
    QCOMPARE(globalEngine(), user_);
    QVERIFY(QDBusConnection::connectToBus(readIBusAddressFile(addressFileOfThisMachine()).address,
                                          QtConnection)
                .isConnected());
    QVERIFY(framework_->isReady());
    request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(globalEngine(), QStringLiteral("table:wubaxiami"));


    offeredThroughTheCompositor();
}

void TestIBusFramework::daemonStartedAfterTheProgram()
{
    if (qEnvironmentVariable("INKSTAT_IME_FRAMEWORK") != QLatin1String("none") ||
        qEnvironmentVariable("QT_IM_MODULE") != QLatin1String("ibus"))
        QSKIP("needs a session where no framework runs yet, with Qt's IBus context "
              "(with-ime-session.py none --qt-im-module=ibus)");
    const QString address = addressFileOfThisMachine();
    QVERIFY(!QFileInfo::exists(address));
    QProcess ibus;
    ibus.setProgram(QStringLiteral("ibus-daemon"));
    ibus.setArguments({QStringLiteral("--panel=disable"), QStringLiteral("--emoji-extension=disable"),
                       QStringLiteral("--config=/usr/libexec/ibus-memconf")});
    // In a group of its own, so that the configuration service goes with
    // it, and ended with the test however the test ends.
    ibus.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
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
    framework_ = makeIBusFramework(daemonOfThisMachine());
    // The framework reaches the daemon and reads what it offers...
    QTRY_VERIFY(QDBusConnection(QStringLiteral("inkstat-ibus")).isConnected());
    // Each answer, an error one too, comes after those to the framework's
    // calls before it, which it acts on as the events are sent.
    for (int call = 0; call < 3; ++call) {
        QDBusConnection(QStringLiteral("inkstat-ibus"))
            .call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        QCoreApplication::sendPostedEvents();
    }
    // ...but Qt's context, made before the daemon wrote its file, never
    // connects, so that the daemon does not serve this program's fields.
    QVERIFY(!QDBusConnection(QtConnection).isConnected());
    QVERIFY(!framework_->isReady());
    QVERIFY(!framework_->hasEnabled(QStringLiteral("English (US)")));
}

QTEST_MAIN(TestIBusFramework)
#include "tst_ibusframework.moc"
