#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

#include "KeyboardFocus.h"
#include "ui/Unit1.h"

#if QT_CONFIG(xcb)
#include "X11Frame.h"
#endif

class tst_Form1Layout : public QObject {
    Q_OBJECT

private slots:
    void controlSitsAsStored_data();
    void controlSitsAsStored();
    void controlScalesWithALargerFont_data();
    void controlScalesWithALargerFont();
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

// A table of controls and the place each one should have.
void addGeometryColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
}

void row(const char* name, int left, int top, int width, int height)
{
    QTest::newRow(name) << QString(name) << QRect(left, top, width, height);
}

}  // namespace

void tst_Form1Layout::controlSitsAsStored_data()
{
    addGeometryColumns();
    row("Image1", 16, 8, 129, 121);
    row("Image2", 152, 8, 129, 121);
    row("Image3", 288, 8, 129, 121);
    row("Image4", 424, 8, 129, 121);
    row("Image5", 560, 8, 129, 121);
    row("Image6", 16, 144, 129, 121);
    row("Label1", 248, 160, 72, 13);
    row("Label2", 248, 192, 72, 13);
    row("Label3", 248, 232, 72, 13);
    row("Label4", 248, 272, 72, 13);
    row("Label5", 248, 304, 72, 13);
    row("Label6", 248, 336, 72, 13);
    row("Label7", 248, 368, 48, 13);
    row("Label8", 248, 392, 48, 13);
    row("Label9", 472, 160, 96, 13);
    row("Label10", 472, 193, 96, 13);
    row("Label11", 480, 233, 72, 13);
    row("Button1", 112, 328, 97, 33);
    row("Edit1", 344, 160, 121, 21);
    row("Edit2", 344, 192, 121, 21);
    row("Edit3", 344, 232, 121, 21);
    row("Edit4", 344, 264, 121, 21);
    row("Edit5", 344, 296, 121, 21);
    row("Edit6", 344, 328, 121, 21);
    row("Edit7", 344, 360, 121, 21);
    row("Edit8", 344, 392, 121, 21);
    row("Edit9", 584, 160, 121, 21);
    row("Edit10", 583, 192, 121, 21);
    row("Edit11", 583, 224, 121, 21);
}

void tst_Form1Layout::controlSitsAsStored()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY(control);

    // Positions are within the client area while it is not scrolled.
    QCOMPARE(control->mapTo(&form, QPoint(0, 0)), geometry.topLeft());
    QCOMPARE(control->size(), geometry.size());
}

// At 17 points DejaVu Sans Condensed, the fallback font, has a 26-pixel line,
// twice the stored 13: every place and size of the stored layout doubles.
void tst_Form1Layout::controlScalesWithALargerFont_data()
{
    addGeometryColumns();
    row("Image1", 32, 16, 258, 242);
    row("Image2", 304, 16, 258, 242);
    row("Image3", 576, 16, 258, 242);
    row("Image4", 848, 16, 258, 242);
    row("Image5", 1120, 16, 258, 242);
    row("Image6", 32, 288, 258, 242);
    row("Label1", 496, 320, 144, 26);
    row("Label2", 496, 384, 144, 26);
    row("Label3", 496, 464, 144, 26);
    row("Label4", 496, 544, 144, 26);
    row("Label5", 496, 608, 144, 26);
    row("Label6", 496, 672, 144, 26);
    row("Label7", 496, 736, 96, 26);
    row("Label8", 496, 784, 96, 26);
    row("Label9", 944, 320, 192, 26);
    row("Label10", 944, 386, 192, 26);
    row("Label11", 960, 466, 144, 26);
    row("Button1", 224, 656, 194, 66);
    row("Edit1", 688, 320, 242, 42);
    row("Edit2", 688, 384, 242, 42);
    row("Edit3", 688, 464, 242, 42);
    row("Edit4", 688, 528, 242, 42);
    row("Edit5", 688, 592, 242, 42);
    row("Edit6", 688, 656, 242, 42);
    row("Edit7", 688, 720, 242, 42);
    row("Edit8", 688, 784, 242, 42);
    row("Edit9", 1168, 320, 242, 42);
    row("Edit10", 1166, 384, 242, 42);
    row("Edit11", 1166, 448, 242, 42);
}

