#include <QtTest>

#include "ui/WindowPlacement.h"

Q_DECLARE_METATYPE(WindowFrameMargins)

// The device-pixel arithmetic of the window's size and place, apart from any
// window system. Every figure below is worked out by hand; the comments of
// ui/WindowPlacement.h give the rules.
class tst_WindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void commonFrameAndSizeStep_data();
    void commonFrameAndSizeStep();
    void clientSizeForOuterFrame_data();
    void clientSizeForOuterFrame();
    void placementOnScreen_data();
    void placementOnScreen();
};

namespace {

// The stored outer frame: its place, and its size at the stored font.
constexpr QPoint StoredPlace(288, 112);
constexpr QSize StoredSize(696, 480);
// The frame expected until the window manager reports one, in logical pixels.
constexpr QMargins CommonFrame(4, 23, 4, 4);

WindowFrameMargins expected(const QMargins& device)
{
    return {device, QMargins(), false};
}

WindowFrameMargins drawn(const QMargins& device, const QMargins& logical)
{
    return {device, logical, true};
}

}  // namespace

void tst_WindowPlacement::commonFrameAndSizeStep_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<int>("sizeStep");
    QTest::newRow("1") << 1.0 << QMargins(4, 23, 4, 4) << 1;
    QTest::newRow("1.25: 28.75 rounds up") << 1.25 << QMargins(5, 29, 5, 5) << 1;
    QTest::newRow("1.5: 34.5 rounds up, steps of 2") << 1.5 << QMargins(6, 35, 6, 6) << 2;
    QTest::newRow("1.75: 40.25 rounds down") << 1.75 << QMargins(7, 40, 7, 7) << 2;
    QTest::newRow("2") << 2.0 << QMargins(8, 46, 8, 8) << 2;
    QTest::newRow("3") << 3.0 << QMargins(12, 69, 12, 12) << 3;
}

void tst_WindowPlacement::commonFrameAndSizeStep()
{
    QFETCH(qreal, scale);
    QFETCH(QMargins, frame);
    QFETCH(int, sizeStep);
    QCOMPARE(toDevicePixels(CommonFrame, scale), frame);
    QCOMPARE(x11SizeStep(scale), sizeStep);
}

void tst_WindowPlacement::clientSizeForOuterFrame_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("sizeStep");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("clientSize");

    // The common frame, which scales as the window does, leaves the same
    // client area at every scale.
    QTest::newRow("1, common frame") << 1.0 << 1 << StoredSize << QMargins(4, 23, 4, 4)
                                     << QSize(688, 453);
    QTest::newRow("1.25, common frame")
        << 1.25 << 1 << StoredSize << QMargins(5, 29, 5, 5) << QSize(688, 453);
    QTest::newRow("1.5 on X11, common frame: 679 is nearest at 680")
        << 1.5 << 2 << StoredSize << QMargins(6, 35, 6, 6) << QSize(688, 453);
    QTest::newRow("1.75 on X11, common frame")
        << 1.75 << 2 << StoredSize << QMargins(7, 40, 7, 7) << QSize(688, 453);
    QTest::newRow("2 on X11, common frame")
        << 2.0 << 2 << StoredSize << QMargins(8, 46, 8, 8) << QSize(688, 453);
    QTest::newRow("3 on X11, common frame")
        << 3.0 << 3 << StoredSize << QMargins(12, 69, 12, 12) << QSize(688, 453);

    // Frames that the window manager reports, in device pixels.
    QTest::newRow("1, heavy frame") << 1.0 << 1 << StoredSize << QMargins(10, 45, 10, 10)
                                    << QSize(676, 425);
    QTest::newRow("1.25, heavy frame")
        << 1.25 << 1 << StoredSize << QMargins(10, 45, 10, 10) << QSize(680, 436);
    QTest::newRow("1.5 on X11, thin frame: 695 is 1042.5, stepped to 1042")
        << 1.5 << 2 << StoredSize << QMargins(1, 1, 1, 1) << QSize(695, 479);
    // 1210 x 790 inside the frame: 691 x 451 come to 1209 x 789, which steps
    // of 2 make 1208 x 788, while 692 x 452 come to 1211 x 791, stepped to
    // 1210 x 790.
    QTest::newRow("1.75 on X11, frame 4, 44, 4, 6")
        << 1.75 << 2 << StoredSize << QMargins(4, 44, 4, 6) << QSize(692, 452);
    QTest::newRow("1.75 unstepped, frame 4, 44, 4, 6")
        << 1.75 << 1 << StoredSize << QMargins(4, 44, 4, 6) << QSize(691, 451);
    // 931 device pixels high: 465.5 rounds up, one pixel over.
    QTest::newRow("2 on X11, odd frame 1, 25, 1, 4")
        << 2.0 << 2 << StoredSize << QMargins(1, 25, 1, 4) << QSize(695, 466);
    QTest::newRow("3 on X11, frame 2, 30, 2, 8")
        << 3.0 << 3 << StoredSize << QMargins(2, 30, 2, 8) << QSize(695, 467);

    // The stored frame scaled for a font whose line is 15 pixels high.
    QTest::newRow("1.25, larger font, common frame")
        << 1.25 << 1 << QSize(803, 554) << QMargins(5, 29, 5, 5) << QSize(795, 527);
}

