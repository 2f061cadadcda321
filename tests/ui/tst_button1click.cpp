/*
 * Presses the window's Button1 by mouse, by click() and by key, and compares the texts of its
 * eleven fields with those expected. fieldTexts reads the fields in the order in which
 * BuiltInTexts and the rows of the failing runs list them. Each test builds its own TForm1, so no
 * text or picture carries over to the next. Failures are provoked by swapping pictures, and a
 * recorder catches the message box.
 */
#include <QLineEdit>
#include <QLocale>
#include <QStringList>
#include <QtTest>

#include <array>

#include "KeyboardFocus.h"
#include "MessageBoxRecorder.h"
#include "WaylandFrames.h"
#include "ui/Unit1.h"

namespace {

// Edit1..Edit11 after a run over the built-in samples.
// clang-format off
const QStringList BuiltInTexts{"6720", "5630", "5823", "6020", "5422", "5902",
                               "5919.5", "406.578308105469", "5", "5759.39990234375",
                               "211.128005981445"};
// clang-format on

// What a field held before the run, to see which fields a run left alone.
const QString Before = QStringLiteral("before");

QStringList fieldTexts(const TForm1& form)
{
    QStringList texts;
    for (const QLineEdit* edit :
         {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5, form.Edit6, form.Edit7,
          form.Edit8, form.Edit9, form.Edit10, form.Edit11})
        texts << edit->text();
    return texts;
}

// Image1 is at index 0, so picture number n of a table row is boxes[n - 1].
std::array<PictureBox*, 6> pictureBoxes(TForm1& form)
{
    return {form.Image1, form.Image2, form.Image3, form.Image4, form.Image5, form.Image6};
}

}  // namespace

class tst_Button1Click : public QObject {
    Q_OBJECT

private slots:
    void fieldsAreEmptyBeforeTheFirstClick();
    void eachClickWritesTheElevenTexts();
    void typedTextIsOverwritten();
    void keyOnTheFocusedButtonRuns_data();
    void keyOnTheFocusedButtonRuns();
    void failedRunIsShownAndTheWindowStaysUsable_data();
    void failedRunIsShownAndTheWindowStaysUsable();
    void decimalPointOfTheUserLocale();
};

void tst_Button1Click::fieldsAreEmptyBeforeTheFirstClick()
{
    TForm1 form;
    QCOMPARE(fieldTexts(form), QStringList(11, QString()));
}

void tst_Button1Click::eachClickWritesTheElevenTexts()
{
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(fieldTexts(form), BuiltInTexts);

    // The same texts must come again: nothing of the first run may be added to the second.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(fieldTexts(form), BuiltInTexts);
}

void tst_Button1Click::typedTextIsOverwritten()
{
    TForm1 form;
    form.Button1->click();
    QTest::keyClicks(form.Edit1, "12");
    QTest::keyClicks(form.Edit9, "typed");
    // Typing goes on after the run's "6720", which gives "672012". Without this check the last
    // comparison would pass even if no key had reached the field.
    QCOMPARE(form.Edit1->text(), "672012");

    form.Button1->click();

    QCOMPARE(fieldTexts(form), BuiltInTexts);
}

void tst_Button1Click::keyOnTheFocusedButtonRuns_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("space") << Qt::Key_Space;
    QTest::newRow("return") << Qt::Key_Return;
    QTest::newRow("keypad enter") << Qt::Key_Enter;
}

void tst_Button1Click::keyOnTheFocusedButtonRuns()
{
    QFETCH(Qt::Key, key);
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // keyClick sends the key to Button1 whether or not it has the focus, so this line alone shows
    // that the window opens with the focus there.
    QCOMPARE(QApplication::focusWidget(), form.Button1);

    QTest::keyClick(form.Button1, key);

    QCOMPARE(fieldTexts(form), BuiltInTexts);
}

// "replaced" numbers the pictures from 1. "fields" shows how far the run came: texts written
// before the failure stay, and the other fields still hold Before.
void tst_Button1Click::failedRunIsShownAndTheWindowStaysUsable_data()
{
    QTest::addColumn<QList<int>>("replaced");
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("fields");

    // With sample1 in all six boxes each total is 6720: Edit7 is 6720 as well, Edit8 is 0, and the
    // run fails after writing Edit9.
    const QImage sample1(":/samples/sample1.bmp");
    QTest::newRow("six equal totals")
        << QList<int>{2, 3, 4, 5, 6} << sample1 << "Invalid floating point operation."
        << QStringList{"6720", "6720", "6720", "6720", "6720", "6720",
                       "6720", "0",    "0",    Before, Before};

    // The copy has rows 0 to 254 only. It replaces picture 3, so two totals are already written
    // when the run fails.
    QTest::newRow("picture with fewer rows")
        << QList<int>{3} << sample1.copy(0, 0, 256, 255) << "Scan line index out of range."
        << QStringList{"6720", "5630", Before, Before, Before, Before,
                       Before, Before, Before, Before, Before};

    // 255 pixels of 3 bytes make 765, and 256 make 768. The message counts bytes without padding:
    // rounded up to a multiple of four, 765 would be 768 too.
    QTest::newRow("narrow picture")
        << QList<int>{4} << sample1.copy(0, 0, 255, 256)
        << "Row 0 of the sample holds 765 bytes, fewer than the 768 of 256 pixels."
        << QStringList{"6720", "5630", "5823", Before, Before, Before,
                       Before, Before, Before, Before, Before};
}

void tst_Button1Click::failedRunIsShownAndTheWindowStaysUsable()
{
    QFETCH(QList<int>, replaced);
    QFETCH(QImage, picture);
    QFETCH(QString, message);
    QFETCH(QStringList, fields);

    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const std::array<PictureBox*, 6> boxes = pictureBoxes(form);
    std::array<QImage, 6> samples;
    for (int k = 0; k < 6; ++k)
        samples[k] = boxes[k]->picture();
    for (QLineEdit* edit : form.clientArea->findChildren<QLineEdit*>())
        edit->setText(Before);
    for (int k : replaced)
        boxes[k - 1]->setPicture(picture);

    MessageBoxRecorder recorder;
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    QCOMPARE(recorder.boxes().size(), 1);
    const MessageBoxRecorder::Box& box = recorder.boxes().front();
    QCOMPARE(box.title, "tst_button1click");
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(fieldTexts(form), fields);
    QVERIFY(form.isVisible());

    for (int k = 0; k < 6; ++k)
        boxes[k]->setPicture(samples[k]);
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    // The recorder still holds the box of the first run, so a size of 1 means that the second run
    // showed none.
    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(fieldTexts(form), BuiltInTexts);
}

void tst_Button1Click::decimalPointOfTheUserLocale()
{
    const QString point = QLocale::system().decimalPoint();
    if (point == ".")
        QSKIP("The user's locale writes a full stop, as the other tests expect.");
    // With a decimal comma Edit7 must read "5919,5" where BuiltInTexts has "5919.5", so this test
    // needs a run under another locale than the tests against BuiltInTexts.
    TForm1 form;

    form.Button1->click();

    QCOMPARE(form.Edit7->text(), "5919" + point + "5");
    QCOMPARE(form.Edit10->text(), "5759" + point + "39990234375");
}

QTEST_MAIN(tst_Button1Click)
#include "tst_button1click.moc"
