#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "ui/CaptionFont.h"
#include "ui/Unit1.h"

// Run where fontconfig knows the DejaVu fonts and one CJK face of the
// system's: the text typed into a field takes its Chinese characters from
// that face, all of them, and the built-in face stays the captions'.
class tst_FieldFont : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void typedTextTakesNoGlyphOfTheCaptionFace_data();
    void typedTextTakesNoGlyphOfTheCaptionFace();
    void captionsKeepTheBuiltInFace();
};

namespace {

// The face of each character of `text` as drawn in `font`, one at a time,
// so that each glyph run belongs to one character.
QStringList facesOf(const QString& text, const QFont& font)
{
    QStringList faces;
    for (const QChar character : text) {
        QTextLayout layout(QString(character), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        faces << (runs.size() == 1 ? runs.front().rawFont().familyName() : QString());
    }
    return faces;
}

}  // namespace

void tst_FieldFont::initTestCase()
{
    TForm1 form;
    if (facesOf(QStringLiteral("咖"), form.Edit1->font()).value(0).isEmpty())
        QSKIP("Needs a CJK font on the system.");
}

void tst_FieldFont::typedTextTakesNoGlyphOfTheCaptionFace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    // 均, 量 and 差 are in the captions, and so in the built-in face; 咖 is not.
    QTest::newRow("Edit1, which prefers an input method") << "Edit1"
                                                          << "均量差咖";
    QTest::newRow("Edit9, which does not") << "Edit9"
                                           << "咖均量差";
}

void tst_FieldFont::typedTextTakesNoGlyphOfTheCaptionFace()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    TForm1 form;
    auto* field = form.findChild<QLineEdit*>(name);
    QVERIFY(field);
    // As an input method commits what the user composed.
    QInputMethodEvent commit;
    commit.setCommitString(typed);
    QCoreApplication::sendEvent(field, &commit);
    QCOMPARE(field->text(), typed);

    const QStringList faces = facesOf(field->text(), field->font());
    QVERIFY2(!faces.contains(CaptionFont::family()), qPrintable(faces.join(", ")));
    QCOMPARE(faces, QStringList(faces.size(), faces.front()));
}

void tst_FieldFont::captionsKeepTheBuiltInFace()
{
    TForm1 form;
    for (int number = 1; number <= 11; ++number) {
        const auto* label = form.findChild<QLabel*>("Label" + QString::number(number));
        QVERIFY(label);
        QString chinese = label->text();
        chinese.chop(1);  // the full-width colon
        const QStringList faces = facesOf(chinese, label->font());
        QVERIFY2(faces == QStringList(faces.size(), CaptionFont::family()),
                 qPrintable(label->objectName() + ": " + faces.join(", ")));
    }
}

QTEST_MAIN(tst_FieldFont)
#include "tst_fieldfont.moc"
