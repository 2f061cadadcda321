/*
 * Measures a TForm1 window against its stored layout: where the controls sit at three font sizes,
 * the outer frame and its place, sideways scrolling, the Tab order, and whether text shows in the
 * fields. Tests share no state; each makes a fresh form. Those that show it create the
 * WaylandFramesSettled object first, then call show() and wait until the window is exposed, or
 * active where keys are sent, because sizes and focus are not final before that. Two tests are
 * driven by tables, and what the window system settles later is polled for rather than read once.
 */
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

#include "KeyboardFocus.h"
#include "WaylandFrames.h"
#include "ui/Unit1.h"

#if QT_CONFIG(xcb)
#include "X11Frame.h"
#endif

// QtTest finds the tests through the private slots, so a new one runs only once it is declared
// here. A slot whose name ends in _data is not a test itself: it fills the table for the slot of
// the same name without the suffix, which then runs once per row.
class tst_Form1Layout : public QObject {
    Q_OBJECT

private slots:
    void controlSitsAsStoredScaledToTheFont_data();
    void controlSitsAsStoredScaledToTheFont();
    void clientAreaStartsAtTheWindowsCorner();
    void fallbackFontKeepsTheStoredScale();
    void windowHasTheStoredCaptionFrameAndIcon();
    void frameIsTheScaledStoredFrameInDevicePixels();
    void clientAreaScrollsSidewaysUntilWidened();
    void tabGoesThroughButtonAndFieldsInOrder();
    void focusedFieldIsScrolledIntoView_data();
    void focusedFieldIsScrolledIntoView();
    void everyResultShowsWholeInItsField();
};

namespace {

// The point size of DejaVu Sans Condensed, the fallback font, whose line is
// as high as the table's scale column says at 96 dpi; 13 is the line of the
// stored layout's own font, which the window keeps.
int pointSizeForLine(int lineHeight)
{
    // 0 means that the caller leaves the form's font alone. A new line height in the table needs
    // its own case here; otherwise the row runs with the window's own font and stops at the height
    // check.
    switch (lineHeight) {
        case 18:
            return 11;
        case 26:
            return 17;
        default:
            return 0;
    }
}

// The line height is part of the tag because each control has a row for each of three heights. The
// values must follow the order and types of the columns: name, line height, geometry.
void row(const char* name, int lineHeight, int left, int top, int width, int height)
{
    QTest::newRow(qPrintable(QString("%1 at a %2-pixel line").arg(name).arg(lineHeight)))
        << QString(name) << lineHeight << QRect(left, top, width, height);
}

}  // namespace

