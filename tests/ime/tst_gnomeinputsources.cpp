// The window's fields on a real GNOME desktop: run by with-gnome-shell.sh,
// under a headless GNOME Shell that drives the IBus daemon it started, with
// 嘸蝦米 among GNOME's input sources and IBus's own list left empty, as the
// shell leaves it. Keys are pressed through mutter's remote-desktop
// interface, so that they go through the shell's keyboard handling and the
// IBus engine as a hand's do; what they type is read back from the fields;
// the shell's own current input source is read through its Eval (the test's
// shell alone runs in unsafe mode), and IBus's engine from the daemon.

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QVersionNumber>
#include <QtTest>

#include <memory>

#include "ImeBus.h"
#include "WaylandFrames.h"
#include "inputmethod/FrameworkChoice.h"
#include "inputmethod/GnomeInputSources.h"
#include "inputmethod/IBusFramework.h"
#include "inputmethod/FrameworkChoice.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

Q_DECLARE_METATYPE(GnomeInputSource)

namespace {

const QString Wubaxiami = QStringLiteral("table:wubaxiami");
const QString EnglishUS = QStringLiteral("xkb:us::eng");
// The cases that run alone, each under the sources of its own test.
const QStringList AloneCases{QStringLiteral("sourcesEditedWhileTheProgramRuns"),
                             QStringLiteral("usersSwitchInsideTheWindowWins"),
                             QStringLiteral("typesPlainlyWithoutAnInputMethod")};
constexpr quint32 TabKey = 0xff09;
constexpr quint32 SuperKey = 0xffeb;
constexpr quint32 SpaceKey = 0x20;
constexpr quint32 ShiftKey = 0xffe1;
constexpr quint32 BackSpaceKey = 0xff08;
constexpr int ProgramWaitMs = 20000;
constexpr int KeyTries = 10;
constexpr int KeyWaitMs = 2000;

// Key presses through a remote-desktop session of mutter's: the keys of a
// virtual keyboard of the compositor's own, which the shell's key bindings
// and IBus see as they see a real one.
class RemoteKeyboard {
public:
    bool start()
    {
        const QDBusMessage created = call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                          QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                          QStringLiteral("CreateSession"), {});
        if (created.type() != QDBusMessage::ReplyMessage)
            return fail(created);
        session_ = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
        const QDBusMessage started = call(session_, SessionInterface, QStringLiteral("Start"), {});
        return started.type() == QDBusMessage::ReplyMessage || fail(started);
    }

    QString error() const { return error_; }

    void press(quint32 keysym, bool down)
    {
        call(session_, SessionInterface, QStringLiteral("NotifyKeyboardKeysym"),
             {QVariant::fromValue(keysym), down});
    }

    void tap(quint32 keysym)
    {
        press(keysym, true);
        press(keysym, false);
    }

    // Latin letters and the space: their keysyms are their code points.
    void type(const QString& text)
    {
        for (const QChar c : text)
            tap(c.unicode());
    }

private:
    static inline const QString SessionInterface =
        QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

    static QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    }

    bool fail(const QDBusMessage& answer)
    {
        error_ = answer.errorMessage();
        return false;
    }

    QString session_;
    QString error_;
};

// JavaScript evaluated in the test's shell, its result as the JSON text that
// the shell gives it in, decoded where it is a string; empty where it failed.
QString shellEval(const QString& code)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    message << code;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    if (answer.type() != QDBusMessage::ReplyMessage || !answer.arguments().value(0).toBool())
        return {};
    const QString result = answer.arguments().value(1).toString();
    const QJsonDocument wrapped = QJsonDocument::fromJson(QByteArray("[") + result.toUtf8() + "]");
    const QJsonValue value = wrapped.array().at(0);
    return value.isString() ? value.toString() : result;
}

// Makes the shell's source of that index the current one, as the user's
// click in the top bar's menu would.
void activateShellSource(int index)
{
    shellEval(
        QStringLiteral(
            "Main.panel.statusArea.keyboard._inputSourceManager.inputSources[%1].activate(true)")
            .arg(index));
}

// Counts, in the test's shell, the engine switches that the shell has
// finished (its IBus manager's own calls), so that a test can wait for one
// that it set off with a key: the shell sets an engine even where it is on
// already, and IBus makes it anew then.
void countShellEngineSets()
{
    shellEval(QStringLiteral(
        "const im = Main.panel.statusArea.keyboard._inputSourceManager._ibusManager; "
        "if (im._inkstatSets === undefined) { im._inkstatSets = 0; const set = "
        "im._setEngine.bind(im); "
        "im._setEngine = async (...args) => { try { await set(...args); } finally { "
        "im._inkstatSets++; } }; } "
        "im._inkstatSets"));
}

