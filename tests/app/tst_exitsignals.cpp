// The program's run ended by a signal, as a session's end or `kill` ends
// it: the input-method framework puts back what it changed first, and the
// run then ends by the signal itself.

#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "app/Inkstat_p.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

namespace {

const char RunUntilSignalled[] = "--run-until-signalled";
const char RunAndClose[] = "--run-and-close";
const char RunAndCloseSlowly[] = "--run-and-close-slowly";

// Says when it is asked to put back what the program changed. A slow one
// says so as it begins, and is done only once a line comes on standard
// input, as a framework that answers late at the exit.
class PrintingFramework final : public InputMethodFramework {
public:
    explicit PrintingFramework(bool slow) : slow_(slow) {}

    bool isReady() const override { return false; }
    bool hasEnabled(const QString&) const override { return false; }
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        return std::make_unique<InputMethodSwitch>(name);
    }
    void restoreBeforeExit(QDeadlineTimer) override
    {
        if (slow_) {
            std::puts("restoring");
            std::fflush(stdout);
            char byte = 0;
            while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
            }
        }
        std::puts("restored");
        std::fflush(stdout);
    }

private:
    bool slow_;
};

// Runs until a signal ends it, or closes its window as soon as it runs.
int run(char* programPath, bool close, bool slow = false)
{
    char* argv[] = {programPath, nullptr};
    return runInkstat(1, argv, [close, slow](TForm1& form) {
        new InputMethodSwitcher(&form, std::make_unique<PrintingFramework>(slow));
        QTimer::singleShot(0, &form, [&form, close] {
            std::puts("running");
            std::fflush(stdout);
            if (close)
                form.close();
        });
    });
}

}  // namespace

class tst_ExitSignals : public QObject {
    Q_OBJECT

private slots:
    void aSignalEndsTheRunAfterThePutBack_data();
    void aSignalEndsTheRunAfterThePutBack();
    void aSignalIgnoredAtStartStaysIgnored();
    void closingTheWindowPutsBackToo();
    void aSignalDuringThePutBackAtTheExit_data();
    void aSignalDuringThePutBackAtTheExit();
};

void tst_ExitSignals::aSignalEndsTheRunAfterThePutBack_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void tst_ExitSignals::aSignalEndsTheRunAfterThePutBack()
{
    QFETCH(int, signal);
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {RunUntilSignalled});
    QVERIFY(run.waitForReadyRead(20000));
    QCOMPARE(run.readLine(), QByteArray("running\n"));

    QCOMPARE(::kill(static_cast<pid_t>(run.processId()), signal), 0);
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.readAllStandardOutput(), QByteArray("restored\n"));
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);
    QCOMPARE(run.exitCode(), signal);
}

// As under nohup: SIGHUP, ignored by whoever started the program, does not
// end it; SIGTERM still does.
void tst_ExitSignals::aSignalIgnoredAtStartStaysIgnored()
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    run.start(QCoreApplication::applicationFilePath(), {RunUntilSignalled});
    QVERIFY(run.waitForReadyRead(20000));
    QCOMPARE(run.readLine(), QByteArray("running\n"));

    QCOMPARE(::kill(static_cast<pid_t>(run.processId()), SIGHUP), 0);
    QVERIFY(!run.waitForFinished(300));
    QCOMPARE(::kill(static_cast<pid_t>(run.processId()), SIGTERM), 0);
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.readAllStandardOutput(), QByteArray("restored\n"));
    QCOMPARE(run.exitCode(), SIGTERM);
}

void tst_ExitSignals::closingTheWindowPutsBackToo()
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {RunAndClose});
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.readAllStandardOutput(), QByteArray("running\nrestored\n"));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
}

// The window is closed, and a signal comes while the framework is still
// putting back: the run ends by it once the put-back is done. A second
// signal ends it at once. It is another signal, since two of one kind sent
// before the first is handled would arrive as one; which of the two is
// handled first is the kernel's choice.
void tst_ExitSignals::aSignalDuringThePutBackAtTheExit_data()
{
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << QByteArray("running\nrestoring\nrestored\n");
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << QByteArray("running\nrestoring\nrestored\n");
    QTest::newRow("a second signal") << QList<int>{SIGTERM, SIGINT}
                                     << QByteArray("running\nrestoring\n");
}

void tst_ExitSignals::aSignalDuringThePutBackAtTheExit()
{
    QFETCH(QList<int>, sent);
    QFETCH(QByteArray, output);
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {RunAndCloseSlowly});
    QByteArray said;
    while (!said.endsWith("restoring\n") && run.waitForReadyRead(20000))
        said += run.readAllStandardOutput();
    QCOMPARE(said, QByteArray("running\nrestoring\n"));

    for (const int signal : sent)
        QCOMPARE(::kill(static_cast<pid_t>(run.processId()), signal), 0);
    if (sent.size() == 1)
        run.write("\n");
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(said + run.readAllStandardOutput(), output);
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);
    QVERIFY2(sent.contains(run.exitCode()), qPrintable(QString::number(run.exitCode())));
}

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], RunUntilSignalled) == 0)
        return run(argv[0], false);
    if (argc == 2 && std::strcmp(argv[1], RunAndClose) == 0)
        return run(argv[0], true);
    if (argc == 2 && std::strcmp(argv[1], RunAndCloseSlowly) == 0)
        return run(argv[0], true, true);
    QCoreApplication application(argc, argv);
    tst_ExitSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exitsignals.moc"
