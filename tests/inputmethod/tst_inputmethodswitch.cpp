// What the window asks an input-method framework for as the focus moves and
// as the window gets and loses the keyboard: the decision itself as a table,
// then the switcher's wiring to a framework of the test's own, on a clock
// that the test moves.

#include <QApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "FakeFramework.h"
#include "KeyboardFocus.h"
#include "WaylandFrames.h"
#include "WindowSystemFocus.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

Q_DECLARE_METATYPE(FocusChange)
Q_DECLARE_METATYPE(InputMethodRequest)

using namespace std::chrono_literals;

namespace {

const QString Boshiamy = QStringLiteral("嘸蝦米");
const QString Plain = QStringLiteral("plain");

// Made before the first window is shown; it outlives the application
// object, and then has no filter left to remove.
WindowSystemFocus& windowSystem()
{
    static WindowSystemFocus focus;
    return focus;
}

// Gives a window the keyboard, as the window manager does as the user
// switches to it: the window, or another program's, which takes the
// keyboard from the window.
bool activate(QWidget& window)
{
    return windowSystem().activate(window);
}

// The window with a switcher on a fake framework, its log and its clock.
struct Switched {
    explicit Switched(FakeFramework::Modes modes)
    {
        windowSystem();
        auto fake = std::make_unique<FakeFramework>(&log, modes);
        framework = fake.get();
        new InputMethodSwitcher(&form, std::move(fake),
                                {&clock, [this] { log.append(QStringLiteral("reset")); }});
    }

    ~Switched() { inkstat::test::settleWaylandFrames(&form); }

    bool show() { return activate(form); }

    bool focus(const QString& name)
    {
        auto* control = form.findChild<QWidget*>(name);
        if (!control)
            return false;
        control->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([control] { return control->hasFocus(); });
    }

    bool focus(const QStringList& path)
    {
        for (const QString& name : path)
            if (!focus(name))
                return false;
        return true;
    }

    // The switches asked, in order.
    QStringList switches() const
    {
        QStringList asked;
        for (const QString& entry : log)
            if (entry == Boshiamy || entry == Plain)
                asked.append(entry);
        return asked;
    }

    // The log without the resets.
    QStringList calls() const
    {
        QStringList without = log;
        without.removeAll(QStringLiteral("reset"));
        return without;
    }