void tst_WindowPlacement::clientSizeForOuterFrame()
{
    QFETCH(qreal, scale);
    QFETCH(int, sizeStep);
    QFETCH(QSize, outer);
    QFETCH(QMargins, frame);
    QFETCH(QSize, clientSize);
    QCOMPARE(::clientSizeForOuterFrame(outer, expected(frame), scale, sizeStep), clientSize);
    // Qt's own figures for the frame do not enter the size.
    QCOMPARE(::clientSizeForOuterFrame(outer, drawn(frame, QMargins(9, 9, 9, 9)), scale, sizeStep),
             clientSize);
}

void tst_WindowPlacement::placementOnScreen_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<WindowFrameMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("place");

    QTest::newRow("1, frame not drawn yet, fits")
        << 1.0 << QSize(688, 453) << expected(QMargins(4, 23, 4, 4))
        << QRect(0, 0, 1280, 1024) << QPoint(288, 112);
    QTest::newRow("1, drawn frame, fits")
        << 1.0 << QSize(688, 453) << drawn(QMargins(4, 23, 4, 4), QMargins(4, 23, 4, 4))
        << QRect(0, 0, 1280, 1024) << QPoint(288, 112);
    // Qt's offscreen screen: the frame ends at its right edge, 104 + 696.
    QTest::newRow("1, screen too narrow")
        << 1.0 << QSize(688, 453) << expected(QMargins(4, 23, 4, 4)) << QRect(0, 0, 800, 600)
        << QPoint(104, 112);
    // Logical 4, 23 for device 6, 35: the frame lands at 432, 168 exactly.
    QTest::newRow("1.5, drawn frame, fits")
        << 1.5 << QSize(688, 453) << drawn(QMargins(6, 35, 6, 6), QMargins(4, 23, 4, 4))
        << QRect(0, 0, 1280, 800) << QPoint(288, 112);
    // No logical place puts the frame at 432, 168: 287, 111 put it at 431,
    // 167 and 288, 112 at 433, 169; the first of the nearest is taken.
    QTest::newRow("1.5, drawn frame 1, 25, 1, 4 off the device grid")
        << 1.5 << QSize(688, 453) << drawn(QMargins(1, 25, 1, 4), QMargins(1, 17, 1, 3))
        << QRect(0, 0, 1280, 800) << QPoint(287, 111);
    // The frame, 1392 device pixels wide, ends at the right edge of 1920:
    // at 527 (logical 263), since 529 would put one pixel off.
    QTest::newRow("2, screen too narrow")
        << 2.0 << QSize(695, 466) << drawn(QMargins(1, 25, 1, 4), QMargins(1, 13, 1, 2))
        << QRect(0, 0, 960, 600) << QPoint(263, 111);
    // 841 device pixels high on 980: the frame at 138 (logical 79), as 140
    // would put it one pixel off the bottom.
    QTest::newRow("1.75, screen too short")
        << 1.75 << QSize(692, 452) << drawn(QMargins(4, 44, 4, 6), QMargins(2, 25, 2, 3))
        << QRect(0, 0, 1024, 560) << QPoint(288, 79);
    // A panel on the left and one on the top: the frame, 870 x 600 on the
    // device, ends at the area's right edge, 960, and its bottom, 665.
    QTest::newRow("1.25, area with panels, too small")
        << 1.25 << QSize(688, 453) << expected(QMargins(5, 29, 5, 5))
        << QRect(48, 32, 720, 500) << QPoint(72, 52);
    // Larger than the screen either way: at its top left corner.
    QTest::newRow("3, window larger than the screen")
        << 3.0 << QSize(695, 467) << drawn(QMargins(2, 30, 2, 8), QMargins(1, 10, 1, 3))
        << QRect(0, 0, 640, 400) << QPoint(0, 0);
    QTest::newRow("3, frame not drawn yet, larger than the screen")
        << 3.0 << QSize(688, 453) << expected(QMargins(12, 69, 12, 12))
        << QRect(0, 0, 640, 400) << QPoint(0, 0);
}

void tst_WindowPlacement::placementOnScreen()
{
    QFETCH(qreal, scale);
    QFETCH(QSize, clientSize);
    QFETCH(WindowFrameMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, place);
    QCOMPARE(::placementOnScreen(StoredPlace, clientSize, frame, available, scale), place);
}

QTEST_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
