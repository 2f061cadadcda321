/*
 * Checks PictureBox through its public calls: what it holds after setSource or setPicture, which
 * bytes scanLine hands out, and what it paints at another size than the picture's. Two tests read
 * their cases with QFETCH from the _data slot of the same name, which Qt Test runs first. Each
 * case builds its own box, so no state carries over.
 */
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "analysis/Analysis.h"
#include "ui/PictureBox.h"

namespace {

// A picture whose four quarters have their own colours, to see where each
// lands when the box draws it.
QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // A new QImage holds uninitialised pixels, so the four rectangles must cover it. The right and
    // bottom ones take the remainder: a width of 5 splits into 2 and 3, with no gap.
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::black);
    return image;
}

}  // namespace

class tst_PictureBox : public QObject {
    Q_OBJECT

private slots:
    void holdsCompiledInPicture_data();
    void holdsCompiledInPicture();
    void rowsAreBlueFirstWithoutPadding();
    void rowOutsideThePictureIsRefused_data();
    void rowOutsideThePictureIsRefused();
    void drawsThePictureStretchedToTheBox();
};

void tst_PictureBox::holdsCompiledInPicture_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (int k = 1; k <= 6; ++k)
        QTest::addRow("sample %d", k)
            << QString(":/samples/sample%1.bmp").arg(k) << QSize(256, 256);
    QTest::newRow("icon") << ":/samples/inkstat.png" << QSize(32, 32);
}

void tst_PictureBox::holdsCompiledInPicture()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    PictureBox box;
    box.setSource(path);

    QCOMPARE(box.source(), path);
    QCOMPARE(box.picture().size(), size);
    QCOMPARE(box.picture().format(), QImage::Format_BGR888);
    // The last row is the highest index accepted: 256 pixels give 768 bytes, the icon's 32 give
    // 96.
    QCOMPARE(box.scanLine(size.height() - 1).size(), std::size_t(size.width()) * 3);
}

void tst_PictureBox::rowsAreBlueFirstWithoutPadding()
{
    // 301 pixels make 903 bytes, which a 24-bit image pads to 904.
    QImage picture(301, 2, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixelColor(0, 1, QColor(255, 0, 0));
    picture.setPixelColor(300, 1, QColor(0, 0, 255));
    PictureBox box;
    box.setPicture(picture);
    // Without padding in the stored image, the length of 903 checked below would prove nothing.
    QVERIFY(box.picture().bytesPerLine() > 903);

    const std::span<const std::uint8_t> row = box.scanLine(1);

    QCOMPARE(row.size(), std::size_t(903));
    const std::vector<std::uint8_t> red(row.begin(), row.begin() + 3);
    const std::vector<std::uint8_t> blue(row.end() - 3, row.end());
    QCOMPARE(red, (std::vector<std::uint8_t>{0, 0, 255}));
    QCOMPARE(blue, (std::vector<std::uint8_t>{255, 0, 0}));
}

void tst_PictureBox::rowOutsideThePictureIsRefused_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("row");
    // The width exceeds the height, so a check against the wrong dimension would let row 100
    // through.
    QTest::newRow("one past the last row") << QSize(256, 100) << 100;
    QTest::newRow("negative row") << QSize(256, 256) << -1;
    // A default QSize is -1 by -1, hence invalid: the test then sets no picture, and even row 0
    // must be refused.
    QTest::newRow("empty box") << QSize() << 0;
}

void tst_PictureBox::rowOutsideThePictureIsRefused()
{
    QFETCH(QSize, size);
    QFETCH(int, row);
    PictureBox box;
    if (size.isValid())
        box.setPicture(QImage(size, QImage::Format_RGB32));

    try {
        box.scanLine(row);
        QFAIL("the row was handed out");
    } catch (const inkstat::Exception& e) {
        QCOMPARE(e.Message(), std::string("Scan line index out of range"));
    }
}

void tst_PictureBox::drawsThePictureStretchedToTheBox()
{
    PictureBox box;
    box.resize(129, 121);
    box.setPicture(quarters(256, 256));

    const QImage shown = box.grab().toImage();

    // Each corner of the box shows the matching quarter: nothing cropped,
    // and the square stretched to the box's width rather than fitted in.
    QCOMPARE(shown.size(), QSize(129, 121));
    // Fitted in and centred, the square would be 121 wide and cover columns 4 to 124, so columns 3
    // and 125 would miss it.
    QCOMPARE(shown.pixelColor(3, 3), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(125, 3), QColor(Qt::green));
    QCOMPARE(shown.pixelColor(3, 117), QColor(Qt::blue));
    QCOMPARE(shown.pixelColor(125, 117), QColor(Qt::black));
}

QTEST_MAIN(tst_PictureBox)
#include "tst_picturebox.moc"