// Every place and size of the stored layout times the line height over 13,
// rounded to the nearest pixel: at 26 each doubles, and at 18 most are not
// whole (33 x 18 / 13 = 45.69 gives 46, 16 x 18 / 13 = 22.15 gives 22).
void tst_Form1Layout::controlSitsAsStoredScaledToTheFont_data()
{
    // Columns have to exist before the first row is added, and QFETCH looks them up by these names
    // and types.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<QRect>("geometry");
    // At 13 the factor is 1, so the first row of each control holds the stored figures from which
    // the other two are worked out.
    row("Image1", 13, 16, 8, 129, 121);
    row("Image1", 18, 22, 11, 179, 168);
    row("Image1", 26, 32, 16, 258, 242);
    row("Image2", 13, 152, 8, 129, 121);
    row("Image2", 18, 210, 11, 179, 168);
    row("Image2", 26, 304, 16, 258, 242);
    row("Image3", 13, 288, 8, 129, 121);
    // Width and height are rounded by themselves, not taken from rounded edges. Here the edges 288
    // and 417 come to 398.77 and 577.38, rounded 399 and 577, which lie 178 apart; the width 129
    // on its own comes to 178.62 and gives 179.
    row("Image3", 18, 399, 11, 179, 168);
    row("Image3", 26, 576, 16, 258, 242);
    row("Image4", 13, 424, 8, 129, 121);
    row("Image4", 18, 587, 11, 179, 168);
    row("Image4", 26, 848, 16, 258, 242);
    row("Image5", 13, 560, 8, 129, 121);
    row("Image5", 18, 775, 11, 179, 168);
    row("Image5", 26, 1120, 16, 258, 242);
    row("Image6", 13, 16, 144, 129, 121);
    row("Image6", 18, 22, 199, 179, 168);
    row("Image6", 26, 32, 288, 258, 242);
    // The stored label height is 13, the line of the stored font, so a label is exactly one line
    // high at every scale.
    row("Label1", 13, 248, 160, 72, 13);
    row("Label1", 18, 343, 222, 100, 18);
    row("Label1", 26, 496, 320, 144, 26);
    row("Label2", 13, 248, 192, 72, 13);
    row("Label2", 18, 343, 266, 100, 18);
    row("Label2", 26, 496, 384, 144, 26);
    row("Label3", 13, 248, 232, 72, 13);
    row("Label3", 18, 343, 321, 100, 18);
    row("Label3", 26, 496, 464, 144, 26);
    row("Label4", 13, 248, 272, 72, 13);
    row("Label4", 18, 343, 377, 100, 18);
    row("Label4", 26, 496, 544, 144, 26);
    row("Label5", 13, 248, 304, 72, 13);
    row("Label5", 18, 343, 421, 100, 18);
    row("Label5", 26, 496, 608, 144, 26);
    row("Label6", 13, 248, 336, 72, 13);
    row("Label6", 18, 343, 465, 100, 18);
    row("Label6", 26, 496, 672, 144, 26);
    row("Label7", 13, 248, 368, 48, 13);
    row("Label7", 18, 343, 510, 66, 18);
    row("Label7", 26, 496, 736, 96, 26);
    row("Label8", 13, 248, 392, 48, 13);
    row("Label8", 18, 343, 543, 66, 18);
    row("Label8", 26, 496, 784, 96, 26);
    row("Label9", 13, 472, 160, 96, 13);
    row("Label9", 18, 654, 222, 133, 18);
    row("Label9", 26, 944, 320, 192, 26);
    row("Label10", 13, 472, 193, 96, 13);
    row("Label10", 18, 654, 267, 133, 18);
    row("Label10", 26, 944, 386, 192, 26);
    row("Label11", 13, 480, 233, 72, 13);
    row("Label11", 18, 665, 323, 100, 18);
    row("Label11", 26, 960, 466, 144, 26);
    row("Button1", 13, 112, 328, 97, 33);
    row("Button1", 18, 155, 454, 134, 46);
    row("Button1", 26, 224, 656, 194, 66);
    row("Edit1", 13, 344, 160, 121, 21);
    row("Edit1", 18, 476, 222, 168, 29);
    row("Edit1", 26, 688, 320, 242, 42);
    row("Edit2", 13, 344, 192, 121, 21);
    row("Edit2", 18, 476, 266, 168, 29);
    row("Edit2", 26, 688, 384, 242, 42);
    row("Edit3", 13, 344, 232, 121, 21);
    row("Edit3", 18, 476, 321, 168, 29);
    row("Edit3", 26, 688, 464, 242, 42);
    row("Edit4", 13, 344, 264, 121, 21);
    row("Edit4", 18, 476, 366, 168, 29);
    row("Edit4", 26, 688, 528, 242, 42);
    row("Edit5", 13, 344, 296, 121, 21);
    row("Edit5", 18, 476, 410, 168, 29);
    row("Edit5", 26, 688, 592, 242, 42);
    row("Edit6", 13, 344, 328, 121, 21);
    row("Edit6", 18, 476, 454, 168, 29);
    row("Edit6", 26, 688, 656, 242, 42);
    row("Edit7", 13, 344, 360, 121, 21);
    row("Edit7", 18, 476, 498, 168, 29);
    row("Edit7", 26, 688, 720, 242, 42);
    row("Edit8", 13, 344, 392, 121, 21);
    row("Edit8", 18, 476, 543, 168, 29);
    row("Edit8", 26, 688, 784, 242, 42);
    row("Edit9", 13, 584, 160, 121, 21);
    row("Edit9", 18, 809, 222, 168, 29);
    row("Edit9", 26, 1168, 320, 242, 42);
    row("Edit10", 13, 583, 192, 121, 21);
    // The stored left is 583, one less than that of Edit9. At 18 the two come to 807.23 and
    // 808.62, rounded down to 807 and up to 809, so one stored pixel shows as two.
    row("Edit10", 18, 807, 266, 168, 29);
    row("Edit10", 26, 1166, 384, 242, 42);
    row("Edit11", 13, 583, 224, 121, 21);
    row("Edit11", 18, 807, 310, 168, 29);
    row("Edit11", 26, 1166, 448, 242, 42);
}