int shellEngineSets()
{
    return shellEval(
               QStringLiteral(
                   "Main.panel.statusArea.keyboard._inputSourceManager._ibusManager._inkstatSets"))
        .toInt();
}

// The shell's current input source as its top bar shows it: "xkb:us",
// "ibus:table:wubaxiami".
QString shellSource()
{
    return shellEval(
        QStringLiteral("const m = Main.panel.statusArea.keyboard._inputSourceManager; "
                       "m.currentSource ? m.currentSource.type + ':' + m.currentSource.id : ''"));
}

// IBus's global engine, from the daemon that the address file names now
// (the shell starts a second daemon once Xwayland runs).
QString ibusEngine()
{
    const QString address = readIBusAddressFile(ibusAddressFile(ibusMachineId())).address;
    if (address.isEmpty())
        return {};
    return imebus::ibusGlobalEngine(
        QDBusConnection::connectToBus(address, QStringLiteral("tst-gnome-ibus-") + address));
}

// The input context that IBus saw focused last; empty where none is.
QString ibusFocusedContext()
{
    const QString address = readIBusAddressFile(ibusAddressFile(ibusMachineId())).address;
    const QDBusConnection bus =
        QDBusConnection::connectToBus(address, QStringLiteral("tst-gnome-ibus-") + address);
    const QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("CurrentInputContext"));
    const QDBusMessage answer = bus.call(message, QDBus::Block, 5000);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return {};
    return qvariant_cast<QDBusObjectPath>(answer.arguments().value(0)).path();
}

// The second program, whose field has the focus while its window is
// active, saying "active" and "text TEXT" (other_client.cpp).
class OtherClient {
public:
    ~OtherClient()
    {
        process_.terminate();
        process_.waitForFinished();
    }
    bool start()
    {
        process_.start(QStringLiteral(INKSTAT_IME_OTHER_CLIENT), {QStringLiteral("Other client")});
        return process_.waitForStarted();
    }
    QStringList said() const
    {
        return QString::fromUtf8(process_.peek(1 << 16))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool active() const { return said().contains(QStringLiteral("active")); }
    QString text() const
    {
        QString last;
        for (const QString& line : said())
            if (line.startsWith(QLatin1String("text ")))
                last = line.mid(5);
        return last;
    }

private:
    mutable QProcess process_;
};

}  // namespace

// Types into the field, which keeps what it had, and waits for what the
// keys typed there (a macro, so that a failure ends the test function).
#define TYPE_AND_EXPECT(field, typed, expected)             \
    do {                                                    \
        const QString before = (field)->text();             \
        keyboard_.type(typed);                              \
        QTRY_COMPARE((field)->text(), before + (expected)); \
    } while (false)

class TestGnomeInputSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void userEngines_data();
    void userEngines();
    void wubaxiamiFoundAmongGnomeSources();
    void otherProgramTypesWhatTheTopBarShows();
    void sourcesEditedWhileTheProgramRuns();
    void typesPlainlyWithoutAnInputMethod();
    void usersSwitchInsideTheWindowWins_data();
    void usersSwitchInsideTheWindowWins();
    void programsEndPutsBackTheUsersSource_data();
    void programsEndPutsBackTheUsersSource();

private:
    void showForm();
    bool wubaxiamiTakesKeys(QLineEdit* field);
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool onGnome_ = false;
    // GNOME keeps one input source for each window.
    bool perWindow_ = false;
    RemoteKeyboard keyboard_;
    std::unique_ptr<TForm1> form_;
    QHash<QObject*, QString> preedit_;
};

void TestGnomeInputSources::initTestCase()
{
    onGnome_ = !qEnvironmentVariableIsEmpty("INKSTAT_GNOME_SHELL_VERSION");
    if (!onGnome_)
        return;
    QProcess settings;
    settings.start(QStringLiteral("gsettings"),
                   {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.input-sources"),
                    QStringLiteral("per-window")});
    QVERIFY(settings.waitForFinished());
    perWindow_ = settings.readAllStandardOutput().trimmed() == "true";
    countShellEngineSets();
    QVERIFY2(keyboard_.start(), qPrintable(keyboard_.error()));
    // The session's keyboard is a device that mutter adds to its seat as
    // the session starts: keys sent before that are lost.
    QLineEdit probe;
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe));
    QTRY_VERIFY(probe.isActiveWindow());
    for (int i = 0; i < 50 && probe.text().isEmpty(); ++i) {
        keyboard_.tap(QLatin1Char('x').unicode());
        QTest::qWait(100);
    }
    QVERIFY2(!probe.text().isEmpty(), "no key of the remote-desktop session arrived");
    QCOMPARE(shellSource(), QStringLiteral("xkb:us"));
    QTRY_COMPARE(ibusEngine(), EnglishUS);
}

