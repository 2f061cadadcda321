// How long the program's end takes with a framework that has stopped
// answering: the run switches Edit1 to 嘸蝦米 through the program's own
// Fcitx 5 layer, on a private bus where this test's fake of Fcitx 5's
// controller answers; then the fake stalls, or goes on answering, and the
// run is ended as a user or a session ends it. What the program changed goes
// back on its way out. The window loses the keyboard as it closes, and the
// put-back then is sent without a wait; at the end every call that the layer
// waits for shares one deadline (ExitDeadline, half a second), however many
// it makes: since a restart of Fcitx 5 it asks what Fcitx 5 shows first. The
// test allows the deadline and a second and a half more from the request to
// the end of the process, for a loaded machine; a wait for each call in turn,
// or QtDBus's own 25 seconds, fails it.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "PrivateBus.h"
#include "TestFolder.h"
#include "app/Inkstat_p.h"
#include "inputmethod/Fcitx5Types.h"
#include "inputmethod/FrameworkChoice.h"
#include "inputmethod/InputMethodFramework.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

namespace {

const char RunWithFcitx5[] = "--run-with-fcitx5";
const QString Fcitx5Service = QStringLiteral("org.fcitx.Fcitx5");
const QString Keyboard = QStringLiteral("keyboard-us");
const QString Boshiamy = QStringLiteral("boshiamy");
const QString Chewing = QStringLiteral("chewing");
constexpr qint64 BoundMs =
    std::chrono::milliseconds(ExitDeadline).count() + 1500;

// The run with the program's Fcitx 5 layer on its window, Edit1 focused; a
// line on standard input closes the window.
int run(char* programPath)
{
    char* argv[] = {programPath, nullptr};
    return runInkstat(1, argv, [](TForm1& form) {
        new InputMethodSwitcher(&form, makeFramework({FrameworkKind::Fcitx5}));
        form.activateWindow();
        form.Edit1->setFocus();
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &form);
        QObject::connect(input, &QSocketNotifier::activated, &form, [&form, input] {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) == 1 && byte == '\n') {
                input->setEnabled(false);
                form.close();
            }
        });
    });
}

// Fcitx 5's controller as far as the layer asks it, with one group of the
// plain layout, the user's chewing and 嘸蝦米. As in Fcitx 5, Activate turns
// the group's default on, and a switch to an input method makes it the
// default. Stalled, it takes every call and answers none.
class FakeController final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString method = message.member();
        calls << method + (message.arguments().isEmpty()
                               ? QString()
                               : QLatin1Char(' ') + message.arguments().value(0).toString());
        if (message.member() == stallAt)
            stalled = true;
        if (stalled)
            return true;
        QVariantList out;
        if (method == QLatin1String("CurrentInputMethodGroup")) {
            out << QStringLiteral("Default");
        } else if (method == QLatin1String("InputMethodGroupInfo")) {
            out << QStringLiteral("us")
                << QVariant::fromValue(
                       Fcitx5GroupItemList{{Keyboard, {}}, {Chewing, {}}, {Boshiamy, {}}});
        } else if (method == QLatin1String("AvailableInputMethods")) {
            Fcitx5InputMethodEntryList entries;
            for (const auto& [unique, shown] : {std::pair{Keyboard, QStringLiteral("English (US)")},
                                                std::pair{Chewing, QStringLiteral("Chewing")},
                                                std::pair{Boshiamy, QStringLiteral("嘸蝦米")}}) {
                Fcitx5InputMethodEntry entry;
                entry.uniqueName = unique;
                entry.name = shown;
                entries << entry;
            }
            out << QVariant::fromValue(entries);
        } else if (method == QLatin1String("CurrentInputMethod")) {
            out << current;
        } else if (method == QLatin1String("State")) {
            out << (current == Keyboard ? 1 : 2);
        } else if (method == QLatin1String("SetCurrentIM")) {
            current = message.arguments().value(0).toString();
            if (current != Keyboard)
                defaultInputMethod = current;
        } else if (method == QLatin1String("Activate")) {
            current = defaultInputMethod;
        } else if (method == QLatin1String("Deactivate")) {
            current = Keyboard;
        }
        connection.send(message.createReply(out));
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    QStringList calls;
    QString current = Keyboard;
    QString defaultInputMethod = Chewing;
    bool stalled = false;
    // Stalls from the first call of this name on.
    QString stallAt;
};

}  // namespace

class tst_ExitTiming : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theEndWaitsABoundedTime_data();
    void theEndWaitsABoundedTime();

private:
    PrivateBus bus_;
    QString address_;
    // What each stalled end leaves written down of its switches, apart from
    // another test's, which would take it for its own to repair.
    TestFolder state_{QStringLiteral("exittiming")};
};