    QStringList log;
    ManualClock clock;
    TForm1 form;
    FakeFramework* framework = nullptr;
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
    void theInputIsResetBeforeEverySwitch();
    void theWindowGettingAndLosingTheKeyboard_data();
    void theWindowGettingAndLosingTheKeyboard();
    void theFirstSwitchWaitsForTheWindowsInputContext_data();
    void theFirstSwitchWaitsForTheWindowsInputContext();
    void aLostSwitchIsAskedAgainAWhileLater_data();
    void aLostSwitchIsAskedAgainAWhileLater();
    void retriesEndWithTheirMoment_data();
    void retriesEndWithTheirMoment();
    void aLateAnswerActsOnlyWhileItIsStillWanted_data();
    void aLateAnswerActsOnlyWhileItIsStillWanted();
    void aFrameworkReadyLaterDecidesWhatIsUndecided_data();
    void aFrameworkReadyLaterDecidesWhatIsUndecided();
    void aChangedOfferIsFollowedInTheFocusedField_data();
    void aChangedOfferIsFollowedInTheFocusedField();
    void repeatOfTheFieldLeftIsDroppedOnce_data();
    void repeatOfTheFieldLeftIsDroppedOnce();
    void aFrameworkThatTalksAsItClosesReachesNothingGone();
    void keysPassTheFrameworkWhileThePlainLayoutIsOnItsWay_data();
    void keysPassTheFrameworkWhileThePlainLayoutIsOnItsWay();
};

namespace {

// Whether the toolkit would hand the field's keys to the input context.
bool takesInputMethods(QWidget* field)
{
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
    QCoreApplication::sendEvent(field, &query);
    return query.value(Qt::ImEnabled).toBool();
}

}  // namespace

void TestInputMethodSwitch::preferenceComesFromTheLayout()
{
    TForm1 form;
    const QList<QLineEdit*> eight{form.Edit1, form.Edit2, form.Edit3, form.Edit4,
                                  form.Edit5, form.Edit6, form.Edit7, form.Edit8};
    for (QLineEdit* field : eight)
        QCOMPARE(preferredInputMethod(field), Boshiamy);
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
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<InputMethodRequest>("request");

    const QString none;
    using C = FocusChange;
    using R = InputMethodRequest;
    QTest::newRow("Button1 to Edit1, 嘸蝦米 on")
        << none << Boshiamy << C::WithinWindow << true << R::Preferred;
    QTest::newRow("Button1 to Edit1, 嘸蝦米 not on")
        << none << Boshiamy << C::WithinWindow << false << R::PlainLayout;
    QTest::newRow("Edit1 to Edit2: no switch away and back")
        << Boshiamy << Boshiamy << C::WithinWindow << true << R::Nothing;
    QTest::newRow("Edit1 to Edit2 without 嘸蝦米")
        << Boshiamy << Boshiamy << C::WithinWindow << false << R::Nothing;
    QTest::newRow("Edit8 to Edit9") << Boshiamy << none << C::WithinWindow << true
                                    << R::PlainLayout;
    QTest::newRow("Edit9 to Edit10: the user's own choice stays")
        << none << none << C::WithinWindow << false << R::Nothing;
    QTest::newRow("another preference")
        << Boshiamy << QStringLiteral("注音") << C::WithinWindow << true << R::Preferred;
    QTest::newRow("start-up focus into Button1")
        << none << none << C::WindowActivated << true << R::Nothing;
    QTest::newRow("start-up focus into Edit1")
        << none << Boshiamy << C::WindowActivated << true << R::Preferred;
    QTest::newRow("back into Edit1, left from Edit1: asked again")
        << Boshiamy << Boshiamy << C::WindowActivated << true << R::Preferred;
    QTest::newRow("back into Edit1 without 嘸蝦米")
        << Boshiamy << Boshiamy << C::WindowActivated << false << R::PlainLayout;
    QTest::newRow("back into Edit9, left from Edit1")
        << Boshiamy << none << C::WindowActivated << true << R::PlainLayout;
    QTest::newRow("back into Edit9, left from Edit9")
        << none << none << C::WindowActivated << true << R::Nothing;
    QTest::newRow("from the other window's Edit10 into Edit9: what it left on goes")
        << none << none << C::FromAnotherWindow << true << R::PlainLayout;
    QTest::newRow("from the other window's Edit1 into Edit2: asked again")
        << Boshiamy << Boshiamy << C::FromAnotherWindow << true << R::Preferred;
}

void TestInputMethodSwitch::decision()
{
    QFETCH(QString, left);
    QFETCH(QString, entered);
    QFETCH(FocusChange, change);
    QFETCH(bool, enabled);
    QFETCH(InputMethodRequest, request);
    QCOMPARE(decideInputMethod(left, entered, change, enabled), request);
}

// Focus moves in the window, each path given as the controls in turn, and
// the switches that the framework is asked for.
void TestInputMethodSwitch::focusMovesAskOncePerChange_data()
{
    QTest::addColumn<bool>("hasPreferred");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("switches");

    QTest::newRow("into the eight and along them")
        << true << QStringList{"Edit1", "Edit2", "Edit8"} << QStringList{Boshiamy};
    QTest::newRow("out to Edit9, Edit10, Button1")
        << true << QStringList{"Edit8", "Edit9", "Edit10", "Button1"}
        << QStringList{Boshiamy, Plain};
    QTest::newRow("in and out and in") << true << QStringList{"Edit3", "Button1", "Edit4"}
                                       << QStringList{Boshiamy, Plain, Boshiamy};
    QTest::newRow("without 嘸蝦米") << false << QStringList{"Edit1", "Edit2", "Edit9"}
                                    << QStringList{Plain, Plain};
    QTest::newRow("never into the eight")
        << true << QStringList{"Edit9", "Edit11", "Button1"} << QStringList{};
}

void TestInputMethodSwitch::focusMovesAskOncePerChange()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(bool, hasPreferred);
    QFETCH(QStringList, path);
    QFETCH(QStringList, switches);

    FakeFramework::Modes modes;
    modes.hasPreferred = hasPreferred;
    Switched switched(modes);
    QVERIFY(switched.show());
    QTRY_VERIFY(switched.form.Button1->hasFocus());
    QVERIFY(switched.focus(path));
    QCoreApplication::processEvents();
    QCOMPARE(switched.switches(), switches);
}

// Unfinished input that the framework holds would otherwise be committed
// again into the field entered.
void TestInputMethodSwitch::theInputIsResetBeforeEverySwitch()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    Switched switched({});
    QVERIFY(switched.show());
    QVERIFY(switched.focus(QStringList{"Edit1", "Edit9", "Edit2"}));
    QCOMPARE(switched.log, (QStringList{"activated", "reset", Boshiamy, "reset", Plain, "reset",
                                        Boshiamy}));
}

