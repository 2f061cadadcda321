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
#include "inputmethod/InputMethodSwitcher.h"
#include "knownbehaviour/Facts.h"
#include "ui/Unit1.h"

Q_DECLARE_METATYPE(GnomeInputSource)

namespace {

const QString Wubaxiami = QStringLiteral("table:wubaxiami");
const QString EnglishUS = QStringLiteral("xkb:us::eng");
// The cases that run alone, each under the sources of its own test, or, as
// the case that replaces the shell's daemon while the test's own window
// types, in a test process of its own: Qt's IBus context (6.4 and 6.8) can
// be left without a connection by a replaced daemon, and crashes at the
// next focus move into a field once ibus-table has asked it for the
// surrounding text.
const QStringList AloneCases{QStringLiteral("sourcesEditedWhileTheProgramRuns"),
                             QStringLiteral("usersSwitchInsideTheWindowWins"),
                             QStringLiteral("typesPlainlyWithoutAnInputMethod"),
                             QStringLiteral("followsTheShellsSecondDaemon")};
constexpr quint32 TabKey = 0xff09;
constexpr quint32 SuperKey = 0xffeb;
constexpr quint32 SpaceKey = 0x20;
constexpr quint32 ShiftKey = 0xffe1;
constexpr quint32 BackSpaceKey = 0xff08;
constexpr quint32 EscapeKey = 0xff1b;
constexpr int ProgramWaitMs = 20000;
constexpr int KeyTries = 10;
constexpr int KeyWaitMs = 2000;
// Qt on X11 takes a window's focus-out for its deactivation only where no
// focus-in follows within this long.
constexpr int QtXcbFocusOutGraceMs = 100;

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

// Activates the window of that title, as a click on it would; false where
// the shell has none.
bool activateShellWindow(const QString& title)
{
    return shellEval(QStringLiteral("const w = global.get_window_actors().map(a => a.meta_window)"
                                    ".find(w => w.get_title() === '%1'); "
                                    "if (w) w.activate(global.get_current_time()); !!w")
                         .arg(title)) == QLatin1String("true");
}

QString focusedWindowTitle()
{
    return shellEval(QStringLiteral(
        "global.display.focus_window ? global.display.focus_window.get_title() : ''"));
}

// The IBus daemon's id, from its address file.
qint64 ibusDaemonPid()
{
    return readIBusAddressFile(ibusAddressFile(ibusMachineId())).pid;
}

// Whether the shell's IBus manager has a daemon ready and its input source
// manager has taken it.
bool shellsIBusReady()
{
    return shellEval(QStringLiteral(
               "const m = Main.panel.statusArea.keyboard._inputSourceManager; "
               "m._ibusReady && m._ibusManager._ready")) == QLatin1String("true");
}

// The shell replaces its daemon by a new one, as it does once Xwayland
// runs (ibus-daemon -r --xim), and takes it up; false where no new daemon
// came within the wait.
bool restartShellsDaemon()
{
    const qint64 before = ibusDaemonPid();
    shellEval(QStringLiteral(
        "Main.panel.statusArea.keyboard._inputSourceManager._ibusManager.restartDaemon(['--xim'])"));
    return QTest::qWaitFor(
        [before] {
            const qint64 now = ibusDaemonPid();
            return now > 0 && now != before && shellsIBusReady();
        },
        20000);
}

// The id of the bus that a connection reaches: each daemon's own.
QString busId(const QDBusConnection& bus)
{
    const QDBusMessage answer = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("GetId")),
        QDBus::Block, 5000);
    return answer.type() == QDBusMessage::ReplyMessage ? answer.arguments().value(0).toString()
                                                       : QString();
}

// Whether Qt's own IBus context has its connection to the daemon that the
// address file names now: it connects again a tenth of a second after the
// file changed, and a field that takes the focus before it can crash Qt's
// context (see AloneCases).
bool qtsContextOnTheDaemonNow()
{
    const QString address = readIBusAddressFile(ibusAddressFile(ibusMachineId())).address;
    const QDBusConnection qts(QString::fromLatin1(facts::QtIBusConnectionName.data(),
                                                  qsizetype(facts::QtIBusConnectionName.size())));
    if (address.isEmpty() || !qts.isConnected())
        return false;
    const QString now = busId(
        QDBusConnection::connectToBus(address, QStringLiteral("tst-gnome-ibus-") + address));
    return !now.isEmpty() && busId(qts) == now;
}

