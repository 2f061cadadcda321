#include <QtTest>

#include "MessageBoxRecorder.h"
#include "analysis/Analysis.h"
#include "app/Application.h"

namespace {

// Raises from its event handler for the first event it gets, then counts
// the events that follow.
class FailingOnce : public QObject {
public:
    int handled = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (!failed_) {
            failed_ = true;
            throw inkstat::Exception("Thrown by a handler");
        }
        ++handled;
        return true;
    }

private:
    bool failed_ = false;
};

}  // namespace

class tst_Application : public QObject {
    Q_OBJECT

private slots:
    void bearsTheIcon();
    void handlerErrorIsShownAndTheLoopGoesOn();
};

void tst_Application::bearsTheIcon()
{
    QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)));
}

void tst_Application::handlerErrorIsShownAndTheLoopGoesOn()
{
    FailingOnce receiver;
    MessageBoxRecorder recorder;

    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(receiver.handled, 1);

    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(recorder.boxes().front().title, "tst_application");
    QCOMPARE(recorder.boxes().front().text, "Thrown by a handler.");
    QCOMPARE(recorder.boxes().front().icon, QMessageBox::Critical);
}

// The application object under test stands in for the one QTEST_MAIN makes.
int main(int argc, char* argv[])
{
    Application application(argc, argv);
    tst_Application test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