void tst_Form1Layout::controlSitsAsStoredScaledToTheFont()
{
    QFETCH(QString, name);
    QFETCH(int, lineHeight);
    QFETCH(QRect, geometry);
    TForm1 form;
    // Declared after the form, so it is destroyed before it, and made before show(), so it is
    // there when the window is mapped.
    const inkstat::test::WaylandFramesSettled settled(form);
    // Rows at 13 get 0 here and so also check the font that the form chooses itself.
    if (const int points = pointSizeForLine(lineHeight)) {
        QFont font = form.font();
        font.setFamilies({QStringLiteral("DejaVu Sans Condensed")});
        font.setPointSize(points);
        form.setFont(font);
    }
    // A missing DejaVu font or a screen not at 96 dpi ends the test here, with the line height as
    // the reason, instead of as a wrong geometry further down.
    QCOMPARE(QFontMetrics(form.font()).height(), lineHeight);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    // geometry() is relative to the control's parent widget, so scrolling the client area does not
    // change it.
    QCOMPARE(control->geometry(), geometry);
}

// Places within the client area are places within the window while it is
// not scrolled.
void tst_Form1Layout::clientAreaStartsAtTheWindowsCorner()
{
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // mapTo() adds up the offsets of the widgets in between, so a border around the scroll area
    // would show here: one of 2 pixels would give 2, 2.
    QCOMPARE(form.clientArea->mapTo(&form, QPoint(0, 0)), QPoint(0, 0));
}

void tst_Form1Layout::fallbackFontKeepsTheStoredScale()
{
    // With the stored font present the form would have no need of a fallback, and the figures
    // below would say nothing about one.
    if (QFontDatabase::hasFamily("MS Sans Serif"))
        QSKIP("The stored font is installed; no fallback is needed.");
    TForm1 form;
    // Points become pixels through the dpi: 8 points are 8 x 96 / 72 = 10.67 pixels here, and the
    // line height of 13 holds for that size only.
    QCOMPARE(form.logicalDpiY(), 96);

    QCOMPARE(form.font().pointSize(), 8);
    QCOMPARE(QFontMetrics(form.font()).height(), 13);
}

// Sizes here are logical pixels. The outer frame is 696 x 480; less a frame of 4 left, 23 top, 4
// right and 4 bottom it leaves 688 x 453, the size expected where no frame is reported.
void tst_Form1Layout::windowHasTheStoredCaptionFrameAndIcon()
{
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), "Form1");
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));
    // A Wayland client cannot place its window; the compositor does.
    if (QGuiApplication::platformName() != "wayland") {
        // QRect counts its right edge as the last pixel inside, so on a screen 800 wide both
        // right() and the topRight() of a frame that touches the edge are 799. The moved window is
        // still expected at height 112, so the screen has to be high enough for that.
        const QRect available = form.screen()->availableGeometry();
        QVERIFY(available.contains(form.frameGeometry()));
        // Where the stored place would put a part of the window off the
        // screen (Qt's offscreen screen is 800 x 600), the window moves just
        // enough: to the screen's right edge, at the stored height.
        if (available.contains(QRect(QPoint(288, 112), form.frameGeometry().size())))
            QCOMPARE(form.frameGeometry().topLeft(), QPoint(288, 112));
        else
            QCOMPARE(form.frameGeometry().topRight(), QPoint(available.right(), 112));
    }
    // A window system that draws no frame leaves the client size that a
    // common sizeable frame would give.
    if (form.frameGeometry() == form.geometry())
        QCOMPARE(form.size(), QSize(688, 453));
    else
        QCOMPARE(form.frameGeometry().size(), QSize(696, 480));
}