void tst_Form1Layout::controlScalesWithALargerFont()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    TForm1 form;
    QFont larger = form.font();
    larger.setFamilies({QStringLiteral("DejaVu Sans Condensed")});
    larger.setPointSize(17);
    form.setFont(larger);
    QCOMPARE(QFontMetrics(form.font()).height(), 26);

    const QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
}

void tst_Form1Layout::fallbackFontKeepsTheStoredScale()
{
    if (QFontDatabase::hasFamily("MS Sans Serif"))
        QSKIP("The stored font is installed; no fallback is needed.");
    TForm1 form;
    QCOMPARE(form.logicalDpiY(), 96);

    QCOMPARE(form.font().pointSize(), 8);
    QCOMPARE(QFontMetrics(form.font()).height(), 13);
}

void tst_Form1Layout::windowHasTheStoredCaptionFrameAndIcon()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), "Form1");
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));
    // A Wayland client cannot place its window; the compositor does.
    if (QGuiApplication::platformName() != "wayland") {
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
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !qEnvironmentVariableIsSet("INKSTAT_WINDOW_MANAGER"))
        QSKIP("Needs an X11 window manager, which reports the frame it draws in device pixels.");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const qreal ratio = form.devicePixelRatioF();
    const QSize stored(qRound(696 * ratio), qRound(480 * ratio));
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };

    // The manager frames the window a moment after it is mapped, and the
    // window then takes the size that the frame leaves.
    QRect frame;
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
    const QPoint place(std::min(qRound(288 * ratio), screen.right() + 1 - frame.width()),
                       std::min(qRound(112 * ratio), screen.bottom() + 1 - frame.height()));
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
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QScrollBar* sideways = form.scrollArea->horizontalScrollBar();
    const QScrollBar* upright = form.scrollArea->verticalScrollBar();

    QVERIFY(form.width() < 705);
    QTRY_VERIFY(sideways->isVisible());
    QCOMPARE(sideways->maximum(), 705 - form.scrollArea->viewport()->width());
    QVERIFY(!upright->isVisible());

    form.resize(720, form.height());
    QTRY_VERIFY(!sideways->isVisible());
    QVERIFY(!upright->isVisible());
}

void tst_Form1Layout::tabGoesThroughButtonAndFieldsInOrder()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QList<QWidget*> order{form.Edit1, form.Edit2,  form.Edit3,  form.Edit4,
                                form.Edit5, form.Edit6,  form.Edit7,  form.Edit8,
                                form.Edit9, form.Edit10, form.Edit11, form.Button1};

    QCOMPARE(QApplication::focusWidget(), form.Button1);
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void tst_Form1Layout::focusedFieldIsScrolledIntoView_data()
{
    // How the focus comes: a key pressed in a field, a click, or the program.
    QTest::addColumn<QString>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("name");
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
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QScrollBar* sideways = form.scrollArea->horizontalScrollBar();
    QTRY_VERIFY(sideways->maximum() > 0);
    auto* field = form.findChild<QLineEdit*>(name);
    const QWidget* view = form.scrollArea->viewport();

    if (!from.isEmpty()) {
        form.findChild<QWidget*>(from)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), key);
    } else if (key == Qt::Key_unknown) {
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
    } else {
        field->setFocus();
    }
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "abcdefghijklmnopqrstuvwxyz");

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
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Button1->click();

    for (QLineEdit* edit : form.clientArea->findChildren<QLineEdit*>()) {
        // With the cursor after the last character, a text too long for the
        // field would scroll its start out of sight.
        edit->setCursorPosition(int(edit->text().size()));
        QVERIFY2(edit->cursorPositionAt(QPoint(0, edit->height() / 2)) == 0,
                 qPrintable(edit->objectName() + " cuts off " + edit->text()));
    }
}

QTEST_MAIN(tst_Form1Layout)
#include "tst_form1layout.moc"
