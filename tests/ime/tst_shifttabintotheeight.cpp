// Shift+Tab from Edit9 into Edit8 under IBus with ibus-table's own default
// settings, where a left Shift pressed and released alone toggles the table
// to plain letters: the Shift held as a hand holds it (150 ms), the table's
// first code typed into Edit8 must give its character every round.
//
// Runs in a private IBus session (with-ime-session.sh ibus), whose user has
// that toggle turned off: the test takes the setting out again. Rounds:
// INKSTAT_IME_ROUNDS (default 10); Shift released INKSTAT_IME_SHIFT_AFTER_TAB_MS
// after the Tab (default 100); each round's result is printed.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <memory>

#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

namespace {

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

void xdotool(const QStringList& arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

QString currentInputMethod()
{
    return run(QStringLiteral(INKSTAT_IME_HELPERS "/current-im.sh"), {});
}

void click(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// ibus-table's defaults for its user: the session made them otherwise.
bool restoreTableDefaults()
{
    const QString path = qEnvironmentVariable("INKSTAT_IME_HOME") +
                         QStringLiteral("/config/glib-2.0/settings/keyfile");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray kept;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.startsWith("keybindings="))
            kept += line + '\n';
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(kept);
    return true;
}

}  // namespace

class TestShiftTabIntoTheEight : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tableTypesAfterEveryShiftTab();
};

void TestShiftTabIntoTheEight::tableTypesAfterEveryShiftTab()
{
    if (qEnvironmentVariable("INKSTAT_IME_FRAMEWORK") != QLatin1String("ibus") ||
        qEnvironmentVariable("INKSTAT_IME_CASE") != QLatin1String("enabled"))
        QSKIP("needs a private IBus session with 嘸蝦米 among the user's engines");
    QVERIFY(restoreTableDefaults());
    const int rounds = qEnvironmentVariableIsSet("INKSTAT_IME_ROUNDS")
                           ? qEnvironmentVariableIntValue("INKSTAT_IME_ROUNDS")
                           : 10;
    // A hand lets go of Shift a moment after the Tab, by when the switch
    // has landed: that release reaches the engine switched to.
    const int releaseAfterTabMs = qEnvironmentVariableIsSet("INKSTAT_IME_SHIFT_AFTER_TAB_MS")
                                      ? qEnvironmentVariableIntValue("INKSTAT_IME_SHIFT_AFTER_TAB_MS")
                                      : 100;
    TForm1 form;
    Form1 = &form;
    new InputMethodSwitcher(&form);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::qWait(300);
    const QString table = qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI");
    const QString plain = qEnvironmentVariable("INKSTAT_IME_KEYBOARD");
    click(form.Edit9);
    QTRY_VERIFY(form.Edit9->hasFocus());
    QTRY_COMPARE(currentInputMethod(), plain);
    int typedByTheTable = 0;
    QStringList typed;
    for (int round = 0; round < rounds; ++round) {
        form.Edit8->clear();
        // As a hand does it, each key a command of its own.
        xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
        QTest::qWait(150);
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        if (releaseAfterTabMs > 0)
            QTest::qWait(releaseAfterTabMs);
        xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
        QTRY_VERIFY(form.Edit8->hasFocus());
        QTRY_COMPARE(currentInputMethod(), table);
        QTest::qWait(100);
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"),
                 QStringLiteral("a"), QStringLiteral("space")});
        QTRY_VERIFY_WITH_TIMEOUT(!form.Edit8->text().isEmpty(), 3000);
        QTest::qWait(200);
        typed.append(form.Edit8->text());
        if (form.Edit8->text() == QStringLiteral("一"))
            ++typedByTheTable;
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        QTRY_VERIFY(form.Edit9->hasFocus());
        QTRY_COMPARE(currentInputMethod(), plain);
        form.Edit9->clear();
    }
    qInfo().noquote() << "typed by the table in" << typedByTheTable << "of" << rounds
                      << "rounds:" << typed.join(QLatin1Char('|'));
    Form1 = nullptr;
    QCOMPARE(typedByTheTable, rounds);
}

QTEST_MAIN(TestShiftTabIntoTheEight)
#include "tst_shifttabintotheeight.moc"
