#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "ui/Unit1.h"

namespace {

const char RunAndClose[] = "--run-and-close";

// The program's run, with one step added: once the window is exposed, it is
// closed the way the window system closes it, through its QWindow, as the
// close button of its frame would.
int runAndClose(char* programPath)
{
    int argc = 1;
    char* argv[] = {programPath, nullptr};
    Application application(argc, argv);
    TForm1 form;
    Form1 = &form;
    form.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&form, &poll] {
        if (!form.windowHandle() || !form.windowHandle()->isExposed())
            return;
        poll.stop();
        std::puts("exposed");
        std::fflush(stdout);
        form.windowHandle()->close();
    });
    poll.start(10);
    const int status = application.exec();
    Form1 = nullptr;
    return status;
}

}  // namespace

// Closing the window ends the event loop, and so the program, with status 0,
// on every window system. On Wayland no other client can close a window, and
// the end of a run is seen only from outside: the run goes on in a child
// process of the test.
class tst_Closing : public QObject {
    Q_OBJECT

private slots:
    void closingTheWindowEndsTheRunWithStatusZero();
};

void tst_Closing::closingTheWindowEndsTheRunWithStatusZero()
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {RunAndClose});

    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.readAllStandardOutput(), QByteArray("exposed\n"));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
}

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], RunAndClose) == 0)
        return runAndClose(argv[0]);
    QApplication application(argc, argv);
    tst_Closing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closing.moc"