// The focus in the window before another program takes the keyboard, the
// control given the focus while away (none for ""), the focus after the
// window is back, and what the framework is told and asked.
void TestInputMethodSwitch::theWindowGettingAndLosingTheKeyboard_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("whileAway");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("calls");

    const QString activated = QStringLiteral("activated");
    const QString deactivated = QStringLiteral("deactivated");
    QTest::newRow("left from Edit1, back into Edit1")
        << QStringList{"Edit1"} << QString() << QStringList{}
        << QStringList{activated, Boshiamy, deactivated, activated, Boshiamy};
    QTest::newRow("left from Edit1, back and a click into Edit9")
        << QStringList{"Edit1"} << QString() << QStringList{"Edit9"}
        << QStringList{activated, Boshiamy, deactivated, activated, Boshiamy, Plain};
    QTest::newRow("left from Edit1, back straight into Edit9")
        << QStringList{"Edit1"} << QStringLiteral("Edit9") << QStringList{}
        << QStringList{activated, Boshiamy, deactivated, activated, Plain};
    QTest::newRow("left from Edit9, back into Edit9")
        << QStringList{"Edit1", "Edit9"} << QString() << QStringList{}
        << QStringList{activated, Boshiamy, Plain, deactivated, activated};
    QTest::newRow("left from Button1, back straight into Edit2")
        << QStringList{} << QStringLiteral("Edit2") << QStringList{}
        << QStringList{activated, deactivated, activated, Boshiamy};
}

void TestInputMethodSwitch::theWindowGettingAndLosingTheKeyboard()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(QStringList, before);
    QFETCH(QString, whileAway);
    QFETCH(QStringList, after);
    QFETCH(QStringList, calls);

    Switched switched({});
    QVERIFY(switched.show());
    QVERIFY(switched.focus(before));
    QWidget other;
    const inkstat::test::WaylandFramesSettled otherSettled(other);
    other.setWindowTitle(QStringLiteral("another program"));
    QVERIFY(activate(other));
    if (!whileAway.isEmpty())
        switched.form.findChild<QWidget*>(whileAway)->setFocus(Qt::MouseFocusReason);
    QVERIFY(activate(switched.form));
    QVERIFY(switched.focus(after));
    QCoreApplication::processEvents();
    // Joined, so that a failure shows what the framework was told, not only
    // how many calls there were.
    QCOMPARE(switched.calls().join(QStringLiteral(", ")), calls.join(QStringLiteral(", ")));
}

// A framework whose calls act on the context focused last: the first switch
// waits until the window's own context exists, a second at most.
void TestInputMethodSwitch::theFirstSwitchWaitsForTheWindowsInputContext_data()
{
    QTest::addColumn<bool>("contextReports");
    QTest::newRow("the context reports its locale") << true;
    QTest::newRow("no report: asked after the bound") << false;
}

void TestInputMethodSwitch::theFirstSwitchWaitsForTheWindowsInputContext()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(bool, contextReports);
    FakeFramework::Modes modes;
    modes.actsOnFocusedContext = true;
    Switched switched(modes);
    QVERIFY(switched.show());
    QVERIFY(switched.focus(QStringLiteral("Edit1")));
    switched.clock.advance(999ms);
    QCOMPARE(switched.switches(), QStringList{});
    if (contextReports)
        Q_EMIT QGuiApplication::inputMethod()->localeChanged();
    else
        switched.clock.advance(1ms);
    QCOMPARE(switched.switches(), QStringList{Boshiamy});
    QVERIFY(switched.focus(QStringLiteral("Edit9")));
    QCOMPARE(switched.switches(), (QStringList{Boshiamy, Plain}));
}

// A switch reported lost is asked again a tenth of a second later, ten
// times in all at most.
void TestInputMethodSwitch::aLostSwitchIsAskedAgainAWhileLater_data()
{
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("on");
    QTest::newRow("none lost") << 0 << 1 << true;
    QTest::newRow("the first lost") << 1 << 2 << true;
    QTest::newRow("nine lost") << 9 << 10 << true;
    QTest::newRow("every one lost") << 100 << 10 << false;
}

