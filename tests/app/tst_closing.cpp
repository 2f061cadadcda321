#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "analysis/Analysis.h"
#include "app/Inkstat_p.h"
#include "ui/Unit1.h"

namespace {

const char RunAndClose[] = "--run-and-close";
const char RunAndFail[] = "--run-and-fail";
const char RunAndFailOddly[] = "--run-and-fail-oddly";

// Prints each message box that comes up, and dismisses it with OK, as a user
// would.
class BoxPrinter : public QObject {
public:
    explicit BoxPrinter(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            std::printf("box \"%s\": \"%s\"\n", qPrintable(box->windowTitle()),
                        qPrintable(box->text()));
            std::fflush(stdout);
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
        return false;
    }
};

// Once the window is exposed, it is closed the way the window system closes
// it, through its QWindow, as the close button of its frame would.
void closeOnceExposed(TForm1& form)
{
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, poll] {
        if (!form.windowHandle() || !form.windowHandle()->isExposed())
            return;
        poll->stop();
        std::puts("exposed");
        std::fflush(stdout);
        form.windowHandle()->close();
    });
    poll->start(10);
}

// The program's own run, as its entry makes it, with a step added.
int run(char* programPath, const char* step)
{
    char* argv[] = {programPath, nullptr};
    return runInkstat(1, argv, [step](TForm1& form) {
        new BoxPrinter(qApp);
        if (std::strcmp(step, RunAndClose) == 0)
            closeOnceExposed(form);
        else if (std::strcmp(step, RunAndFail) == 0)
            throw inkstat::Exception("The window could not be set up");
        else
            throw std::logic_error("not one of the program's errors");
    });
}

// Waits for the run to end; one that does not is stopped, and what it printed
// so far tells how far it came.
bool finishes(QProcess& run)
{
    if (run.waitForFinished(20000))
        return true;
    run.kill();
    run.waitForFinished();
    qWarning("the run did not end in 20 s; it printed: \"%s\"",
             run.readAllStandardOutput().constData());
    return false;
}

}  // namespace

// The end of the program's run, on every window system. On Wayland no other
// client can close a window, and the end of a run is seen only from outside:
// the run goes on in a child process of the test.
class tst_Closing : public QObject {
    Q_OBJECT

private slots:
    void closingTheWindowEndsTheRunWithStatusZero();
    void anErrorThatEscapesTheStartIsShownAndEndsTheRunWithStatusOne_data();
    void anErrorThatEscapesTheStartIsShownAndEndsTheRunWithStatusOne();
};

void tst_Closing::closingTheWindowEndsTheRunWithStatusZero()
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {RunAndClose});

    QVERIFY(finishes(run));
    QCOMPARE(run.readAllStandardOutput(), QByteArray("exposed\n"));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
}

void tst_Closing::anErrorThatEscapesTheStartIsShownAndEndsTheRunWithStatusOne_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("an Exception shows its message")
        << RunAndFail << QByteArray("box \"tst_closing\": \"The window could not be set up.\"\n");
    QTest::newRow("any other error shows an empty text")
        << RunAndFailOddly << QByteArray("box \"tst_closing\": \"\"\n");
}

void tst_Closing::anErrorThatEscapesTheStartIsShownAndEndsTheRunWithStatusOne()
{
    QFETCH(QString, step);
    QFETCH(QByteArray, box);
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {step});

    QVERIFY(finishes(run));
    QCOMPARE(run.readAllStandardOutput(), box);
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 1);
}

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strncmp(argv[1], "--run-and-", 10) == 0)
        return run(argv[0], argv[1]);
    QApplication application(argc, argv);
    tst_Closing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closing.moc"
