// The tests' private bus (tests/support/PrivateBus.h) and their temporary
// folders (TestFolder.h): what they leave in the temporary folder, here one
// of the test's own (TMPDIR), where a test ends, where its bus is killed, and
// where the test itself is killed.

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "Emulated.h"
#include "PrivateBus.h"
#include "TestFolder.h"

namespace {

// Set in the child that the test kills: it starts a bus, says the daemon's
// id and its folder, and waits to be killed.
const char* const ChildVariable = "INKSTAT_PRIVATE_BUS_CHILD";

// Not once it has ended, even before its parent has reaped it.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // pid (name) state ...
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

bool backdate(const QString& path, int seconds)
{
    const timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

}  // namespace

class TestPrivateBus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void leavesNothing_data();
    void leavesNothing();
    void killedTestLeavesNoDaemon();
    void leftOverFoldersRemoved();

private:
    // The real temporary folder's, made before TMPDIR is changed.
    std::unique_ptr<TestFolder> temporary_;
};

void TestPrivateBus::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("no dbus-daemon to start a private bus with");
    temporary_ = std::make_unique<TestFolder>(QStringLiteral("privatebus"));
    QVERIFY(temporary_->isValid());
    qputenv("TMPDIR", QFile::encodeName(temporary_->path()));
}

void TestPrivateBus::cleanup()
{
    for (const QString& entry : entries(temporary_->path()))
        QDir(temporary_->filePath(entry)).removeRecursively();
}

void TestPrivateBus::leavesNothing_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("bus ended with the test") << false;
    // As the IBus model's fake daemon crashes.
    QTest::newRow("bus killed first") << true;
}

void TestPrivateBus::leavesNothing()
{
    QFETCH(bool, killed);
    qint64 pid = 0;
    {
        PrivateBus bus;
        const bool started = bus.start();
        if (!started && inkstat::test::RunsEmulated)
            QSKIP(inkstat::test::EmulatedStartSkip);
        QVERIFY(started);
        pid = bus.processId();
        QVERIFY(bus.address().startsWith(QStringLiteral("unix:path=") + temporary_->path()));
        {
            QDBusConnection connection =
                QDBusConnection::connectToBus(bus.address(), QStringLiteral("client"));
            QVERIFY(connection.isConnected());
            // Nothing is activated: the machine's Fcitx 5 is not started.
            const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                QStringLiteral("org.fcitx.Fcitx.Controller1"), QStringLiteral("State")));
            QCOMPARE(reply.errorName(), QDBusError::errorString(QDBusError::ServiceUnknown));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (killed)
            bus.kill();
    }
    QVERIFY(!running(pid));
    QCOMPARE(entries(temporary_->path()), QStringList());
}

// Killed as CTest kills a test past its timeout: the daemon goes with it,
// and of its folder only the configuration is left, for the next folder
// made to remove.
void TestPrivateBus::killedTestLeavesNoDaemon()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    const bool started = child.waitForStarted();
    if (!started && inkstat::test::RunsEmulated)
        QSKIP(inkstat::test::EmulatedStartSkip);
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 20000);
    const QStringList said =
        QString::fromLocal8Bit(child.readLine().trimmed()).split(QLatin1Char(' '));
    QCOMPARE(said.size(), 2);
    const qint64 daemon = said[0].toLongLong();
    const QString folder = said[1];
    QVERIFY(running(daemon));
    child.kill();
    QVERIFY(child.waitForFinished());
    QTRY_VERIFY(!running(daemon));
    QCOMPARE(entries(folder), QStringList{QStringLiteral("bus.conf")});
}

void TestPrivateBus::leftOverFoldersRemoved()
{
    const QString leftOver = temporary_->filePath(QStringLiteral("inkstat-test-bus-left"));
    const QString young = temporary_->filePath(QStringLiteral("inkstat-test-bus-young"));
    const QString other = temporary_->filePath(QStringLiteral("inkstat-other-left"));
    // A link of that name to a folder that is not a test's.
    const QString link = temporary_->filePath(QStringLiteral("inkstat-test-bus-link"));
    for (const QString& path : {leftOver, young, other})
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    QVERIFY(QFile::link(other, link));
    QVERIFY(backdate(leftOver, 61));
    QVERIFY(backdate(other, 3600));
    TestFolder live(QStringLiteral("live"));
    QVERIFY(live.isValid());
    QVERIFY(backdate(live.path(), 3600));

    const TestFolder next(QStringLiteral("next"));
    QVERIFY(next.isValid());
    QVERIFY(!QFileInfo::exists(leftOver));
    QVERIFY(QFileInfo::exists(young));
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/inside")));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(live.path()));
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        PrivateBus bus;
        if (!bus.start())
            return 1;
        // unix:path=FOLDER/dbus-...,guid=...
        const QString socket =
            bus.address().section(QLatin1Char(','), 0, 0).section(QLatin1Char('='), 1);
        const QString folder = QFileInfo(socket).path();
        std::printf("%lld %s\n", bus.processId(), qPrintable(folder));
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    QCoreApplication application(argc, argv);
    TestPrivateBus test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_privatebus.moc"