void TestInputMethodSwitch::aLostSwitchIsAskedAgainAWhileLater()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(int, lost);
    QFETCH(int, asked);
    QFETCH(bool, on);
    FakeFramework::Modes modes;
    modes.losesFirst = lost;
    Switched switched(modes);
    QVERIFY(switched.show());
    QVERIFY(switched.focus(QStringLiteral("Edit1")));
    QCOMPARE(switched.switches().size(), 1);
    switched.clock.advance(99ms);
    QCOMPARE(switched.switches().size(), 1);
    for (int tenth = 0; tenth < 30; ++tenth)
        switched.clock.advance(100ms);
    QCOMPARE(switched.switches(), QStringList(asked, Boshiamy));
    QCOMPARE(switched.framework->on() == Boshiamy, on);
}

// A switch to 嘸蝦米 is lost and waits for its next try when the focus
// moves on to Edit9, or the window loses the keyboard: it is never asked
// again.
void TestInputMethodSwitch::retriesEndWithTheirMoment_data()
{
    QTest::addColumn<bool>("windowLeft");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("a newer decision") << false << QStringList{Boshiamy, Plain};
    QTest::newRow("the window lost the keyboard") << true << QStringList{Boshiamy};
}

void TestInputMethodSwitch::retriesEndWithTheirMoment()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(bool, windowLeft);
    QFETCH(QStringList, switches);
    FakeFramework::Modes modes;
    modes.losesFirst = 1;
    Switched switched(modes);
    QVERIFY(switched.show());
    QVERIFY(switched.focus(QStringLiteral("Edit1")));
    QWidget other;
    const inkstat::test::WaylandFramesSettled otherSettled(other);
    if (windowLeft)
        QVERIFY(activate(other));
    else
        QVERIFY(switched.focus(QStringLiteral("Edit9")));
    switched.clock.advance(2000ms);
    QCOMPARE(switched.switches(), switches);
    QCOMPARE(switched.framework->on(), QString());
}

// A framework whose answers come late, after the request's moment has gone:
// what the request still had to do is dropped.
void TestInputMethodSwitch::aLateAnswerActsOnlyWhileItIsStillWanted_data()
{
    QTest::addColumn<bool>("windowLeft");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("on");
    QTest::newRow("a newer focus move")
        << false << QStringList{"dropped 嘸蝦米", "applied plain"} << QString();
    QTest::newRow("the window lost the keyboard") << true << QStringList{"dropped 嘸蝦米"}
                                                  << QString();
}

void TestInputMethodSwitch::aLateAnswerActsOnlyWhileItIsStillWanted()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(bool, windowLeft);
    QFETCH(QStringList, answers);
    QFETCH(QString, on);
    FakeFramework::Modes modes;
    modes.answersLate = true;
    Switched switched(modes);
    QVERIFY(switched.show());
    QVERIFY(switched.focus(QStringLiteral("Edit1")));
    QWidget other;
    const inkstat::test::WaylandFramesSettled otherSettled(other);
    if (windowLeft)
        QVERIFY(activate(other));
    else
        QVERIFY(switched.focus(QStringLiteral("Edit9")));
    switched.framework->answer();
    QStringList answered = switched.log.filter(QRegularExpression("^(applied|dropped) "));
    QCOMPARE(answered, answers);
    QCOMPARE(switched.framework->on(), on);
}

// The focus moves before the framework is ready; once it is, what is still
// undecided is decided from where the focus was before to where it is.
void TestInputMethodSwitch::aFrameworkReadyLaterDecidesWhatIsUndecided_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("into Edit1") << QStringList{"Edit1"} << QStringList{Boshiamy};
    QTest::newRow("into Edit1 and on to Edit9") << QStringList{"Edit1", "Edit9"} << QStringList{};
}

void TestInputMethodSwitch::aFrameworkReadyLaterDecidesWhatIsUndecided()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(QStringList, path);
    QFETCH(QStringList, switches);
    FakeFramework::Modes modes;
    modes.readyLater = true;
    Switched switched(modes);
    QVERIFY(switched.show());
    QVERIFY(switched.focus(path));
    QCOMPARE(switched.switches(), QStringList{});
    switched.framework->becomeReady();
    QCOMPARE(switched.switches(), switches);
}

