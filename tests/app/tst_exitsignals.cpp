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

#include "app/Inkstat_p.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

namespace {

const char RunUntilSignalled[] = "--run-until-signalled";
const char RunAndClose[] = "--run-and-close";

// Says when it is asked to put back what the program changed.
class PrintingFramework final : public InputMethodFramework {
public:
    bool isReady() const override { return false; }
    bool hasEnabled(const QString&) const override { return false; }
    bool actsOnFocusedContext() const override { return false; }
    void switchTo(const QString&, const StillWanted&) override {}
    void switchToPlainLayout(const StillWanted&) override {}
    bool isSwitchedTo(const QString&, const QString&) const override { return false; }
    void restoreBeforeExit() override
    {
        std::puts("restored");
        std::fflush(stdout);
    }
};

// Runs until a signal ends it, or closes its window as soon as it runs.
int run(char* programPath, bool close)
{
    char* argv[] = {programPath, nullptr};
    return runInkstat(1, argv, [close](TForm1& form) {
        new InputMethodSwitcher(&form, std::make_unique<PrintingFramework>());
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

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], RunUntilSignalled) == 0)
        return run(argv[0], false);
    if (argc == 2 && std::strcmp(argv[1], RunAndClose) == 0)
        return run(argv[0], true);
    QCoreApplication application(argc, argv);
    tst_ExitSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exitsignals.moc"
