// What the window asks an input-method framework for as the focus moves,
// without a framework: the decision itself as a table, then the window's
// wiring to a framework that records what it is asked.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "KeyboardFocus.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

Q_DECLARE_METATYPE(FocusChange)
Q_DECLARE_METATYPE(FrameworkOffer)
Q_DECLARE_METATYPE(InputMethodRequest)

namespace {

// Answers at once, and has 嘸蝦米 where it is told to.
class RecordingFramework final : public InputMethodFramework {
public:
    explicit RecordingFramework(QStringList* calls, bool hasPreferred)
        : calls_(calls), hasPreferred_(hasPreferred)
    {
    }
    bool isReady() const override { return true; }
    bool hasEnabled(const QString& name) const override
    {
        return hasPreferred_ && name == QStringLiteral("嘸蝦米");
    }
    bool actsOnFocusedContext() const override { return false; }
    void switchTo(const QString& name, const StillWanted&) override
    {
        calls_->append(name);
        current_ = name;
        Q_EMIT current(current_);
    }
    void switchToPlainLayout(const StillWanted&) override
    {
        calls_->append(QStringLiteral("plain"));
        current_ = QString();
        Q_EMIT current(current_);
    }
    bool isSwitchedTo(const QString& active, const QString& name) const override
    {
        return active == name;
    }

private:
    QStringList* calls_;
    bool hasPreferred_;
    QString current_;
};

}  // namespace

class TestInputMethodSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preferenceComesFromTheLayout();
    void decision_data();
    void decision();
    void focusMovesAskOncePerChange_data();
    void focusMovesAskOncePerChange();
    void repeatOfTheFieldLeftIsDroppedOnce_data();
    void repeatOfTheFieldLeftIsDroppedOnce();
};

void TestInputMethodSwitch::preferenceComesFromTheLayout()
{
    TForm1 form;
    const QList<QLineEdit*> eight{form.Edit1, form.Edit2, form.Edit3, form.Edit4,
                                  form.Edit5, form.Edit6, form.Edit7, form.Edit8};
    for (QLineEdit* field : eight)
        QCOMPARE(preferredInputMethod(field), QStringLiteral("嘸蝦米"));
    for (QWidget* other : {static_cast<QWidget*>(form.Edit9), static_cast<QWidget*>(form.Edit10),
                           static_cast<QWidget*>(form.Edit11),
                           static_cast<QWidget*>(form.Button1)})
        QCOMPARE(preferredInputMethod(other), QString());
    QCOMPARE(preferredInputMethod(nullptr), QString());
}

void TestInputMethodSwitch::decision_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<FocusChange>("change");
    QTest::addColumn<FrameworkOffer>("offer");
    QTest::addColumn<InputMethodRequest>("request");

    const QString none;
    const QString boshiamy = QStringLiteral("嘸蝦米");
    using C = FocusChange;
    using O = FrameworkOffer;
    using R = InputMethodRequest;
    QTest::newRow("Button1 to Edit1, 嘸蝦米 on") << none << boshiamy << C::WithinWindow
                                                 << O::PreferredEnabled << R::Preferred;
    QTest::newRow("Button1 to Edit1, 嘸蝦米 not on")
        << none << boshiamy << C::WithinWindow << O::PlainLayoutOnly << R::PlainLayout;
    QTest::newRow("Edit9 to Edit8") << none << boshiamy << C::WithinWindow << O::PreferredEnabled
                                    << R::Preferred;
    QTest::newRow("Edit1 to Edit2: no switch away and back")
        << boshiamy << boshiamy << C::WithinWindow << O::PreferredEnabled << R::Nothing;
    QTest::newRow("Edit1 to Edit2 without 嘸蝦米")
        << boshiamy << boshiamy << C::WithinWindow << O::PlainLayoutOnly << R::Nothing;
    QTest::newRow("Edit8 to Edit9") << boshiamy << none << C::WithinWindow << O::PlainLayoutOnly
                                    << R::PlainLayout;
    QTest::newRow("Edit8 to Button1")
        << boshiamy << none << C::WithinWindow << O::PlainLayoutOnly << R::PlainLayout;
    QTest::newRow("Edit9 to Edit10: the user's own choice stays")
        << none << none << C::WithinWindow << O::PlainLayoutOnly << R::Nothing;
    QTest::newRow("window active again, Edit3 focused")
        << none << boshiamy << C::WithinWindow << O::PreferredEnabled << R::Preferred;
    QTest::newRow("start-up focus into Button1")
        << none << none << C::StartUp << O::PreferredEnabled << R::Nothing;
    QTest::newRow("start-up focus into Edit1")
        << none << boshiamy << C::StartUp << O::PreferredEnabled << R::Preferred;
    QTest::newRow("deactivated from Edit1")
        << boshiamy << none << C::WindowDeactivated << O::PreferredEnabled << R::Nothing;
    QTest::newRow("deactivated from Edit9")
        << none << none << C::WindowDeactivated << O::PlainLayoutOnly << R::Nothing;
    QTest::newRow("no framework, into Edit1")
        << none << boshiamy << C::WithinWindow << O::NoFramework << R::Nothing;
    QTest::newRow("no framework, out of Edit8")
        << boshiamy << none << C::WithinWindow << O::NoFramework << R::Nothing;
    QTest::newRow("another preference") << boshiamy << QStringLiteral("注音") << C::WithinWindow
                                        << O::PreferredEnabled << R::Preferred;
}

