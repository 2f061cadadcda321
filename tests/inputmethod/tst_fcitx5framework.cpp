// The Fcitx 5 framework against a real Fcitx 5, in the private session that
// with-ime-session.py makes: 嘸蝦米 (wubaxiami) and a second table in the
// group, the second table the user's default and on. The test's window is
// one field, whose input context Qt's Fcitx 5 plugin makes; the framework is
// driven directly, as the switcher would drive it.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/types.h>

#include "inputmethod/Fcitx5Framework.h"
#include "inputmethod/Fcitx5Types.h"

namespace {

const QString Wubaxiami = QStringLiteral("嘸蝦米");

// The test's own questions to Fcitx 5, answered before it goes on.
QVariant ask(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                                       QStringLiteral("org.fcitx.Fcitx.Controller1"), method);
    message.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    return reply.arguments().value(0);
}

QString current()
{
    return ask(QStringLiteral("CurrentInputMethod")).toString();
}

// What the toggle key turns on in any program's input context: the group's
// default, which Activate shows in the window's own context.
QString groupDefault()
{
    ask(QStringLiteral("Deactivate"));
    ask(QStringLiteral("Activate"));
    return current();
}

// Continues a process stopped by the test, however the test ends.
struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
};

// A Fcitx 5 controller of the test's own, on a connection of its own to the
// session's bus: the group "Default" holds the plain layout and 嘸蝦米. Its
// first answers to CurrentInputMethodGroup are errors.
class FakeController : public QDBusVirtualObject {
public:
    explicit FakeController(int failedReads) : failedReads_(failedReads) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("CurrentInputMethodGroup")) {
            reply = failedReads_-- > 0
                        ? message.createErrorReply(QStringLiteral("org.fcitx.Fcitx.Error"),
                                                   QStringLiteral("busy"))
                        : message.createReply(QStringLiteral("Default"));
        } else if (member == QLatin1String("InputMethodGroupInfo")) {
            const Fcitx5GroupItemList items = {{QStringLiteral("keyboard-us"), {}},
                                               {QStringLiteral("wubaxiami"), {}}};
            reply = message.createReply(
                {QStringLiteral("us"), QVariant::fromValue(items)});
        } else if (member == QLatin1String("AvailableInputMethods")) {
            Fcitx5InputMethodEntryList entries(2);
            entries[0].uniqueName = QStringLiteral("keyboard-us");
            entries[0].name = QStringLiteral("English (US)");
            entries[1].uniqueName = QStringLiteral("wubaxiami");
            entries[1].name = Wubaxiami;
            reply = message.createReply(QVariant::fromValue(entries));
        } else if (member == QLatin1String("State")) {
            reply = message.createReply(1);
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }

private:
    int failedReads_;
};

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

class TestFcitx5Framework : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultGoesBack_data();
    void defaultGoesBack();
    void requestNoLongerWantedDoesNothing_data();
    void requestNoLongerWantedDoesNothing();
    void groupSwitchIsFollowed();
    void frozenFcitx5DoesNotHoldTheWindow();
    void restartIsFollowed();
    void restartInTheEightKeepsTheDefaultOwed_data();
    void restartInTheEightKeepsTheDefaultOwed();
    void exitWhileAnotherWindowHasTheKeyboard();
    void debtLeftByAnEndedProgramIsPaid();
    void switchedThenKilled();
    void startedAfterTheFramework();
    void failedGroupReadIsAskedAgain();

private:
    std::unique_ptr<QLineEdit> field_;
    std::unique_ptr<InputMethodFramework> framework_;
};