// The shell's sets of the engine are dropped, as where they fail, while
// `dropping`; gives the number dropped so far.
int dropShellEngineSets(bool dropping)
{
    return shellEval(
               QStringLiteral(
                   "const im = Main.panel.statusArea.keyboard._inputSourceManager._ibusManager; "
                   "if (im._inkstatDropping === undefined) { im._inkstatDropped = 0; "
                   "const set = im.setEngine.bind(im); "
                   "im.setEngine = async (id, callback) => { if (im._inkstatDropping) { "
                   "im._inkstatDropped++; if (callback) callback(); return; } "
                   "await set(id, callback); }; } "
                   "im._inkstatDropping = %1; im._inkstatDropped")
                   .arg(dropping ? QStringLiteral("true") : QStringLiteral("false")))
        .toInt();
}

// The answer of IBus's daemon that the address file names now (the shell
// starts a second daemon once Xwayland runs) to a read of its global
// engine.
QDBusMessage ibusGlobalEngineAnswer()
{
    const QString address = readIBusAddressFile(ibusAddressFile(ibusMachineId())).address;
    if (address.isEmpty())
        return {};
    return imebus::ibusGlobalEngineReply(
        QDBusConnection::connectToBus(address, QStringLiteral("tst-gnome-ibus-") + address));
}

// The daemon answers, and has no global engine.
bool ibusHasNoGlobalEngine()
{
    const QDBusMessage answer = ibusGlobalEngineAnswer();
    return answer.type() == QDBusMessage::ErrorMessage &&
           answer.errorMessage().contains(QLatin1String("No global engine"));
}

// IBus's global engine; empty where there is none.
QString ibusEngine()
{
    return imebus::ibusGlobalEngineIn(ibusGlobalEngineAnswer());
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
// active, saying "active", "inactive" and "text TEXT" (other_client.cpp).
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
    qsizetype activations() const { return said().count(QStringLiteral("active")); }
    qsizetype deactivations() const { return said().count(QStringLiteral("inactive")); }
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
    void currentEngine_data();
    void currentEngine();
    void wubaxiamiFoundAmongGnomeSources();
    void otherProgramTypesWhatTheTopBarShows();
    void sourcesEditedWhileTheProgramRuns();
    void typesPlainlyWithoutAnInputMethod();
    void usersSwitchInsideTheWindowWins_data();
    void usersSwitchInsideTheWindowWins();
    void programsEndPutsBackTheUsersSource_data();
    void programsEndPutsBackTheUsersSource();
    void followsTheShellsSecondDaemon_data();
    void followsTheShellsSecondDaemon();

private:
    void showForm(InputMethodSwitcher::FrameworkFinder find = frameworkOfThisSession);
    bool wubaxiamiTakesKeys(QLineEdit* field);
    bool typesInOther(const OtherClient& other, const QString& typed);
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
    // The shell's set of its source can fail while its daemon starts again
    // (GNOME 48 now and then), leaving IBus with no engine: the cases start
    // from the shell's source set (what the program does without one is
    // the case of the program's end with no global engine).
    if (!QTest::qWaitFor([] { return ibusEngine() == EnglishUS; }) && ibusHasNoGlobalEngine())
        shellEval(QStringLiteral(
            "Main.panel.statusArea.keyboard._inputSourceManager.currentSource.activate(false)"));
    QTRY_COMPARE(ibusEngine(), EnglishUS);
}