// The field that has the focus, whether 嘸蝦米 is enabled there, whether the
// user then enables it (1) or disables it (0), step by step, and what is
// asked for after the first switch.
void TestInputMethodSwitch::aChangedOfferIsFollowedInTheFocusedField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("hasPreferred");
    QTest::addColumn<QList<bool>>("offers");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("enabled under Edit1") << "Edit1" << false << QList<bool>{true}
                                         << QStringList{Boshiamy};
    QTest::newRow("disabled under Edit1") << "Edit1" << true << QList<bool>{false}
                                          << QStringList{Plain};
    QTest::newRow("disabled and enabled again") << "Edit8" << true << QList<bool>{false, true}
                                                << QStringList{Plain, Boshiamy};
    QTest::newRow("the same offer again") << "Edit1" << true << QList<bool>{true}
                                          << QStringList{};
    QTest::newRow("under Edit9") << "Edit9" << false << QList<bool>{true} << QStringList{};
}

void TestInputMethodSwitch::aChangedOfferIsFollowedInTheFocusedField()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(QString, field);
    QFETCH(bool, hasPreferred);
    QFETCH(QList<bool>, offers);
    QFETCH(QStringList, switches);
    FakeFramework::Modes modes;
    modes.hasPreferred = hasPreferred;
    Switched switched(modes);
    QVERIFY(switched.show());
    QVERIFY(switched.focus(QStringList{"Edit1", field}));
    const qsizetype before = switched.switches().size();
    for (const bool offer : offers)
        switched.framework->offer(offer);
    QCOMPARE(switched.switches().mid(before), switches);
}

// Input in Edit1, a move to Edit2 with a click, then the input that Edit2
// receives; each step "commit T", "compose T" (an empty T clears the
// composition), "key" (one that types nothing) or "click". The first rows
// are what each framework sent in a plain Qt program with two line edits,
// in the order Qt delivered it, as "wu" was left unfinished in the first
// and "mi" typed in the second: Qt commits the unfinished input into Edit1
// as the focus leaves it, the click reaches Edit2, and then Debian 12's
// IBus and Debian 13's Fcitx 5 commit the same again, into Edit2.
void TestInputMethodSwitch::repeatOfTheFieldLeftIsDroppedOnce_data()
{
    QTest::addColumn<QStringList>("inEdit1");
    QTest::addColumn<QStringList>("inEdit2");
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");

    const QString wu = QStringLiteral("嘸");
    const QString mi = QStringLiteral("米");
    const QStringList candidateLeft{"compose 嘸", "compose 嘸", "commit 嘸"};
    const QStringList ibusTypesMi{"compose", "compose 米", "compose 米", "compose", "commit 米"};
    const QStringList lettersLeft{"compose w", "compose wu", "commit wu"};
    const QStringList fcitx5TypesMi{"compose m", "compose mi", "commit 米"};
    QTest::newRow("IBus 1.5.27: the candidate again")
        << candidateLeft << QStringList{"click", "compose", "commit 嘸"} + ibusTypesMi << wu
        << mi;
    QTest::newRow("IBus 1.5.32: nothing again")
        << candidateLeft << QStringList{"click"} + ibusTypesMi << wu << mi;
    QTest::newRow("Fcitx 5.1.12: the letters again")
        << lettersLeft << QStringList{"click", "commit wu"} + fcitx5TypesMi << QStringLiteral("wu")
        << mi;
    QTest::newRow("Fcitx 5.0.21: nothing again")
        << lettersLeft << QStringList{"click"} + fcitx5TypesMi << QStringLiteral("wu") << mi;

    const QStringList committed{"commit 嘸"};
    QTest::newRow("the user composes the same")
        << committed << QStringList{"compose wu", "commit 嘸"} << wu << wu;
    QTest::newRow("the repeat, then the user's same")
        << committed << QStringList{"commit 嘸", "compose wu", "commit 嘸"} << wu << wu;
    QTest::newRow("another text") << committed << QStringList{"commit 米"} << wu << mi;
    QTest::newRow("another text first: only the first input may repeat")
        << committed << QStringList{"commit 米", "commit 嘸"} << wu << mi + wu;
    QTest::newRow("a key in Edit2 first") << committed << QStringList{"key", "commit 嘸"} << wu << wu;
    QTest::newRow("a key in Edit1 after its commit: the move committed nothing")
        << QStringList{"commit 嘸", "key"} << committed << wu << wu;
    QTest::newRow("a click in Edit1 after its commit")
        << QStringList{"commit 嘸", "click"} << committed << wu << wu;
    QTest::newRow("composing again in Edit1 after its commit")
        << QStringList{"commit 嘸", "compose mi"} << committed << wu << wu;
}