void TestFcitx5Framework::init()
{
    // Each test starts owing nothing.
    if (!qEnvironmentVariableIsSet("INKSTAT_FCITX5_KILLED_CHILD"))
        QDir(QDir::homePath() + QStringLiteral("/.local/state/inkstat")).removeRecursively();
    // These make their own Fcitx 5, later or fake, in a session of their own.
    const QByteArray function = QTest::currentTestFunction();
    if (function == "startedAfterTheFramework" || function == "failedGroupReadIsAskedAgain") {
        if (!qEnvironmentVariableIsSet("INKSTAT_IME_OWN_FCITX5"))
            QSKIP("runs in a session of its own (tests/inputmethod/CMakeLists.txt)");
        return;
    }
    if (qEnvironmentVariableIsSet("INKSTAT_IME_OWN_FCITX5"))
        QSKIP("needs the Fcitx 5 of with-ime-session.py");
    if (qEnvironmentVariable("INKSTAT_IME_FRAMEWORK") != QLatin1String("fcitx5"))
        QSKIP("needs the private Fcitx 5 session of with-ime-session.py");
    field_ = std::make_unique<QLineEdit>();
    field_->show();
    field_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(field_.get()));
    field_->setFocus();
    // State 0: Fcitx 5 has no input context yet; the plugin makes the
    // window's a while after it shows.
    QTRY_VERIFY_WITH_TIMEOUT(ask(QStringLiteral("State")).toInt() != 0, 5000);
    framework_ = makeFcitx5Framework();
    QVERIFY(framework_);
    QTRY_VERIFY_WITH_TIMEOUT(framework_->isReady(), 5000);
    framework_->windowActivated();
}

void TestFcitx5Framework::cleanup()
{
    framework_.reset();
    field_.reset();
}

void TestFcitx5Framework::defaultGoesBack_data()
{
    QTest::addColumn<bool>("atExit");
    QTest::newRow("as the window loses the keyboard") << false;
    QTest::newRow("as the program ends") << true;
}

// A switch makes 嘸蝦米 the group's default, which every other program's
// context shows and its toggle key turns on; the user's own comes back.
void TestFcitx5Framework::defaultGoesBack()
{
    QFETCH(bool, atExit);
    QCOMPARE(groupDefault(), QStringLiteral("secondtable"));
    const auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(current(), QStringLiteral("wubaxiami"));
    if (atExit) {
        // Nothing more of the event loop runs.
        framework_->restoreBeforeExit(exitDeadline());
        QCOMPARE(groupDefault(), QStringLiteral("secondtable"));
    } else {
        // Put back once Fcitx 5 has said which group is current.
        framework_->windowDeactivated();
        QTRY_COMPARE_WITH_TIMEOUT(groupDefault(), QStringLiteral("secondtable"), 5000);
    }
}

void TestFcitx5Framework::requestNoLongerWantedDoesNothing_data()
{
    QTest::addColumn<int>("answersFirst");
    QTest::newRow("before the group is read") << 0;
    QTest::newRow("before Activate") << 1;
    QTest::newRow("before the switch") << 2;
    QTest::newRow("before the report") << 3;
}

// The focus moved on while the switch was on its way: its request goes, its
// later steps stop, and the plain layout asked for then stays, with the
// user's default.
void TestFcitx5Framework::requestNoLongerWantedDoesNothing()
{
    QFETCH(int, answersFirst);
    ask(QStringLiteral("Deactivate"));
    auto request = framework_->switchTo(Wubaxiami);
    QSignalSpy reported(request.get(), &InputMethodSwitch::finished);
    // Fcitx 5 answers the calls of one connection in order: once a call of
    // the test's own is answered, the framework's answer before it is in,
    // and handled as the events are, making the switch's next call.
    for (int answer = 0; answer < answersFirst; ++answer) {
        ask(QStringLiteral("State"));
        QCoreApplication::processEvents();
    }
    QVERIFY(reported.isEmpty());
    request.reset();
    const auto plain = framework_->switchTo(QString());
    QCOMPARE(outcomeOf(*plain), Outcome::Switched);
    QTest::qWait(300);
    QCOMPARE(current(), QStringLiteral("keyboard-us"));
    QCOMPARE(groupDefault(), QStringLiteral("secondtable"));
}