void tst_ExitTiming::initTestCase()
{
    registerFcitx5Types();
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("no dbus-daemon to start a private bus with");
    QVERIFY(bus_.start());
    address_ = bus_.address();
}

void tst_ExitTiming::theEndWaitsABoundedTime_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("window closed, Fcitx 5 answering") << false << false << false;
    QTest::newRow("window closed, Fcitx 5 stalled") << true << false << false;
    QTest::newRow("SIGTERM, Fcitx 5 answering") << false << false << true;
    QTest::newRow("SIGTERM, Fcitx 5 stalled") << true << false << true;
    // Since a restart the layer asks what Fcitx 5 shows before it puts the
    // default back, and waits for those answers at the end.
    QTest::newRow("window closed, Fcitx 5 restarted and stalled") << true << true << false;
    QTest::newRow("window closed, Fcitx 5 restarted and answering") << false << true << false;
}

void tst_ExitTiming::theEndWaitsABoundedTime()
{
    QFETCH(bool, stalled);
    QFETCH(bool, restarted);
    QFETCH(bool, bySignal);
    const QString name = QStringLiteral("fake-fcitx5-%1").arg(QTest::currentDataTag());
    FakeController controller;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
        QVERIFY(connection.isConnected());
        QVERIFY(connection.registerVirtualObject(QStringLiteral("/controller"), &controller));
        QVERIFY(connection.registerService(Fcitx5Service));
    }
    const QString restartedName = name + QStringLiteral("-restarted");
    const auto closeBus = qScopeGuard([&name, &restartedName] {
        QDBusConnection::disconnectFromBus(name);
        QDBusConnection::disconnectFromBus(restartedName);
    });

    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state_.filePath(QStringLiteral("state")));
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(), {RunWithFcitx5});
    QVERIFY(run.waitForStarted());
    // The layer waits for the window's input context first, a second at
    // most where the platform reports none.
    QVERIFY2(QTest::qWaitFor([&controller] { return controller.current == Boshiamy; }, 20000),
             qPrintable(controller.calls.join(QStringLiteral(", "))));
    if (restarted) {
        // Another Fcitx 5 takes the name, as after `fcitx5 -r`; it stalls
        // as the switch that the window asks of it begins.
        QDBusConnection::connectToBus(address_, name).unregisterService(Fcitx5Service);
        const int before = controller.calls.size();
        if (stalled)
            controller.stallAt = QStringLiteral("Activate");
        QDBusConnection again = QDBusConnection::connectToBus(address_, restartedName);
        QVERIFY(again.registerVirtualObject(QStringLiteral("/controller"), &controller));
        QVERIFY(again.registerService(Fcitx5Service));
        // Stalled at Activate, or answering until the switch has read
        // what Activate showed.
        const auto switchedAgain = [&controller, before, stalled] {
            const QStringList since = controller.calls.mid(before);
            const qsizetype activate = since.indexOf(QStringLiteral("Activate"));
            return activate >= 0 &&
                   (stalled || since.indexOf(QStringLiteral("CurrentInputMethod"), activate) > 0);
        };
        QVERIFY2(QTest::qWaitFor(switchedAgain, 20000),
                 qPrintable(controller.calls.join(QStringLiteral(", "))));
    } else {
        controller.stalled = stalled;
    }

    QElapsedTimer took;
    took.start();
    if (bySignal)
        QCOMPARE(::kill(static_cast<pid_t>(run.processId()), SIGTERM), 0);
    else
        run.write("\n");
    QVERIFY(QTest::qWaitFor([&run] { return run.state() == QProcess::NotRunning; }, 20000));
    const qint64 ms = took.elapsed();
    qInfo("the end took %lld ms", ms);
    QVERIFY2(ms < BoundMs, qPrintable(QStringLiteral("the end took %1 ms").arg(ms)));
    // The put-back reached the framework either way.
    // What reached the framework before the process ended. Since a restart
    // the default goes back only once Fcitx 5 has shown that it is still
    // the window's: a stalled one keeps it.
    QCoreApplication::processEvents();
    if (restarted && stalled)
        return;
    QVERIFY2(controller.calls.contains(QStringLiteral("SetCurrentIM ") + Chewing),
             qPrintable(controller.calls.join(QStringLiteral(", "))));
    if (!stalled)
        QCOMPARE(controller.defaultInputMethod, Chewing);
}

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], RunWithFcitx5) == 0)
        return run(argv[0]);
    QCoreApplication application(argc, argv);
    tst_ExitTiming test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exittiming.moc"