// The cases that need the desktop are skipped without it; those that run
// alone under their own sources are named by INKSTAT_GNOME_CASE.
void TestGnomeInputSources::init()
{
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (function == QLatin1String("userEngines") || function == QLatin1String("currentEngine"))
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

// The shell's current source, as a client reads it from GNOME's settings.
void TestGnomeInputSources::currentEngine_data()
{
    QTest::addColumn<QList<GnomeInputSource>>("sources");
    QTest::addColumn<QList<GnomeInputSource>>("recent");
    QTest::addColumn<QString>("engine");
    const GnomeInputSource us{QStringLiteral("xkb"), QStringLiteral("us")};
    const GnomeInputSource de{QStringLiteral("xkb"), QStringLiteral("de")};
    const GnomeInputSource wubaxiami{QStringLiteral("ibus"), Wubaxiami};
    const GnomeInputSource second{QStringLiteral("ibus"), QStringLiteral("table:secondtable")};
    QTest::newRow("the one picked last") << QList{us, wubaxiami} << QList{wubaxiami, us} << Wubaxiami;
    QTest::newRow("a layout picked last") << QList{wubaxiami, de} << QList{de, wubaxiami} << EnglishUS;
    // Taken out of the sources since it was picked.
    QTest::newRow("picked, then removed")
        << QList{us, wubaxiami} << QList{second, wubaxiami, us} << Wubaxiami;
    QTest::newRow("nothing picked yet") << QList{wubaxiami, us} << QList<GnomeInputSource>()
                                        << Wubaxiami;
    QTest::newRow("no source") << QList<GnomeInputSource>() << QList{us} << QString();
}

void TestGnomeInputSources::currentEngine()
{
    QFETCH(QList<GnomeInputSource>, sources);
    QFETCH(QList<GnomeInputSource>, recent);
    QFETCH(QString, engine);
    QCOMPARE(gnomeCurrentEngine(sources, recent), engine);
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

// Keys typed right after a window got the keyboard can go in plain, or out
// of order under load, through Qt's IBus context: what "wu " typed in the
// other program is taken back (Escape drops 嘸蝦米's unfinished input) and
// typed again until it shows `typed` after what the field had.
bool TestGnomeInputSources::typesInOther(const OtherClient& other, const QString& typed)
{
    const QString before = other.text();
    for (int i = 0; i < KeyTries; ++i) {
        keyboard_.type(QStringLiteral("wu "));
        if (QTest::qWaitFor([&] { return other.text() == before + typed; }, KeyWaitMs))
            return true;
        keyboard_.tap(EscapeKey);
        for (int j = 0; j < 8 && other.text() != before; ++j) {
            const QString now = other.text();
            keyboard_.tap(BackSpaceKey);
            if (!QTest::qWaitFor([&] { return other.text() != now; }, KeyWaitMs))
                break;
        }
    }
    return false;
}

void TestGnomeInputSources::showForm(InputMethodSwitcher::FrameworkFinder find)
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    // As the program's entry does.
    new InputMethodSwitcher(form_.get(), std::move(find));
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
    QVERIFY2(typesInOther(other, QStringLiteral("wu ")), qPrintable(other.text()));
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
    int setsBefore = 0;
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
        // Counted while the other program still has the keyboard: the
        // shell's set for the window may come as soon as that one goes.
        setsBefore = shellEngineSets();
    }
    // Back in the window, in Edit10: the user's choice again. With one
    // source per window the shell sets the window's source again as it
    // comes back, after the window has the keyboard: IBus makes the engine
    // anew, which drops what a key typed before had started, so the keys
    // wait for it, as a hand does not have to.
    QTRY_VERIFY(form_->isActiveWindow());
    if (perWindow_)
        QTRY_VERIFY(shellEngineSets() > setsBefore);
    QTRY_COMPARE(shellSource(), QStringLiteral("ibus:") + Wubaxiami);
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    QVERIFY(wubaxiamiTakesKeys(form_->Edit10));
    TYPE_AND_EXPECT(form_->Edit10, QStringLiteral("u "), QStringLiteral("嘸"));
}

void TestGnomeInputSources::programsEndPutsBackTheUsersSource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("terminated");
    QTest::addColumn<bool>("noEngine");
    QTest::addColumn<bool>("nothingUsedYet");
    QTest::newRow("plain layout, closed") << 0 << false << false << false;
    QTest::newRow("plain layout, SIGTERM") << 0 << true << false << false;
    QTest::newRow("嘸蝦米 before the program, closed") << 1 << false << false << false;
    QTest::newRow("嘸蝦米 before the program, SIGTERM") << 1 << true << false << false;
    // The shell's set of its source on its new daemon failed: IBus has no
    // global engine as the program starts, while the top bar shows the
    // source all the same. Last of the shared run's cases, as they replace
    // the daemon under the test's own IBus context (see AloneCases).
    QTest::newRow("no global engine, plain layout, closed") << 0 << false << true << false;
    QTest::newRow("no global engine, 嘸蝦米, SIGTERM") << 1 << true << true << false;
    // No source picked yet (mru-sources empty): the first source.
    QTest::newRow("no global engine, nothing picked yet, closed") << 0 << false << true << true;
}

