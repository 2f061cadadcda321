#include <QMessageBox>
#include <QWidget>
#include <QtTest>

#include <algorithm>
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
    int handled = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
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

class tst_Application : public QObject {
    Q_OBJECT

private slots:
    void bearsTheIcon();
    void handlerErrorIsShownAndTheLoopGoesOn();
    void failingPaintShowsOneBox();
    void errorsOfOneBatchEachGetABoxInTurn();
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

void tst_Application::failingPaintShowsOneBox()
{
    MessageBoxRecorder recorder;
    BoxNesting nesting;
    Failing after("unused", 0);
    {
        FailingPaint widget;
        widget.resize(200, 150);
        widget.show();
        QTRY_COMPARE(recorder.boxes().size(), 1);
        // Painted again and again, by the box, its closing, and on demand.
        for (int i = 0; i < 5; ++i) {
            widget.repaint();
            QTest::qWait(20);
        }
        QVERIFY(widget.paints > 1);
    }
    QCoreApplication::postEvent(&after, new QEvent(QEvent::User));
    QTRY_COMPARE(after.handled, 1);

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
    QTest::qWait(50);

    QCOMPARE(recorder.boxes().size(), 2);
    QCOMPARE(recorder.boxes().at(0).text, "First.");
    QCOMPARE(recorder.boxes().at(1).text, "Second.");
    QCOMPARE(nesting.deepest, 1);
}

void tst_Application::aRepeatedErrorIsShownAgainAfterTheUsersInput()
{
    Failing receiver("Thrown again", -1);
    QWidget input;
    input.show();
    MessageBoxRecorder recorder;

    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(recorder.boxes().size(), 1);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTest::qWait(50);
    QCOMPARE(recorder.boxes().size(), 1);

    QTest::keyClick(&input, Qt::Key_Space);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(recorder.boxes().size(), 2);
    QCOMPARE(recorder.boxes().at(1).text, "Thrown again.");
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