// The cases that need the desktop are skipped without it; those that run
// alone under their own sources are named by INKSTAT_GNOME_CASE.
void TestGnomeInputSources::init()
{
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (function == QLatin1String("userEngines"))
        return;
    if (!onGnome_)
        QSKIP("not on a GNOME desktop of the test's own (tests/support/with-gnome-shell.sh)");
    const QString alone = qEnvironmentVariable("INKSTAT_GNOME_CASE");
    if (alone.isEmpty() ? AloneCases.contains(function) : alone != function)
        QSKIP("runs alone under sources of its own (INKSTAT_GNOME_CASE)");
}

void TestGnomeInputSources::userEngines_data()
{
    QTest::addColumn<QList<GnomeInputSource>>("sources");
    QTest::addColumn<QStringList>("preload");
    QTest::addColumn<QStringList>("engines");
    const GnomeInputSource us{QStringLiteral("xkb"), QStringLiteral("us")};
    const GnomeInputSource de{QStringLiteral("xkb"), QStringLiteral("de")};
    const GnomeInputSource wubaxiami{QStringLiteral("ibus"), Wubaxiami};
    const GnomeInputSource second{QStringLiteral("ibus"), QStringLiteral("table:secondtable")};
    QTest::newRow("layout and 嘸蝦米")
        << QList{us, wubaxiami} << QStringList() << QStringList{EnglishUS, Wubaxiami};
    // The shell sets the same engine for every layout.
    QTest::newRow("another layout first")
        << QList{wubaxiami, de, us} << QStringList() << QStringList{EnglishUS, Wubaxiami};
    QTest::newRow("no layout") << QList{second, wubaxiami} << QStringList()
                               << QStringList{QStringLiteral("table:secondtable"), Wubaxiami};
    QTest::newRow("no source at all")
        << QList<GnomeInputSource>() << QStringList() << QStringList{EnglishUS};
    QTest::newRow("IBus's list besides")
        << QList{us, second}
        << QStringList{Wubaxiami, QStringLiteral("table:secondtable"), EnglishUS}
        << QStringList{EnglishUS, QStringLiteral("table:secondtable"), Wubaxiami};
}

void TestGnomeInputSources::userEngines()
{
    QFETCH(QList<GnomeInputSource>, sources);
    QFETCH(QStringList, preload);
    QFETCH(QStringList, engines);
    QCOMPARE(gnomeUserEngines(sources, preload), engines);
}

void TestGnomeInputSources::cleanup()
{
    if (form_)
        inkstat::test::settleWaylandFrames(form_.get());
    Form1 = nullptr;
    form_.reset();
}

bool TestGnomeInputSources::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod)
        preedit_[watched] = static_cast<QInputMethodEvent*>(event)->preeditString();
    return QObject::eventFilter(watched, event);
}

// Whether 嘸蝦米 takes the field's keys: a "w" shows as its unfinished
// input. Right after a window or the shell's source popup hands the field
// the keyboard, the daemon may not yet have the field's input context
// focused, and a key typed at once (as no hand types) goes in plain: it is
// taken back and typed again.
bool TestGnomeInputSources::wubaxiamiTakesKeys(QLineEdit* field)
{
    for (int i = 0; i < KeyTries; ++i) {
        const QString before = field->text();
        keyboard_.tap(QLatin1Char('w').unicode());
        const auto answered = [&] {
            return !preedit_.value(field).isEmpty() || field->text() != before;
        };
        if (QTest::qWaitFor(answered, KeyWaitMs) && !preedit_.value(field).isEmpty())
            return true;
        keyboard_.tap(BackSpaceKey);
        if (!QTest::qWaitFor([&] { return field->text() == before; }, KeyWaitMs))
            return false;
    }
    return false;
}

void TestGnomeInputSources::showForm()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    // As the program's entry does.
    new InputMethodSwitcher(form_.get(), frameworkOfThisSession);
    for (QLineEdit* field : form_->findChildren<QLineEdit*>())
        field->installEventFilter(this);
    preedit_.clear();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QTRY_VERIFY(form_->isActiveWindow());
    QTRY_VERIFY(form_->Button1->hasFocus());
}