// Fcitx 5 says nothing as the user switches group: the window's getting
// the keyboard, and each switch, read the group again.
void TestFcitx5Framework::groupSwitchIsFollowed()
{
    const QString other = QStringLiteral("Without 嘸蝦米");
    ask(QStringLiteral("AddInputMethodGroup"), {other});
    // As the configuration tool fills it, and Super+Space switches to it.
    const QString script = QStringLiteral(
        "gdbus call --session -d org.fcitx.Fcitx5 -o /controller "
        "-m org.fcitx.Fcitx.Controller1.SetInputMethodGroupInfo '%1' us "
        "\"[('keyboard-us', ''), ('secondtable', '')]\" && "
        "gdbus call --session -d org.fcitx.Fcitx5 -o /controller "
        "-m org.fcitx.Fcitx.Controller1.SwitchInputMethodGroup '%1'")
                               .arg(other);
    QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ask(QStringLiteral("CurrentInputMethodGroup")).toString(), other, 5000);

    QVERIFY(framework_->hasEnabled(Wubaxiami));
    framework_->windowActivated();
    QTRY_VERIFY_WITH_TIMEOUT(!framework_->hasEnabled(Wubaxiami), 5000);

    // Asked for before the group was read again, 嘸蝦米 turns on nothing
    // else, not the group's default.
    ask(QStringLiteral("Deactivate"));
    auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Failed);
    QCOMPARE(current(), QStringLiteral("keyboard-us"));

    ask(QStringLiteral("SwitchInputMethodGroup"), {QStringLiteral("Default")});
    QTRY_COMPARE_WITH_TIMEOUT(ask(QStringLiteral("CurrentInputMethodGroup")).toString(),
                              QStringLiteral("Default"), 5000);
    request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(current(), QStringLiteral("wubaxiami"));
    QVERIFY(framework_->hasEnabled(Wubaxiami));
    framework_->windowDeactivated();
}

// Every call waits for nothing: with Fcitx 5 stopped, a framework is made
// and switched, and hands the window back at once. (A blocking call would
// hold it for QtDBus's 25 seconds.)
void TestFcitx5Framework::frozenFcitx5DoesNotHoldTheWindow()
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.fcitx.Fcitx5"));
    QVERIFY(pid.isValid() && pid.value() > 0);
    QCOMPARE(::kill(static_cast<pid_t>(pid.value()), SIGSTOP), 0);
    const Continue resume{static_cast<pid_t>(pid.value())};
    QElapsedTimer clock;
    clock.start();
    auto another = makeFcitx5Framework();
    framework_->windowActivated();
    const auto request = framework_->switchTo(Wubaxiami);
    const auto plain = framework_->switchTo(QString());
    framework_->windowDeactivated();
    QCoreApplication::processEvents();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

