// The window's fields under a real input-method framework: run by
// with-ime-session.sh on an X server with a window manager, keys pressed by
// xdotool, what they type read back from the fields, and the framework's
// current input method read back from the framework.
//
// INKSTAT_IME_CASE says what the session holds: "enabled" (嘸蝦米 on),
// "installed" (there but not on) or "absent" (not there, another input method
// on). The session's framework is INKSTAT_IME_FRAMEWORK: fcitx5, ibus or none.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

namespace {

QString helper(const char* name)
{
    return QStringLiteral(INKSTAT_IME_HELPERS "/") + QLatin1String(name);
}

// Runs a tool to its end while the window goes on handling its events, and
// gives what it printed.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process.waitForFinished(5);
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void keys(const QStringList& names)
{
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                               QStringLiteral("40")} + names);
}

void type(const QString& text)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

void click(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                    QString::number(at.y()), QStringLiteral("click"),
                                    QStringLiteral("1")});
}

QString currentInputMethod()
{
    return run(helper("current-im.sh"), {});
}

QString framework()
{
    return qEnvironmentVariable("INKSTAT_IME_FRAMEWORK", QStringLiteral("none"));
}

bool wubaxiamiOn()
{
    return framework() != QLatin1String("none") &&
           qEnvironmentVariable("INKSTAT_IME_CASE") == QLatin1String("enabled");
}

// What the eight fields have on while they have the focus, and what "wu"
// and a space type there.
QString eightInputMethod()
{
    if (framework() == QLatin1String("none"))
        return {};
    return wubaxiamiOn() ? qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI")
                         : qEnvironmentVariable("INKSTAT_IME_KEYBOARD");
}

QString eightTyped()
{
    return wubaxiamiOn() ? QStringLiteral("嘸") : QStringLiteral("wu ");
}

QString plainLayout()
{
    return qEnvironmentVariable("INKSTAT_IME_KEYBOARD");
}

}  // namespace

class TestInputMethodTyping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void tabFromButton1RightAfterStart();
    void clickIntoAField();
    void fromOneOfTheEightToTheNext();
    void toEdit9To11AndToButton1();
    void unfinishedInputStaysInTheFieldLeft();
    void windowDeactivatedByAnotherClient();
    void nothingPrintedWithoutAFramework();

private:
    void showForm();
    void typeAndExpect(QLineEdit* field, const QString& text, const QString& expected);

    std::unique_ptr<TForm1> form_;
    QStringList messages_;
    bool firstWindow_ = true;
};

namespace {
QStringList* recorded = nullptr;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (recorded)
        recorded->append(message);
}
}  // namespace

void TestInputMethodTyping::init()
{
    // The same code runs where a compositor carries the framework, but no
    // key reaches a window there without a seat.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        QSKIP("headless Weston has no seat");
    messages_.clear();
    recorded = &messages_;
    qInstallMessageHandler(recordMessage);
}

void TestInputMethodTyping::cleanup()
{
    Form1 = nullptr;
    form_.reset();
    qInstallMessageHandler(nullptr);
    recorded = nullptr;
}

void TestInputMethodTyping::showForm()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    // As the program's entry does.
    new InputMethodSwitcher(form_.get());
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTRY_VERIFY(form_->Button1->hasFocus());
    // Fcitx 5's plugin reports its first locale, which tells that the
    // window's input context exists, once for each process: a later window
    // waits out the bounded wait for it.
    if (!firstWindow_ && framework() == QLatin1String("fcitx5"))
        QTest::qWait(1200);
    firstWindow_ = false;
}

void TestInputMethodTyping::typeAndExpect(QLineEdit* field, const QString& text,
                                          const QString& expected)
{
    field->clear();
    type(text);
    keys({QStringLiteral("space")});
    QTRY_COMPARE(field->text(), expected);
}

void TestInputMethodTyping::tabFromButton1RightAfterStart()
{
    showForm();
    // Before the framework has made the window's input context.
    keys({QStringLiteral("Tab")});
    QTRY_VERIFY(form_->Edit1->hasFocus());
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    typeAndExpect(form_->Edit1, QStringLiteral("wu"), eightTyped());
}

void TestInputMethodTyping::clickIntoAField()
{
    showForm();
    QTest::qWait(300);
    click(form_->Edit3);
    QTRY_VERIFY(form_->Edit3->hasFocus());
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    typeAndExpect(form_->Edit3, QStringLiteral("wu"), eightTyped());
    click(form_->Edit10);
    QTRY_VERIFY(form_->Edit10->hasFocus());
    if (framework() != QLatin1String("none"))
        QTRY_COMPARE(currentInputMethod(), plainLayout());
    typeAndExpect(form_->Edit10, QStringLiteral("wu"), QStringLiteral("wu "));
}