void TestInputMethodSwitch::decision()
{
    QFETCH(QString, left);
    QFETCH(QString, entered);
    QFETCH(FocusChange, change);
    QFETCH(FrameworkOffer, offer);
    QFETCH(InputMethodRequest, request);
    QCOMPARE(decideInputMethod(left, entered, change, offer), request);
}

// Focus moves in the window, each path given as the controls in turn, and
// the calls that the framework receives.
void TestInputMethodSwitch::focusMovesAskOncePerChange_data()
{
    QTest::addColumn<bool>("hasPreferred");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("calls");

    const QString boshiamy = QStringLiteral("嘸蝦米");
    const QString plain = QStringLiteral("plain");
    QTest::newRow("into the eight and along them")
        << true << QStringList{"Edit1", "Edit2", "Edit8"} << QStringList{boshiamy};
    QTest::newRow("out to Edit9, Edit10, Button1")
        << true << QStringList{"Edit8", "Edit9", "Edit10", "Button1"}
        << QStringList{boshiamy, plain};
    QTest::newRow("in and out and in") << true << QStringList{"Edit3", "Button1", "Edit4"}
                                       << QStringList{boshiamy, plain, boshiamy};
    QTest::newRow("without 嘸蝦米") << false << QStringList{"Edit1", "Edit2", "Edit9"}
                                    << QStringList{plain, plain};
    QTest::newRow("never into the eight")
        << true << QStringList{"Edit9", "Edit11", "Button1"} << QStringList{};
}

void TestInputMethodSwitch::focusMovesAskOncePerChange()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(bool, hasPreferred);
    QFETCH(QStringList, path);
    QFETCH(QStringList, calls);

    QStringList received;
    TForm1 form;
    new InputMethodSwitcher(&form, std::make_unique<RecordingFramework>(&received, hasPreferred));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY(form.Button1->hasFocus());
    for (const QString& name : path) {
        auto* control = form.findChild<QWidget*>(name);
        QVERIFY(control);
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
    }
    QCoreApplication::processEvents();
    QCOMPARE(received, calls);
}

// Unfinished input in Edit1, committed there as a click moves the focus to
// Edit2; then the input that Edit2 receives, as preedit and commit pairs.
void TestInputMethodSwitch::repeatOfTheFieldLeftIsDroppedOnce_data()
{
    QTest::addColumn<QList<QStringList>>("inputs");
    QTest::addColumn<QString>("text");

    const QString wu = QStringLiteral("嘸");
    QTest::newRow("the framework's repeat") << QList<QStringList>{{"", wu}} << QString();
    QTest::newRow("the user composes the same") << QList<QStringList>{{"wu", ""}, {"", wu}} << wu;
    QTest::newRow("the repeat, then the user's same")
        << QList<QStringList>{{"", wu}, {"wu", ""}, {"", wu}} << wu;
    QTest::newRow("another text") << QList<QStringList>{{"", "米"}} << QStringLiteral("米");
}

void TestInputMethodSwitch::repeatOfTheFieldLeftIsDroppedOnce()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(QList<QStringList>, inputs);
    QFETCH(QString, text);

    QStringList received;
    TForm1 form;
    new InputMethodSwitcher(&form, std::make_unique<RecordingFramework>(&received, true));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Edit1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(form.Edit1->hasFocus());
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("嘸"));
    QCoreApplication::sendEvent(form.Edit1, &committed);
    form.Edit2->setFocus(Qt::MouseFocusReason);
    QVERIFY(form.Edit2->hasFocus());
    for (const QStringList& input : inputs) {
        QInputMethodEvent event(input.at(0), {});
        event.setCommitString(input.at(1));
        QCoreApplication::sendEvent(form.Edit2, &event);
    }
    QCOMPARE(form.Edit1->text(), QStringLiteral("嘸"));
    QCOMPARE(form.Edit2->text(), text);
}

QTEST_MAIN(TestInputMethodSwitch)
#include "tst_inputmethodswitch.moc"
