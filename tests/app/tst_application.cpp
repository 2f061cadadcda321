#include <QMessageBox>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "MessageBoxRecorder.h"
#include "analysis/Analysis.h"
#include "app/Application.h"

namespace {

// Raises from its event handler for the events it is told to fail, and
// counts those it handles.
class Failing : public QObject {
public:
    explicit Failing(QString message, int failures = 1)
        : message_(std::move(message)), failures_(failures)
    {
    }
    int attempts = 0;
    int handled = 0;
    const QString& message() const { return message_; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++attempts;
        if (failures_ != 0) {
            --failures_;
            throw inkstat::Exception(message_.toStdString());
        }
        ++handled;
        return true;
    }

private:
    QString message_;
    int failures_;
};

// Returns once the events posted before it have been handled, and then the
// calls that their handlers queued in turn, such as the box of an error: the
// events of one thread are handled in the order they were posted.
bool postedEventsHandled()
{
    const auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        qApp,
        [done] {
            QMetaObject::invokeMethod(
                qApp, [done] { *done = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return QTest::qWaitFor([done] { return *done; });
}

// A widget whose every paint fails.
class FailingPaint : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        throw std::runtime_error("paint failed");
    }
};

// The largest number of message boxes that were up at once.
class BoxNesting : public QObject {
public:
    BoxNesting() { qApp->installEventFilter(this); }
    int deepest = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (qobject_cast<QMessageBox*>(watched) && event->type() == QEvent::Show) {
            int up = 0;
            for (const QWidget* w : QApplication::topLevelWidgets())
                up += qobject_cast<const QMessageBox*>(w) && w->isVisible();
            deepest = std::max(deepest, up);
        }
        return false;
    }
};

}  // namespace

Q_DECLARE_METATYPE(MessageBoxRecorder::Dismissal)

class tst_Application : public QObject {
    Q_OBJECT

private slots:
    void bearsTheIcon();
    void handlerErrorIsShownAndTheLoopGoesOn();
    void theFailedDispatchReturnsBeforeItsBox();
    void failingPaintShowsOneBox();
    void errorsOfOneBatchEachGetABoxInTurn();
    void aRepeatedErrorIsShownAgainAfterTheUsersInput_data();
    void aRepeatedErrorIsShownAgainAfterTheUsersInput();
};

void tst_Application::bearsTheIcon()
{
    QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)));
}

void tst_Application::handlerErrorIsShownAndTheLoopGoesOn()
{
    Failing receiver("Thrown by a handler");
    MessageBoxRecorder recorder;

    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(receiver.handled, 1);
    QTRY_COMPARE(recorder.boxes().size(), 1);

    QCOMPARE(recorder.boxes().front().title, "tst_application");
    QCOMPARE(recorder.boxes().front().text, "Thrown by a handler.");
    QCOMPARE(recorder.boxes().front().icon, QMessageBox::Critical);
}

// The box comes from the event loop, never from inside the dispatch of the
// event whose handler failed: its sender goes on at once.
void tst_Application::theFailedDispatchReturnsBeforeItsBox()
{
    Failing receiver("Thrown by a handler that was sent its event");
    MessageBoxRecorder recorder;
    QEvent event(QEvent::User);

    QCoreApplication::sendEvent(&receiver, &event);
    QCOMPARE(recorder.boxes().size(), 0);
    QVERIFY(postedEventsHandled());
    QCOMPARE(recorder.boxes().size(), 1);
}

void tst_Application::failingPaintShowsOneBox()
{
    MessageBoxRecorder recorder;
    BoxNesting nesting;
    {
        FailingPaint widget;
        widget.resize(200, 150);
        widget.show();
        QTRY_COMPARE(recorder.boxes().size(), 1);
        // Painted again and again, by the box, its closing, and on demand.
        for (int i = 0; i < 5; ++i) {
            widget.repaint();
            QVERIFY(postedEventsHandled());
        }
        QVERIFY(widget.paints > 1);
    }

    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(recorder.boxes().front().text, "");
    QCOMPARE(nesting.deepest, 1);
}

void tst_Application::errorsOfOneBatchEachGetABoxInTurn()
{
    Failing first("First"), second("Second");
    MessageBoxRecorder recorder;
    BoxNesting nesting;

    QCoreApplication::postEvent(&first, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&second, new QEvent(QEvent::User));
    QTRY_COMPARE(recorder.boxes().size(), 2);
    QVERIFY(postedEventsHandled());

    QCOMPARE(recorder.boxes().size(), 2);
    QCOMPARE(recorder.boxes().at(0).text, "First.");
    QCOMPARE(recorder.boxes().at(1).text, "Second.");
    QCOMPARE(nesting.deepest, 1);
}

// However the user dismisses the box, what they press in it is not the input
// that makes a repeat news.
void tst_Application::aRepeatedErrorIsShownAgainAfterTheUsersInput_data()
{
    QTest::addColumn<MessageBoxRecorder::Dismissal>("dismiss");
    QTest::newRow("Return pressed in the box") << MessageBoxRecorder::Dismissal(
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    QTest::newRow("OK clicked with the mouse") << MessageBoxRecorder::Dismissal(
        [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
}

void tst_Application::aRepeatedErrorIsShownAgainAfterTheUsersInput()
{
    QFETCH(MessageBoxRecorder::Dismissal, dismiss);
    // Each row its own error: the last shown is not news to the next.
    Failing receiver(QString("Thrown again, ") + QTest::currentDataTag(), -1);
    QWidget input;
    input.show();
    MessageBoxRecorder recorder(dismiss);

    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(recorder.boxes().size(), 1);
    QCOMPARE(receiver.attempts, 1);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QVERIFY(postedEventsHandled());
    QCOMPARE(receiver.attempts, 2);
    QCOMPARE(recorder.boxes().size(), 1);

    QTest::keyClick(&input, Qt::Key_Space);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(recorder.boxes().size(), 2);
    QCOMPARE(recorder.boxes().at(1).text, receiver.message() + '.');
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