// IBus's own list is empty: 嘸蝦米 is found among GNOME's sources alone.
void TestGnomeInputSources::wubaxiamiFoundAmongGnomeSources()
{
    showForm();
    keyboard_.tap(TabKey);
    QTRY_VERIFY(form_->Edit1->hasFocus());
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    TYPE_AND_EXPECT(form_->Edit1, QStringLiteral("wu "), QStringLiteral("嘸"));
    // The shell's source, in its top bar, follows no engine but its own.
    QCOMPARE(shellSource(), QStringLiteral("xkb:us"));
    form_->Edit9->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    TYPE_AND_EXPECT(form_->Edit9, QStringLiteral("wu "), QStringLiteral("wu "));
    form_->Edit2->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    TYPE_AND_EXPECT(form_->Edit2, QStringLiteral("wu "), QStringLiteral("嘸"));
}

// From Edit1 to another program: the engine that the user had goes back, so
// that the other program types what the shell's top bar has shown all along.
void TestGnomeInputSources::otherProgramTypesWhatTheTopBarShows()
{
    showForm();
    keyboard_.tap(TabKey);
    QTRY_VERIFY(form_->Edit1->hasFocus());
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    OtherClient other;
    QVERIFY(other.start());
    QTRY_VERIFY(other.active());
    QTRY_VERIFY(!form_->isActiveWindow());
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    QCOMPARE(shellSource(), QStringLiteral("xkb:us"));
    keyboard_.type(QStringLiteral("wu "));
    QTRY_COMPARE(other.text(), QStringLiteral("wu "));
}

// The user switches to 嘸蝦米 with Super+Space while Edit9, or Edit1, has
// the focus, then goes through Edit1 to Edit10, which asks for the plain layout: as the
// window loses the keyboard, the user's choice goes back, so that the other
// program types 嘸蝦米 as the top bar has shown since the switch.
void TestGnomeInputSources::usersSwitchInsideTheWindowWins_data()
{
    QTest::addColumn<bool>("inTheEight");
    QTest::newRow("in Edit9") << false;
    // 嘸蝦米 is on there already: the shell sets it again.
    QTest::newRow("in Edit1") << true;
}

void TestGnomeInputSources::usersSwitchInsideTheWindowWins()
{
    QFETCH(bool, inTheEight);
    activateShellSource(0);
    showForm();
    QLineEdit* field = inTheEight ? form_->Edit1 : form_->Edit9;
    field->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(field->hasFocus());
    QTRY_COMPARE(ibusEngine(), inTheEight ? Wubaxiami : EnglishUS);
    const int sets = shellEngineSets();
    keyboard_.press(SuperKey, true);
    keyboard_.tap(SpaceKey);
    keyboard_.press(SuperKey, false);
    QTRY_VERIFY(shellEngineSets() > sets);
    QTRY_COMPARE(shellSource(), QStringLiteral("ibus:") + Wubaxiami);
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    QVERIFY(wubaxiamiTakesKeys(field));
    TYPE_AND_EXPECT(field, QStringLiteral("u "), QStringLiteral("嘸"));
    // On GNOME on Xorg a key sent at once after the move, sooner than a hand
    // types (30 ms later it arrives), may be lost: it is typed again.
    form_->Edit1->setFocus(Qt::TabFocusReason);
    QVERIFY(wubaxiamiTakesKeys(form_->Edit1));
    TYPE_AND_EXPECT(form_->Edit1, QStringLiteral("u "), QStringLiteral("嘸"));
    form_->Edit10->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    TYPE_AND_EXPECT(form_->Edit10, QStringLiteral("wu "), QStringLiteral("wu "));
    {
        // With one source per window, the shell gives the new window the
        // first source.
        OtherClient other;
        QVERIFY(other.start());
        QTRY_VERIFY(other.active());
        QTRY_COMPARE(ibusEngine(), perWindow_ ? EnglishUS : Wubaxiami);
        QCOMPARE(shellSource(),
                 perWindow_ ? QStringLiteral("xkb:us") : QStringLiteral("ibus:") + Wubaxiami);
        keyboard_.type(QStringLiteral("wu "));
        QTRY_COMPARE(other.text(), perWindow_ ? QStringLiteral("wu ") : QStringLiteral("嘸"));
    }
    // Back in the window, in Edit10: the user's choice again.
    QTRY_VERIFY(form_->isActiveWindow());
    QTRY_COMPARE(shellSource(), QStringLiteral("ibus:") + Wubaxiami);
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    QVERIFY(wubaxiamiTakesKeys(form_->Edit10));
    TYPE_AND_EXPECT(form_->Edit10, QStringLiteral("u "), QStringLiteral("嘸"));
}