void tst_Form1Layout::frameIsTheScaledStoredFrameInDevicePixels()
{
#if QT_CONFIG(xcb)
    // The native interface is null when the application runs on another platform than X11. Of the
    // environment variable only its presence counts, not its value.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !qEnvironmentVariableIsSet("INKSTAT_WINDOW_MANAGER"))
        QSKIP("Needs an X11 window manager, which reports the frame it draws in device pixels.");
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const qreal ratio = form.devicePixelRatioF();
    // At a ratio of 1.25 this is 870 x 600, at 1.5 it is 1044 x 720.
    const QSize stored(qRound(696 * ratio), qRound(480 * ratio));
    // The client area is sized in whole logical pixels, so the stored frame cannot always be met
    // exactly. At a ratio of 2, a frame of 25 above and 4 below leaves 931 of 960 pixels; the
    // nearest client height, 466, makes 961.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };

    // The manager frames the window a moment after it is mapped, and the
    // window then takes the size that the frame leaves.
    QRect frame;
    // The comma expression reads the frame afresh at each poll before testing it. The size is
    // waited for on its own first, since the expected place below is worked out from the measured
    // frame.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (frame = outerFrame(x11->connection(), xcb_window_t(form.winId())),
         near(frame.width(), stored.width()) && near(frame.height(), stored.height())),
        qPrintable(QString("frame %1x%2, stored frame %3x%4 at %5")
                       .arg(frame.width())
                       .arg(frame.height())
                       .arg(stored.width())
                       .arg(stored.height())
                       .arg(ratio)),
        5000);

    // At the stored place, moved just enough to lie on the screen.
    const QRect available = form.screen()->availableGeometry();
    const QRect screen(qRound(available.left() * ratio), qRound(available.top() * ratio),
                       qRound(available.width() * ratio), qRound(available.height() * ratio));
    // right() + 1 is the first pixel past the screen. At a ratio of 2 on 1920 pixels, a frame 1392
    // wide belongs at 528, not at 576.
    const QPoint place(std::min(qRound(288 * ratio), screen.right() + 1 - frame.width()),
                       std::min(qRound(112 * ratio), screen.bottom() + 1 - frame.height()));
    // The one pixel of tolerance applies to the place, not to the screen's edge. In the example
    // above 527 passes, while 529 is as near to 528 but puts the frame's last pixel off the
    // screen.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (frame = outerFrame(x11->connection(), xcb_window_t(form.winId())),
         screen.contains(frame) && near(frame.left(), place.x()) && near(frame.top(), place.y())),
        qPrintable(QString("frame at %1,%2, expected at %3,%4 on a screen %5x%6")
                       .arg(frame.left())
                       .arg(frame.top())
                       .arg(place.x())
                       .arg(place.y())
                       .arg(screen.width())
                       .arg(screen.height())),
        5000);
#else
    QSKIP("Needs an X11 window manager, which reports the frame it draws in device pixels.");
#endif
}

void tst_Form1Layout::clientAreaScrollsSidewaysUntilWidened()
{
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QScrollBar* sideways = form.scrollArea->horizontalScrollBar();
    const QScrollBar* upright = form.scrollArea->verticalScrollBar();

    // 705 is the width of the scrolled content, where Edit9 ends: 584 + 121.
    QVERIFY(form.width() < 705);
    QTRY_VERIFY(sideways->isVisible());
    // The range is what does not fit: 17 for a view 688 wide.
    QCOMPARE(sideways->maximum(), 705 - form.scrollArea->viewport()->width());
    // The sideways bar takes its height from the view. The lowest control, Edit8, ends at 392 + 21
    // = 413, so 40 of 453 pixels remain for the bar.
    QVERIFY(!upright->isVisible());

    form.resize(720, form.height());
    QTRY_VERIFY(!sideways->isVisible());
    QVERIFY(!upright->isVisible());
}