void TestInputMethodSwitch::repeatOfTheFieldLeftIsDroppedOnce()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(QStringList, inEdit1);
    QFETCH(QStringList, inEdit2);
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);

    Switched switched{FakeFramework::Modes{}};
    QVERIFY(switched.show());
    const auto send = [](QWidget* field, const QStringList& steps) {
        for (const QString& step : steps) {
            if (step == QLatin1String("key")) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
                QCoreApplication::sendEvent(field, &key);
                continue;
            }
            if (step == QLatin1String("click")) {
                const QPointF at = field->rect().center();
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent click(type, at, field->mapToGlobal(at), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                       : Qt::NoButton,
                                      Qt::NoModifier);
                    QCoreApplication::sendEvent(field, &click);
                }
                continue;
            }
            const QString what = step.section(' ', 1);
            QInputMethodEvent input(step.startsWith(QLatin1String("compose")) ? what : QString(),
                                    {});
            if (step.startsWith(QLatin1String("commit")))
                input.setCommitString(what);
            QCoreApplication::sendEvent(field, &input);
        }
    };
    QVERIFY(switched.focus(QStringLiteral("Edit1")));
    send(switched.form.Edit1, inEdit1);
    switched.form.Edit2->setFocus(Qt::MouseFocusReason);
    QVERIFY(switched.form.Edit2->hasFocus());
    send(switched.form.Edit2, inEdit2);
    QCOMPARE(switched.form.Edit1->text(), edit1);
    QCOMPARE(switched.form.Edit2->text(), edit2);
}

// The window goes with its switcher and the framework; what the framework
// says as it closes must not reach a switcher half destroyed (the sanitizer
// build shows it).
void TestInputMethodSwitch::aFrameworkThatTalksAsItClosesReachesNothingGone()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    FakeFramework::Modes modes;
    modes.answersLate = true;
    modes.talksAsItGoes = true;
    auto switched = std::make_unique<Switched>(modes);
    QVERIFY(switched->show());
    QVERIFY(switched->focus(QStringLiteral("Edit1")));
    switched->clock.advance(1s);
    QCOMPARE(switched->switches(), QStringList{Boshiamy});
    switched.reset();
}

QTEST_MAIN(TestInputMethodSwitch)
void TestInputMethodSwitch::keysPassTheFrameworkWhileThePlainLayoutIsOnItsWay_data()
{
    QTest::addColumn<bool>("pass");
    QTest::newRow("a framework that asks for it") << true;
    QTest::newRow("one that takes them itself") << false;
}

// Each step: the field focused (or none, for the answers to arrive), and the
// fields that then take input methods.
void TestInputMethodSwitch::keysPassTheFrameworkWhileThePlainLayoutIsOnItsWay()
{
    SKIP_WITHOUT_KEYBOARD_FOCUS();
    QFETCH(bool, pass);
    FakeFramework::Modes modes;
    modes.answersLate = true;
    modes.plainKeysPass = pass;
    Switched switched(modes);
    QVERIFY(switched.show());
    TForm1& form = switched.form;
    const auto taking = [&form] {
        QStringList names;
        for (QWidget* field : {form.Edit1, form.Edit9, form.Edit10})
            if (takesInputMethods(field))
                names.append(field->objectName());
        return names.join(QLatin1Char(' '));
    };
    const QString all = QStringLiteral("Edit1 Edit9 Edit10");
    // 嘸蝦米 on its way: its field needs the framework.
    QVERIFY(switched.focus(QStringLiteral("Edit1")));
    QCOMPARE(taking(), all);
    switched.framework->answer();
    QVERIFY(switched.focus(QStringLiteral("Edit9")));
    QCOMPARE(taking(), pass ? QStringLiteral("Edit1 Edit10") : all);
    // On to a field that asks for nothing new: the same switch is still on
    // its way.
    QVERIFY(switched.focus(QStringLiteral("Edit10")));
    QCOMPARE(taking(), pass ? QStringLiteral("Edit1 Edit9") : all);
    switched.framework->answer();
    QCOMPARE(taking(), all);
    // Back into the eight before the plain layout has landed.
    QVERIFY(switched.focus(QStringLiteral("Edit9")));
    QVERIFY(switched.focus(QStringLiteral("Edit1")));
    QCOMPARE(taking(), all);
    // And the window losing the keyboard while it is on its way.
    switched.framework->answer();
    QVERIFY(switched.focus(QStringLiteral("Edit9")));
    QWidget other;
    QVERIFY(activate(other));
    QCOMPARE(taking(), all);
}

#include "tst_inputmethodswitch.moc"