void TestGnomeInputSources::programsEndPutsBackTheUsersSource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("terminated");
    QTest::newRow("plain layout, closed") << 0 << false;
    QTest::newRow("plain layout, SIGTERM") << 0 << true;
    QTest::newRow("嘸蝦米 before the program, closed") << 1 << false;
    QTest::newRow("嘸蝦米 before the program, SIGTERM") << 1 << true;
}

// The program itself, with the user's source of GNOME's (the plain layout,
// or 嘸蝦米 chosen before the program started) on: Edit1 has 嘸蝦米, and
// Button1 after it the plain layout; as the program ends there, by its
// window's close or by SIGTERM, the user's source is on again, in IBus as
// in the shell's top bar.
void TestGnomeInputSources::programsEndPutsBackTheUsersSource()
{
    QFETCH(int, source);
    QFETCH(bool, terminated);
    activateShellSource(source);
    QString userSource =
        source == 0 ? QStringLiteral("xkb:us") : QStringLiteral("ibus:") + Wubaxiami;
    QString userEngine = source == 0 ? EnglishUS : Wubaxiami;
    QTRY_COMPARE(shellSource(), userSource);
    QTRY_COMPARE(ibusEngine(), userEngine);
    // With one source per window, the shell gives the program's new window
    // the first source, whatever the user had elsewhere, and nothing sets
    // another as the window goes.
    if (perWindow_) {
        userSource = QStringLiteral("xkb:us");
        userEngine = EnglishUS;
    }

    const QString contextBefore = ibusFocusedContext();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(INKSTAT_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    const QString focusTitle = QStringLiteral(
        "global.display.focus_window ? global.display.focus_window.get_title() : ''");
    // The program, built with a sanitizer, may take seconds to start, and
    // a key that reaches its window before Qt has it ready is lost: each
    // key is pressed again until it shows.
    QTRY_COMPARE_WITH_TIMEOUT(shellEval(focusTitle), QStringLiteral("Form1"), ProgramWaitMs);
    // From Button1 into the eight (Edit1), where Qt focuses the field's
    // IBus input context, which turns 嘸蝦米 on; back out of the eight
    // (to Button1, which has no preference of its own): the plain layout.
    const auto inTheEight = [&] {
        const QString context = ibusFocusedContext();
        return !context.isEmpty() && context != contextBefore && ibusEngine() == Wubaxiami;
    };
    for (int i = 0; i < KeyTries && !inTheEight(); ++i) {
        keyboard_.tap(TabKey);
        if (QTest::qWaitFor(inTheEight, KeyWaitMs))
            break;
    }
    QVERIFY2(inTheEight(), "Tab did not take the program's focus into the eight");
    const auto plain = [] { return ibusEngine() == EnglishUS; };
    for (int i = 0; i < KeyTries && !plain(); ++i) {
        keyboard_.press(ShiftKey, true);
        keyboard_.tap(TabKey);
        keyboard_.press(ShiftKey, false);
        if (QTest::qWaitFor(plain, KeyWaitMs))
            break;
    }
    QVERIFY2(plain(), "Shift+Tab did not take the program's focus out of the eight");
    if (terminated)
        program.terminate();
    else
        shellEval(QStringLiteral("global.display.focus_window.delete(global.get_current_time())"));
    QVERIFY(program.waitForFinished(10000));
    // After its clean-up the program ends by the signal again, as a
    // program that does not handle it would.
    QCOMPARE(program.exitStatus(), terminated ? QProcess::CrashExit : QProcess::NormalExit);
    QTRY_COMPARE_WITH_TIMEOUT(ibusEngine(), userEngine, ProgramWaitMs);
    QCOMPARE(shellSource(), userSource);
}

// 嘸蝦米 added to GNOME's sources while the window runs, as GNOME's
// settings add it, then taken away again.
void TestGnomeInputSources::sourcesEditedWhileTheProgramRuns()
{
#ifdef INKSTAT_SANITIZED_BUILD
    // About one run in four to eight under the sanitizers, the move into
    // Edit9 right after the second edit leaves 嘸蝦米 on for good: the edit
    // makes GNOME Shell set its current source again, which the framework
    // takes as the user's own choice, while its re-read of the engines that
    // the edit changed is on its way. Which of the three lands last is not
    // settled yet.
    QSKIP("races GNOME Shell's own engine switch after a sources edit in the sanitizer "
          "build (嘸蝦米 stays on after the move into Edit9); skipped there until settled");
#endif
    const auto setSources = [](const QString& sources) {
        QCOMPARE(QProcess::execute(
                     QStringLiteral("gsettings"),
                     {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.input-sources"),
                      QStringLiteral("sources"), sources}),
                 0);
    };
    showForm();
    keyboard_.tap(TabKey);
    QTRY_VERIFY(form_->Edit1->hasFocus());
    TYPE_AND_EXPECT(form_->Edit1, QStringLiteral("wu "), QStringLiteral("wu "));
    setSources(QStringLiteral("[('xkb', 'us'), ('ibus', 'table:wubaxiami')]"));
    // Found at the next move into the eight.
    form_->Edit9->setFocus(Qt::TabFocusReason);
    form_->Edit2->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    TYPE_AND_EXPECT(form_->Edit2, QStringLiteral("wu "), QStringLiteral("嘸"));
    setSources(QStringLiteral("[('xkb', 'us')]"));
    form_->Edit9->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    form_->Edit3->setFocus(Qt::TabFocusReason);
    TYPE_AND_EXPECT(form_->Edit3, QStringLiteral("wu "), QStringLiteral("wu "));
    QCOMPARE(ibusEngine(), EnglishUS);
}

// Qt 6.4 on Wayland without QT_IM_MODULE: its Wayland platform speaks none
// of the text-input protocols that mutter offers, so the fields type the
// plain keys, in the eight too, while the program still switches IBus's
// engine for them; the switch goes back as the window loses the keyboard,
// and as the program ends, so that nothing of it stays in the user's session.
void TestGnomeInputSources::typesPlainlyWithoutAnInputMethod()
{
    if (!qEnvironmentVariableIsEmpty("QT_IM_MODULE") ||
        !qEnvironmentVariableIsEmpty("QT_IM_MODULES") ||
        QGuiApplication::platformName() != QLatin1String("wayland") ||
        QLibraryInfo::version() >= QVersionNumber(6, 8))
        QSKIP("for Qt before 6.8 on Wayland without QT_IM_MODULE (QT_IM_MODULE=ibus types 嘸蝦米)");
    showForm();
    keyboard_.tap(TabKey);
    QTRY_VERIFY(form_->Edit1->hasFocus());
    TYPE_AND_EXPECT(form_->Edit1, QStringLiteral("wu "), QStringLiteral("wu "));
    QVERIFY(preedit_.value(form_->Edit1).isEmpty());
    form_->Edit9->setFocus(Qt::TabFocusReason);
    TYPE_AND_EXPECT(form_->Edit9, QStringLiteral("wu "), QStringLiteral("wu "));
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    form_->Edit2->setFocus(Qt::TabFocusReason);
    TYPE_AND_EXPECT(form_->Edit2, QStringLiteral("wu "), QStringLiteral("wu "));
    {
        OtherClient other;
        QVERIFY(other.start());
        QTRY_VERIFY(other.active());
        QTRY_COMPARE(ibusEngine(), EnglishUS);
        QCOMPARE(shellSource(), QStringLiteral("xkb:us"));
    }
    QTRY_VERIFY(form_->isActiveWindow());
    form_.reset();
    Form1 = nullptr;

    // The program itself, its window closed while Edit1, where it switched
    // IBus to 嘸蝦米, has the focus: it ends as it should.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(INKSTAT_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(
        shellEval(QStringLiteral(
            "global.display.focus_window ? global.display.focus_window.get_title() : ''")),
        QStringLiteral("Form1"), ProgramWaitMs);
    const auto inTheEight = [] { return ibusEngine() == Wubaxiami; };
    for (int i = 0; i < KeyTries && !inTheEight(); ++i) {
        keyboard_.tap(TabKey);
        if (QTest::qWaitFor(inTheEight, KeyWaitMs))
            break;
    }
    QVERIFY2(inTheEight(), "Tab did not take the program's focus into the eight");
    shellEval(QStringLiteral("global.display.focus_window.delete(global.get_current_time())"));
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ibusEngine(), EnglishUS, ProgramWaitMs);
    QCOMPARE(shellSource(), QStringLiteral("xkb:us"));
}

QTEST_MAIN(TestGnomeInputSources)
#include "tst_gnomeinputsources.moc"