// The program itself, with the user's source of GNOME's (the plain layout,
// or 嘸蝦米 chosen before the program started) on, and the user's other
// program started before it: Edit1 has 嘸蝦米, the other program (a click
// on its window meanwhile) the user's source, and Button1 after Edit1 the
// plain layout; as the program ends there, by its window's close or by
// SIGTERM, the user's source is on again, in IBus as in the shell's top
// bar, and the other program types it.
void TestGnomeInputSources::programsEndPutsBackTheUsersSource()
{
    QFETCH(int, source);
    QFETCH(bool, terminated);
    QFETCH(bool, noEngine);
    QFETCH(bool, nothingUsedYet);
    activateShellSource(source);
    QString userSource =
        source == 0 ? QStringLiteral("xkb:us") : QStringLiteral("ibus:") + Wubaxiami;
    QString userEngine = source == 0 ? EnglishUS : Wubaxiami;
    QTRY_COMPARE(shellSource(), userSource);
    QTRY_COMPARE(ibusEngine(), userEngine);
    if (noEngine) {
        if (nothingUsedYet)
            QCOMPARE(QProcess::execute(QStringLiteral("gsettings"),
                                       {QStringLiteral("reset"),
                                        QStringLiteral("org.gnome.desktop.input-sources"),
                                        QStringLiteral("mru-sources")}),
                     0);
        const int dropped = dropShellEngineSets(true);
        QVERIFY(restartShellsDaemon());
        QTRY_VERIFY(dropShellEngineSets(true) > dropped);
        dropShellEngineSets(false);
        QVERIFY(ibusHasNoGlobalEngine());
        QCOMPARE(shellSource(), userSource);
    }
    // With one source per window, the shell gives each new window the
    // first source, whatever the user had elsewhere, and nothing sets
    // another as the window goes.
    if (perWindow_) {
        userSource = QStringLiteral("xkb:us");
        userEngine = EnglishUS;
    }
    const QString userText = userEngine == Wubaxiami ? QStringLiteral("嘸") : QStringLiteral("wu ");
    OtherClient other;
    const auto otherTypes = [&] { return typesInOther(other, userText); };

    const QString contextBefore = ibusFocusedContext();
    QVERIFY(other.start());
    QTRY_VERIFY(other.active());
    QTRY_VERIFY(!ibusFocusedContext().isEmpty() && ibusFocusedContext() != contextBefore);
    const QString otherContext = ibusFocusedContext();
    // Before the program: what the daemon has, which is not the program's
    // to judge where it has no engine.
    if (!noEngine)
        QVERIFY2(otherTypes(), qPrintable(other.text()));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(INKSTAT_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    // The program, built with a sanitizer, may take seconds to start, and
    // a key that reaches its window before Qt has it ready is lost: each
    // key is pressed again until it shows.
    QTRY_COMPARE_WITH_TIMEOUT(focusedWindowTitle(), QStringLiteral("Form1"), ProgramWaitMs);
    // On X11 Qt lets a window go only where the focus stays away a tenth of
    // a second; the other program's window activated again sooner, as the
    // steps below can and no hand can, stays active to Qt all along, and
    // its IBus input context, unfocused in the daemon meanwhile, is never
    // focused again. Each step that hands the keyboard on waits until the
    // other program has let its window go.
    QTRY_VERIFY(other.deactivations() > 0);
    // The focus goes by keys from field to field (Button1, Edit1 to Edit11,
    // then Button1 again), each move shown by the engine that it sets: into
    // the eight (Edit1), where Qt focuses the field's IBus input context,
    // which turns 嘸蝦米 on, and out of them (to Button1, which has no
    // preference of its own): the plain layout. With 嘸蝦米 the user's, the
    // moves into the eight show nothing: Tab goes on through them to Edit9,
    // the plain layout, and Shift+Tab back into Edit8. A key pressed again
    // where one was lost moves on to a field of the same kind.
    // Without QT_IM_MODULE both programs type through the shell's one input
    // context: the window that has the keyboard tells them apart.
    const auto inTheEight = [&] {
        return focusedWindowTitle() == QLatin1String("Form1") && ibusEngine() == Wubaxiami;
    };
    const auto plain = [&] {
        return focusedWindowTitle() == QLatin1String("Form1") && ibusEngine() == EnglishUS;
    };
    const auto pressUntil = [&](bool backwards, const auto& arrived, int tries = KeyTries,
                                int waitMs = KeyWaitMs) {
        for (int i = 0; i < tries && !arrived(); ++i) {
            if (backwards)
                keyboard_.press(ShiftKey, true);
            keyboard_.tap(TabKey);
            if (backwards)
                keyboard_.press(ShiftKey, false);
            if (QTest::qWaitFor(arrived, waitMs))
                break;
        }
        return arrived();
    };
    const bool usersIsWubaxiami = userEngine == Wubaxiami;
    if (usersIsWubaxiami) {
        // Nine moves from Button1, the eight's only wait the shortest.
        QVERIFY2(pressUntil(false, plain, 3 * KeyTries, KeyWaitMs / 3),
                 "Tab did not take the program's focus through the eight to Edit9");
        QVERIFY2(pressUntil(true, inTheEight), "Shift+Tab did not take the program's focus back "
                                               "into the eight");
        QCOMPARE(shellSource(), userSource);
    } else {
        QVERIFY2(pressUntil(false, inTheEight),
                 "Tab did not take the program's focus into the eight");
    }

    // The other program meanwhile.
    const qsizetype activations = other.activations();
    const qsizetype deactivations = other.deactivations();
    QVERIFY(activateShellWindow(QStringLiteral("Other client")));
    QTRY_VERIFY(other.activations() > activations);
    QTRY_COMPARE(ibusFocusedContext(), otherContext);
    QTRY_COMPARE(ibusEngine(), userEngine);
    QCOMPARE(shellSource(), userSource);
    QVERIFY2(otherTypes(), qPrintable(other.text()));
    // A visit as short as Qt's grace is none to the program's Qt, whose
    // window then never lost the keyboard and decides nothing anew as it
    // comes back; with one source per window the shell has set the other
    // window's source and the program's own meanwhile, so the visit lasts
    // longer, as a hand's does. Nothing of the program tells from outside
    // when its Qt has let the window go.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QTest::qWait(3 * QtXcbFocusOutGraceMs);
    QVERIFY(activateShellWindow(QStringLiteral("Form1")));
    QTRY_VERIFY_WITH_TIMEOUT(inTheEight(), ProgramWaitMs);
    QTRY_VERIFY(other.deactivations() > deactivations);

    QVERIFY2(pressUntil(!usersIsWubaxiami, plain),
             "Tab or Shift+Tab did not take the program's focus out of the eight");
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

    // And after it.
    if (focusedWindowTitle() != QLatin1String("Other client"))
        QVERIFY(activateShellWindow(QStringLiteral("Other client")));
    QTRY_COMPARE(ibusFocusedContext(), otherContext);
    QCOMPARE(ibusEngine(), userEngine);
    QVERIFY2(otherTypes(), qPrintable(other.text()));
}

void TestGnomeInputSources::followsTheShellsSecondDaemon_data()
{
    QTest::addColumn<bool>("switched");
    QTest::newRow("before the first switch") << false;
    QTest::newRow("Edit1 with 嘸蝦米 throughout") << true;
}

// The shell replaces its first daemon (without XIM) by a second one once
// Xwayland runs, here after the program started, before its first switch
// or with Edit1 on 嘸蝦米: the program follows the new daemon, Edit1 types
// 嘸蝦米 on it, and the other program gets the user's source back.
void TestGnomeInputSources::followsTheShellsSecondDaemon()
{
    QFETCH(bool, switched);
    activateShellSource(0);
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    showForm();
    if (switched) {
        keyboard_.tap(TabKey);
        QTRY_VERIFY(form_->Edit1->hasFocus());
        QTRY_COMPARE(ibusEngine(), Wubaxiami);
        TYPE_AND_EXPECT(form_->Edit1, QStringLiteral("wu "), QStringLiteral("嘸"));
    }
    QVERIFY(restartShellsDaemon());
    QTRY_VERIFY_WITH_TIMEOUT(qtsContextOnTheDaemonNow(), ProgramWaitMs);
    if (!switched) {
        keyboard_.tap(TabKey);
        QTRY_VERIFY(form_->Edit1->hasFocus());
    }
    QTRY_COMPARE_WITH_TIMEOUT(ibusEngine(), Wubaxiami, ProgramWaitMs);
    QVERIFY(wubaxiamiTakesKeys(form_->Edit1));
    TYPE_AND_EXPECT(form_->Edit1, QStringLiteral("u "), QStringLiteral("嘸"));
    form_->Edit9->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    TYPE_AND_EXPECT(form_->Edit9, QStringLiteral("wu "), QStringLiteral("wu "));
    form_->Edit1->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(ibusEngine(), Wubaxiami);
    OtherClient other;
    QVERIFY(other.start());
    QTRY_VERIFY(other.active());
    QTRY_COMPARE(ibusEngine(), EnglishUS);
    QCOMPARE(shellSource(), QStringLiteral("xkb:us"));
    QVERIFY2(typesInOther(other, QStringLiteral("wu ")), qPrintable(other.text()));
}

// 嘸蝦米 added to GNOME's sources while the window runs, as GNOME's
// settings add it, then taken away again. The shell sets its current
// source again after an edit, holding the keyboard meanwhile; the user,
// back from GNOME's settings, moves on after that, and so does the test:
// a move sooner races the shell's set.
void TestGnomeInputSources::sourcesEditedWhileTheProgramRuns()
{
    const auto setSources = [](const QString& sources) {
        const int sets = shellEngineSets();
        QCOMPARE(QProcess::execute(
                     QStringLiteral("gsettings"),
                     {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.input-sources"),
                      QStringLiteral("sources"), sources}),
                 0);
        QTRY_VERIFY(shellEngineSets() > sets);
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
    // Qt speaks none of mutter's text-input protocols here: the program
    // knows it, and leaves IBus, whose engine the shell's own entries type
    // through, alone while Edit1 has the keyboard.
    QVERIFY(!situationOfThisApplication().textInput);
    bool asked = false;
    bool found = false;
    showForm([&asked, &found] {
        asked = true;
        auto framework = frameworkOfThisSession();
        found = framework != nullptr;
        return framework;
    });
    QTRY_VERIFY(asked);
    QVERIFY2(!found, "a framework was taken for a window whose fields type through none");
    keyboard_.tap(TabKey);
    QTRY_VERIFY(form_->Edit1->hasFocus());
    TYPE_AND_EXPECT(form_->Edit1, QStringLiteral("wu "), QStringLiteral("wu "));
    QVERIFY(preedit_.value(form_->Edit1).isEmpty());
    QCOMPARE(ibusEngine(), EnglishUS);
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

    // The program itself, its window closed while its focus is in the
    // eight: it ends as it should, with IBus as it was.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(INKSTAT_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    // The program's window by its process: the test's own Form1, gone, may
    // still be the shell's focus window for a moment.
    QTRY_COMPARE_WITH_TIMEOUT(
        shellEval(QStringLiteral(
            "global.display.focus_window ? global.display.focus_window.get_pid() : 0")),
        QString::number(program.processId()), ProgramWaitMs);
    keyboard_.tap(TabKey);
    QCOMPARE(ibusEngine(), EnglishUS);
    shellEval(QStringLiteral("global.display.focus_window.delete(global.get_current_time())"));
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ibusEngine(), EnglishUS, ProgramWaitMs);
    QCOMPARE(shellSource(), QStringLiteral("xkb:us"));
}

QTEST_MAIN(TestGnomeInputSources)
#include "tst_gnomeinputsources.moc"