void tst_Form1Layout::tabGoesThroughButtonAndFieldsInOrder()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    form.activateWindow();
    // Being exposed is not enough here: the application has no focus widget until one of its
    // windows is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QList<QWidget*> order{form.Edit1, form.Edit2,  form.Edit3,  form.Edit4,
                                form.Edit5, form.Edit6,  form.Edit7,  form.Edit8,
                                form.Edit9, form.Edit10, form.Edit11, form.Button1};

    // The walk starts and ends at Button1, so twelve Tabs close the circle.
    QCOMPARE(QApplication::focusWidget(), form.Button1);
    for (QWidget* next : order) {
        // The key goes to whatever holds the focus now, so a wrong step fails at that step and not
        // at the end.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void tst_Form1Layout::focusedFieldIsScrolledIntoView_data()
{
    // How the focus comes: a key pressed in a field, a click, or the program.
    QTest::addColumn<QString>("from");
    // Where no start field is named, the key only selects the way: Key_unknown stands for a click,
    // and any other value for setFocus(). Key_Escape is therefore never pressed.
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("name");
    // The target fields end at 705 or 704, past a view 688 wide, so none is wholly visible before
    // scrolling.
    QTest::newRow("Tab from Edit8 to Edit9") << "Edit8" << Qt::Key_Tab << "Edit9";
    QTest::newRow("Tab from Edit9 to Edit10") << "Edit9" << Qt::Key_Tab << "Edit10";
    QTest::newRow("Backtab from Button1 to Edit11") << "Button1" << Qt::Key_Backtab << "Edit11";
    QTest::newRow("click into Edit11") << "" << Qt::Key_unknown << "Edit11";
    QTest::newRow("focus set on Edit9") << "" << Qt::Key_Escape << "Edit9";
}

void tst_Form1Layout::focusedFieldIsScrolledIntoView()
{
    QFETCH(QString, from);
    QFETCH(Qt::Key, key);
    QFETCH(QString, name);
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QScrollBar* sideways = form.scrollArea->horizontalScrollBar();
    // Without a scroll range the target would be in view from the start and the test would prove
    // nothing.
    QTRY_VERIFY(sideways->maximum() > 0);
    auto* field = form.findChild<QLineEdit*>(name);
    const QWidget* view = form.scrollArea->viewport();

    if (!from.isEmpty()) {
        form.findChild<QWidget*>(from)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), key);
    } else if (key == Qt::Key_unknown) {
        // Four pixels into Edit11 is 587 in the unscrolled client area, a part of the field that
        // can be clicked before anything scrolls.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
    } else {
        field->setFocus();
    }
    QCOMPARE(QApplication::focusWidget(), field);
    // The position 26 expected at the end counts these letters alone, so the field must hold no
    // other text.
    QTest::keyClicks(field, "abcdefghijklmnopqrstuvwxyz");

    // Mapped to the viewport, the place includes the scrolling done so far. The whole field has to
    // be in view, not just its cursor.
    const QRect inView(field->mapTo(view, QPoint(0, 0)), field->size());
    QVERIFY2(view->rect().contains(inView),
             qPrintable(QString("%1 lies at %2,%3 %4x%5 in a view %6 wide")
                            .arg(name)
                            .arg(inView.x())
                            .arg(inView.y())
                            .arg(inView.width())
                            .arg(inView.height())
                            .arg(view->width())));
    // The field shows the end of what was typed, the cursor after it. It
    // scrolls its text when it paints.
    field->repaint();
    QCOMPARE(field->cursorPositionAt(QPoint(field->width() - 4, field->height() / 2)), 26);
}

void tst_Form1Layout::everyResultShowsWholeInItsField()
{
    TForm1 form;
    const inkstat::test::WaylandFramesSettled settled(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Nothing is typed first, so the results are those of the form as it opens.
    form.Button1->click();

    // The search takes in input fields as well as results. An empty field passes, as 0 is its only
    // cursor position.
    for (QLineEdit* edit : form.clientArea->findChildren<QLineEdit*>()) {
        // With the cursor after the last character, a text too long for the
        // field would scroll its start out of sight.
        edit->setCursorPosition(int(edit->text().size()));
        QVERIFY2(edit->cursorPositionAt(QPoint(0, edit->height() / 2)) == 0,
                 qPrintable(edit->objectName() + " cuts off " + edit->text()));
    }
}

// The Q_OBJECT class is defined in a source file, not a header, so the moc output has to be
// included after it; without that its meta-object would be missing at link time.
QTEST_MAIN(tst_Form1Layout)
#include "tst_form1layout.moc"