// Fcitx 5 restarted is a new owner of its name, followed without a word.
void TestFcitx5Framework::restartIsFollowed()
{
    QSignalSpy offer(framework_.get(), &InputMethodFramework::offerChanged);
    ask(QStringLiteral("Restart"));
    QTRY_VERIFY_WITH_TIMEOUT(!framework_->isReady(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(framework_->isReady(), 10000);
    QVERIFY(framework_->hasEnabled(Wubaxiami));
    QVERIFY(offer.size() >= 2);
}

void TestFcitx5Framework::restartInTheEightKeepsTheDefaultOwed_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("then the plain layout") << QStringLiteral("plain");
    QTest::newRow("then the window loses the keyboard") << QStringLiteral("deactivated");
    QTest::newRow("then the program ends") << QStringLiteral("exit");
}

// The Fcitx 5 that ends while 嘸蝦米 is on saves it as the default, and the
// next one starts with it: the user's default still comes back.
void TestFcitx5Framework::restartInTheEightKeepsTheDefaultOwed()
{
    QFETCH(QString, then);
    QCOMPARE(groupDefault(), QStringLiteral("secondtable"));
    // Kept until the next request, as the switcher keeps its: a Fcitx 5
    // that starts meanwhile is asked again for it.
    auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(current(), QStringLiteral("wubaxiami"));
    ask(QStringLiteral("Restart"));
    QTRY_VERIFY_WITH_TIMEOUT(!framework_->isReady(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(framework_->isReady(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(ask(QStringLiteral("State")).toInt() != 0, 5000);
    request.reset();
    if (then == QLatin1String("plain")) {
        request = framework_->switchTo(QString());
        QVERIFY(outcomeOf(*request));
    } else if (then == QLatin1String("deactivated")) {
        framework_->windowDeactivated();
    } else {
        framework_->restoreBeforeExit(exitDeadline());
    }
    QTRY_COMPARE_WITH_TIMEOUT(groupDefault(), QStringLiteral("secondtable"), 5000);
}

// The program ends while Fcitx 5 has already seen another window's input
// context focused, before the window has heard that it lost the keyboard:
// the putting back, which acts on that context, leaves it off.
void TestFcitx5Framework::exitWhileAnotherWindowHasTheKeyboard()
{
    const auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(current(), QStringLiteral("wubaxiami"));
    QLineEdit other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    // Its context turned on (ActiveByDefault), then off by the user.
    QTRY_VERIFY_WITH_TIMEOUT(ask(QStringLiteral("State")).toInt() == 2, 5000);
    ask(QStringLiteral("Deactivate"));
    QCOMPARE(ask(QStringLiteral("State")).toInt(), 1);
    framework_->restoreBeforeExit(exitDeadline());
    QCOMPARE(ask(QStringLiteral("State")).toInt(), 1);
    QCOMPARE(groupDefault(), QStringLiteral("secondtable"));
}

// A program that ended without putting back (a crash, a kill, a display
// that went first) left its debt written down: the next one pays it as soon
// as the window has the keyboard, where 嘸蝦米 is still the default.
void TestFcitx5Framework::debtLeftByAnEndedProgramIsPaid()
{
    QProcess killed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("INKSTAT_FCITX5_KILLED_CHILD"), QStringLiteral("1"));
    killed.setProcessEnvironment(environment);
    killed.setProcessChannelMode(QProcess::ForwardedChannels);
    killed.start(QCoreApplication::applicationFilePath(), {QStringLiteral("switchedThenKilled")});
    QVERIFY(killed.waitForFinished(30000));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    // The window has the keyboard again, shown anew: Qt's plugin makes its
    // context again. 嘸蝦米 is still the default.
    field_ = std::make_unique<QLineEdit>();
    field_->show();
    field_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(field_.get()));
    field_->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(ask(QStringLiteral("State")).toInt() != 0, 5000);
    QCOMPARE(groupDefault(), QStringLiteral("wubaxiami"));
    framework_ = makeFcitx5Framework();
    QTRY_VERIFY_WITH_TIMEOUT(framework_->isReady(), 5000);
    framework_->windowActivated();
    QTRY_COMPARE_WITH_TIMEOUT(groupDefault(), QStringLiteral("secondtable"), 5000);
    QVERIFY(QDir(QDir::homePath() + QStringLiteral("/.local/state/inkstat"))
                .entryList({QStringLiteral("fcitx5-owed-*")}, QDir::Files)
                .isEmpty());
}

// The program of debtLeftByAnEndedProgramIsPaid: switched, then killed.
void TestFcitx5Framework::switchedThenKilled()
{
    if (!qEnvironmentVariableIsSet("INKSTAT_FCITX5_KILLED_CHILD"))
        QSKIP("debtLeftByAnEndedProgramIsPaid runs it");
    const auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(current(), QStringLiteral("wubaxiami"));
    ::raise(SIGKILL);
}

// Fcitx 5 started after the program, as an autostart that comes later: it
// is followed once it takes its name.
void TestFcitx5Framework::startedAfterTheFramework()
{
    const QString home = qEnvironmentVariable("INKSTAT_IME_HOME");
    if (home.isEmpty())
        QSKIP("needs with-ime-session.py --start=later");
    auto framework = makeFcitx5Framework();
    QVERIFY(framework);
    QSignalSpy offer(framework.get(), &InputMethodFramework::offerChanged);
    QVERIFY(!framework->isReady());
    QFile start(home + QStringLiteral("/start"));
    QVERIFY(start.open(QIODevice::WriteOnly));
    start.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/started")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(framework->isReady(), 10000);
    QVERIFY(framework->hasEnabled(Wubaxiami));
    QVERIFY(!offer.isEmpty());
}

// Fcitx 5 answers the first reads of its group with an error (busy as it
// starts): they are asked again, and what it offers becomes known.
void TestFcitx5Framework::failedGroupReadIsAskedAgain()
{
    QDBusConnection fake =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fcitx5"));
    FakeController controller(2);
    QVERIFY(fake.registerVirtualObject(QStringLiteral("/controller"), &controller));
    QVERIFY(fake.registerService(QStringLiteral("org.fcitx.Fcitx5")));
    auto framework = makeFcitx5Framework();
    QVERIFY(framework);
    QTRY_VERIFY_WITH_TIMEOUT(framework->isReady(), 5000);
    QVERIFY(framework->hasEnabled(Wubaxiami));
    framework.reset();
    fake.unregisterService(QStringLiteral("org.fcitx.Fcitx5"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fcitx5"));
}

QTEST_MAIN(TestFcitx5Framework)
#include "tst_fcitx5framework.moc"
