/*
 * Checks the title, the text and the message box with which errors are shown, by tables of inputs
 * and expected results. Qt Test calls each _data slot first, then the slot it is named after once
 * for each row. The slots share their names with the free functions under test, so the calls need
 * the leading ::. The rows for showException hold functions that throw; the slot catches what they
 * throw and hands it on as a std::exception_ptr.
 */
#include <QtTest>

#include <functional>
#include <stdexcept>

#include "MessageBoxRecorder.h"
#include "analysis/Analysis.h"
#include "errordisplay/ErrorDisplay.h"

using Thrower = std::function<void()>;
Q_DECLARE_METATYPE(Thrower)

class tst_ErrorDisplay : public QObject {
    Q_OBJECT

private slots:
    void applicationTitle_data();
    void applicationTitle();
    void errorText_data();
    void errorText();
    void showException_data();
    void showException();
};

void tst_ErrorDisplay::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("ours") << "/usr/bin/inkstat" << "inkstat";
    QTest::newRow("cut at the first full stop") << "SAMPLES.V2.EXE" << "Samples";
    // The folder has a full stop too: a cut made before the folder is dropped would leave
    // "/opt/Tools".
    QTest::newRow("folder dropped") << "/opt/Tools.d/SAMPLES.V2.EXE" << "Samples";
    // The first character stays as it is and the rest become small letters; nothing is
    // capitalised.
    QTest::newRow("first character kept") << "/bin/tST_Run" << "tst_run";
    QTest::newRow("letters beyond ASCII") << "/bin/ÄRGER.EXE" << "Ärger";
    QTest::newRow("name begins with a full stop") << "/bin/.hidden" << "";
    // clang-format on
}

void tst_ErrorDisplay::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(::applicationTitle(path), title);
}

// The last character decides, and the rows fit one comparison by character code: those above the
// full stop (46), such as the slash (47), get one added; the minus (45) and the exclamation mark
// (33) do not.
void tst_ErrorDisplay::errorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("ends in a letter") << "Invalid floating point operation"
                                      << "Invalid floating point operation.";
    QTest::newRow("ends in a digit") << "Row 7" << "Row 7.";
    QTest::newRow("ends in a full stop") << "Done." << "Done.";
    QTest::newRow("ends in a slash, just after it") << "a/b" << "a/b.";
    QTest::newRow("ends in a minus, just before it") << "a-" << "a-";
    QTest::newRow("ends in an exclamation mark") << "Stop!" << "Stop!";
    QTest::newRow("ends beyond ASCII") << "Fehler ü" << "Fehler ü.";
    QTest::newRow("empty") << "" << "";
    // clang-format on
}

void tst_ErrorDisplay::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(::errorText(message), text);
}

void tst_ErrorDisplay::showException_data()
{
    QTest::addColumn<Thrower>("raise");
    QTest::addColumn<QString>("text");
    QTest::newRow("Exception") << Thrower([] { throw inkstat::Exception("Disk full"); }) << "Disk full.";
    QTest::newRow("EInvalidOp") << Thrower([] { throw inkstat::EInvalidOp(); })
                                << "Invalid floating point operation.";
    QTest::newRow("empty message") << Thrower([] { throw inkstat::Exception(""); }) << "";
    // The last character is ">" (62), above the full stop, so one is added after the markup.
    QTest::newRow("markup shown as written")
        << Thrower([] { throw inkstat::Exception("<b>2 < 3</b>"); }) << "<b>2 < 3</b>.";
    QTest::newRow("other std::exception")
        << Thrower([] { throw std::runtime_error("not ours"); }) << "";
    QTest::newRow("not an exception class") << Thrower([] { throw 42; }) << "";
    QTest::newRow("empty pointer") << Thrower() << "";
}

void tst_ErrorDisplay::showException()
{
    QFETCH(Thrower, raise);
    QFETCH(QString, text);
    MessageBoxRecorder recorder;

    std::exception_ptr error;
    // Calling an empty std::function would throw std::bad_function_call; left uncalled, it leaves
    // error null, which is the case that row tests.
    if (raise) {
        try {
            raise();
        } catch (...) {
            // The pointer keeps the exception alive after this handler ends.
            error = std::current_exception();
        }
    }
    ::showException(error);

    QCOMPARE(recorder.boxes().size(), 1);
    const MessageBoxRecorder::Box& box = recorder.boxes().front();
    QCOMPARE(box.title, "tst_errordisplay");
    QCOMPARE(box.text, text);
    QCOMPARE(box.textFormat, Qt::PlainText);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::Ok);
    QVERIFY(box.modal);
}

QTEST_MAIN(tst_ErrorDisplay)
#include "tst_errordisplay.moc"
