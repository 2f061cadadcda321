/*
 * Checks what TForm1 tells assistive technology about its controls. Fields must take their
 * accessible names from the captions beside them, and picture boxes must report themselves as
 * numbered images. Both tests find the controls by object name, built from the number in the data
 * row, and query Qt's accessibility interface for them.
 */
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "ui/Unit1.h"

class tst_Form1Accessibility : public QObject {
    Q_OBJECT

private slots:
    void fieldIsNamedByItsCaption_data();
    void fieldIsNamedByItsCaption();
    void pictureBoxIsAnImageNamedAfterItsSample_data();
    void pictureBoxIsAnImageNamedAfterItsSample();
};

void tst_Form1Accessibility::fieldIsNamedByItsCaption_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("inputMethod");
    // Edit1 to Edit8 are expected to name this input method and Edit9 to Edit11 none. A property
    // that was never set also reads as an empty string, so it passes for those three.
    const QString boshiamy = QStringLiteral("嘸蝦米");
    QTest::newRow("Edit1") << 1 << QStringLiteral("投影總量一：") << boshiamy;
    QTest::newRow("Edit2") << 2 << QStringLiteral("投影總量二：") << boshiamy;
    QTest::newRow("Edit3") << 3 << QStringLiteral("投影總量三：") << boshiamy;
    QTest::newRow("Edit4") << 4 << QStringLiteral("投影總量四：") << boshiamy;
    QTest::newRow("Edit5") << 5 << QStringLiteral("投影總量五：") << boshiamy;
    QTest::newRow("Edit6") << 6 << QStringLiteral("投影總量六：") << boshiamy;
    QTest::newRow("Edit7") << 7 << QStringLiteral("平均值：") << boshiamy;
    QTest::newRow("Edit8") << 8 << QStringLiteral("標準差：") << boshiamy;
    QTest::newRow("Edit9") << 9 << QStringLiteral("符合信賴區間的：") << QString();
    QTest::newRow("Edit10") << 10 << QStringLiteral("重新計算平均值：") << QString();
    QTest::newRow("Edit11") << 11 << QStringLiteral("新的標準差：") << QString();
}

void tst_Form1Accessibility::fieldIsNamedByItsCaption()
{
    QFETCH(int, number);
    QFETCH(QString, caption);
    QFETCH(QString, inputMethod);
    TForm1 form;
    auto* edit = form.findChild<QLineEdit*>(QString("Edit%1").arg(number));
    auto* label = form.findChild<QLabel*>(QString("Label%1").arg(number));

    QCOMPARE(label->text(), caption);
    // The buddy link is what names the field: Qt uses the text of the label whose buddy a widget
    // is when the widget has no accessible name of its own.
    QCOMPARE(label->buddy(), edit);
    // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), caption);
    QCOMPARE(edit->property("imeName").toString(), inputMethod);
    // The caption shows whole in its stored width.
    QVERIFY(label->sizeHint().width() <= label->width());
}

void tst_Form1Accessibility::pictureBoxIsAnImageNamedAfterItsSample_data()
{
    QTest::addColumn<int>("number");
    for (int k = 1; k <= 6; ++k)
        QTest::addRow("Image%d", k) << k;
}

void tst_Form1Accessibility::pictureBoxIsAnImageNamedAfterItsSample()
{
    QFETCH(int, number);
    TForm1 form;
    auto* box = form.findChild<PictureBox*>(QString("Image%1").arg(number));

    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(box);

    // The role is what lets a screen reader announce an image; the name then tells the six apart.
    QCOMPARE(image->role(), QAccessible::Graphic);
    QCOMPARE(image->text(QAccessible::Name), QString("Sample %1").arg(number));
}

QTEST_MAIN(tst_Form1Accessibility)
#include "tst_form1accessibility.moc"
