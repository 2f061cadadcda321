#include <QFontDatabase>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "ui/CaptionFont.h"
#include "ui/Unit1.h"

// Run where fontconfig knows the DejaVu fonts alone: the captions must then
// come from the face built into the program.
class tst_CaptionFont : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCaptionCharacterHasAGlyph_data();
    void everyCaptionCharacterHasAGlyph();
    void bitmapsAreUsedAtTheirSizesOnly_data();
    void bitmapsAreUsedAtTheirSizesOnly();
    void captionsFollowTheWindowsFont();
};

namespace {

QFont pointFont(qreal points)
{
    QFont font;
    font.setPointSizeF(points);
    return font;
}

QFont pixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

QList<QLabel*> captions(const TForm1& form)
{
    QList<QLabel*> labels;
    for (int number = 1; number <= 11; ++number)
        labels << form.findChild<QLabel*>("Label" + QString::number(number));
    return labels;
}

}  // namespace

void tst_CaptionFont::initTestCase()
{
    // Without a CJK font on the system, the only face with the captions'
    // characters is ours, once the window has registered it.
    TForm1 form;
    QStringList withCaptionCharacters;
    for (const QString& family : QFontDatabase::families()) {
        QFont font(family);
        font.setStyleStrategy(QFont::NoFontMerging);
        if (QRawFont::fromFont(font).supportsCharacter(QChar(u'總')))
            withCaptionCharacters << family;
    }
    QCOMPARE(withCaptionCharacters, QStringList{CaptionFont::family()});
}

void tst_CaptionFont::everyCaptionCharacterHasAGlyph_data()
{
    QTest::addColumn<QString>("name");
    for (int number = 1; number <= 11; ++number) {
        const QByteArray name = "Label" + QByteArray::number(number);
        QTest::newRow(name.constData()) << QString::fromLatin1(name);
    }
}

void tst_CaptionFont::everyCaptionCharacterHasAGlyph()
{
    QFETCH(QString, name);
    TForm1 form;
    const QLabel* label = form.findChild<QLabel*>(name);
    QVERIFY(label);
    QVERIFY(!label->text().isEmpty());
    // 8 points at 96 dpi and 1x: the face's 11-pixel bitmaps.
    QCOMPARE(label->font().styleStrategy(), QFont::NoAntialias);

    // One character at a time, so that each glyph run belongs to one.
    for (const QChar character : label->text()) {
        QTextLayout layout(QString(character), label->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QCOMPARE(runs.size(), 1);
        const QRawFont font = runs.front().rawFont();
        const QString what = QString(character) + " from " + font.familyName();
        QVERIFY2(font.supportsCharacter(character), qPrintable(what));
        for (const quint32 glyph : runs.front().glyphIndexes())
            QVERIFY2(glyph != 0, qPrintable(what));
    }
}

void tst_CaptionFont::bitmapsAreUsedAtTheirSizesOnly_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("bitmaps");
    QTest::newRow("8 pt at 1x is 11 px") << pointFont(8) << 96.0 << 1.0 << true;
    QTest::newRow("8 pt at 1.5x is 16 px") << pointFont(8) << 96.0 << 1.5 << true;
    QTest::newRow("8 pt at 1.25x is 13 px") << pointFont(8) << 96.0 << 1.25 << true;
    QTest::newRow("8 pt at 2x is 21 px") << pointFont(8) << 96.0 << 2.0 << false;
    QTest::newRow("7 pt at 1x is 9 px") << pointFont(7) << 96.0 << 1.0 << false;
    QTest::newRow("7.5 pt at 1x is 10 px") << pointFont(7.5) << 96.0 << 1.0 << false;
    QTest::newRow("12 pt at 1x is 16 px") << pointFont(12) << 96.0 << 1.0 << true;
    QTest::newRow("12.75 pt at 1x is 17 px") << pointFont(12.75) << 96.0 << 1.0 << false;
    QTest::newRow("8 pt at 144 dpi is 16 px") << pointFont(8) << 144.0 << 1.0 << true;
    QTest::newRow("8 pt at 144 dpi and 1.5x is 24 px") << pointFont(8) << 144.0 << 1.5 << false;
    // A font sized in pixels keeps its size at any dpi; only the ratio scales it.
    QTest::newRow("11 px at 1x") << pixelFont(11) << 96.0 << 1.0 << true;
    QTest::newRow("17 px at 1x") << pixelFont(17) << 96.0 << 1.0 << false;
    QTest::newRow("12 px at 144 dpi is 12 px") << pixelFont(12) << 144.0 << 1.0 << true;
    QTest::newRow("8 px at 2x is 16 px") << pixelFont(8) << 96.0 << 2.0 << true;
}

void tst_CaptionFont::bitmapsAreUsedAtTheirSizesOnly()
{
    QFETCH(QFont, font);
    QFETCH(qreal, dpi);
    QFETCH(qreal, ratio);
    QFETCH(bool, bitmaps);

    const QFont caption = CaptionFont::captionFont(font, dpi, ratio);
    QCOMPARE(caption.styleStrategy() == QFont::NoAntialias, bitmaps);
    // The size stays the window's; its families come first.
    QCOMPARE(caption.resolveMask(), uint(QFont::FamiliesResolved | QFont::StyleStrategyResolved));
    QCOMPARE(caption.families(), font.families() << CaptionFont::family());
}

void tst_CaptionFont::captionsFollowTheWindowsFont()
{
    TForm1 form;
    QFont font = form.font();

    // 19 pixels, beyond the bitmaps: the outlines, smoothed.
    font.setPointSize(14);
    form.setFont(font);
    for (const QLabel* label : captions(form))
        QCOMPARE(label->font().styleStrategy(), QFont::PreferDefault);

    // Back to the stored 8 points, 11 pixels: the bitmaps again.
    font.setPointSize(8);
    form.setFont(font);
    for (const QLabel* label : captions(form)) {
        QCOMPARE(label->font().styleStrategy(), QFont::NoAntialias);
        QCOMPARE(label->font().pointSize(), 8);
    }
}

QTEST_MAIN(tst_CaptionFont)
#include "tst_captionfont.moc"