void TestInputMethodTyping::fromOneOfTheEightToTheNext()
{
    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    for (QLineEdit* field : {form_->Edit2, form_->Edit3, form_->Edit8}) {
        keys({QStringLiteral("Tab")});
        if (field == form_->Edit8)
            keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                  QStringLiteral("Tab")});
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(currentInputMethod(), eightInputMethod());
        typeAndExpect(field, QStringLiteral("wu"), eightTyped());
    }
}

void TestInputMethodTyping::toEdit9To11AndToButton1()
{
    showForm();
    form_->Edit8->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    for (QLineEdit* field : {form_->Edit9, form_->Edit10, form_->Edit11}) {
        keys({QStringLiteral("Tab")});
        QTRY_VERIFY(field->hasFocus());
        if (framework() != QLatin1String("none"))
            QTRY_COMPARE(currentInputMethod(), plainLayout());
        typeAndExpect(field, QStringLiteral("wu"), QStringLiteral("wu "));
    }
    // Back into the eight, then out to the button.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")});
    QTRY_VERIFY(form_->Edit8->hasFocus());
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    click(form_->Button1);
    QTRY_VERIFY(form_->Button1->hasFocus());
    if (framework() != QLatin1String("none"))
        QTRY_COMPARE(currentInputMethod(), plainLayout());
}

void TestInputMethodTyping::unfinishedInputStaysInTheFieldLeft()
{
    if (!wubaxiamiOn())
        QSKIP("Only 嘸蝦米 leaves input unfinished here.");
    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    // Unfinished: no space to choose the candidate. The input method takes
    // Tab itself then, so the focus moves by a click.
    type(QStringLiteral("wu"));
    QTest::qWait(300);
    QVERIFY(form_->Edit1->text().isEmpty());
    click(form_->Edit2);
    QTRY_VERIFY(form_->Edit2->hasFocus());
    QTest::qWait(500);
    QCOMPARE(form_->Edit2->text(), QString());
    typeAndExpect(form_->Edit2, QStringLiteral("mi"), QStringLiteral("米"));
    // The same leaving the eight.
    type(QStringLiteral("sha"));
    QTest::qWait(300);
    click(form_->Edit9);
    QTRY_VERIFY(form_->Edit9->hasFocus());
    QTRY_COMPARE(currentInputMethod(), plainLayout());
    QTest::qWait(300);
    QCOMPARE(form_->Edit9->text(), QString());
    qInfo() << "left with unfinished input, Edit1 holds" << form_->Edit1->text() << "and Edit2"
            << form_->Edit2->text();
}

void TestInputMethodTyping::windowDeactivatedByAnotherClient()
{
    if (framework() == QLatin1String("none"))
        QSKIP("Without a framework there is no input method to keep.");
    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());

    QProcess other;
    other.start(QStringLiteral(INKSTAT_IME_OTHER_CLIENT), {QStringLiteral("Other")});
    QVERIFY(other.waitForStarted());
    const auto said = [&other](const QString& line) {
        return QString::fromUtf8(other.peek(1 << 16)).split(QLatin1Char('\n')).contains(line);
    };
    QTRY_VERIFY_WITH_TIMEOUT(said(QStringLiteral("active")), 10000);
    QTRY_VERIFY(!form_->isActiveWindow());
    // Fcitx 5 keeps a state for each window, and the other one has what a
    // new window gets: the second table, where the user has it on; IBus has
    // one engine for all, left as it was.
    const bool absent = qEnvironmentVariable("INKSTAT_IME_CASE") == QLatin1String("absent");
    QString expected = eightInputMethod();
    if (framework() == QLatin1String("fcitx5"))
        expected = absent ? qEnvironmentVariable("INKSTAT_IME_OTHER") : plainLayout();
    QTest::qWait(500);
    QCOMPARE(currentInputMethod(), expected);
    type(QStringLiteral("wu"));
    keys({QStringLiteral("space")});
    QString typed = QStringLiteral("wu ");
    if (expected == qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI"))
        typed = QStringLiteral("嘸");
    else if (expected == qEnvironmentVariable("INKSTAT_IME_OTHER"))
        typed = QStringLiteral("戊");
    // Fcitx 5 was seen to take more than a second to follow the activation
    // to another window on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(said(QStringLiteral("text ") + typed), 10000);
    other.terminate();
    other.waitForFinished();
    // Back in the window, the field has its input method again.
    form_->activateWindow();
    QTRY_VERIFY(form_->isActiveWindow());
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
}

void TestInputMethodTyping::nothingPrintedWithoutAFramework()
{
    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_VERIFY(form_->Edit1->hasFocus());
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    typeAndExpect(form_->Edit1, QStringLiteral("wu"), eightTyped());
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
          QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
          QStringLiteral("Tab"), QStringLiteral("Tab")});
    QTRY_VERIFY(form_->Edit9->hasFocus());
    QTest::qWait(300);
    QCOMPARE(messages_, QStringList());
}

QTEST_MAIN(TestInputMethodTyping)
#include "tst_inputmethodtyping.moc"
