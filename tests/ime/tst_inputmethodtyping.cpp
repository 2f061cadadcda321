// The window's fields under a real input-method framework: run by
// with-ime-session.py on an X server with a window manager, keys pressed by
// xdotool, what they type read back from the fields and from a second
// program (ime_other_client), and the framework's state read back from the
// framework over D-Bus.
//
// INKSTAT_IME_CASE says what the session holds: "enabled" (嘸蝦米 on),
// "installed" (there but not on) or "absent" (not there, another input method
// on), or names one of the user's situations below, which its own CTest test
// runs alone in a session made for it. The session's framework is
// INKSTAT_IME_FRAMEWORK: fcitx5, ibus or none. The sessions are listed once,
// in Sessions below, from which the build makes the CTest tests
// (--sessions; tests/ime/ImeCases.cmake).

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QVersionNumber>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <signal.h>

#include "ImeBus.h"
#include "WaylandFrames.h"
#include "inputmethod/FrameworkChoice.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "knownbehaviour/Facts.h"
#include "ui/Unit1.h"

namespace {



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

// xdotool, or the tool that the session names in its place, which takes the
// same commands (KWin's fake input: tests/kwin/kwin_fake_input.cpp).
void xdotool(const QStringList& arguments)
{
    run(qEnvironmentVariable("INKSTAT_IME_KEYS", QStringLiteral("xdotool")), arguments);
}

// Whether the windows are a KWin's (tests/kwin/with-kwin.sh), which gives one
// the keyboard on its own.
bool inKWin()
{
    return qEnvironmentVariableIsSet("INKSTAT_IME_KWIN");
}

// Gives the keyboard to the window of this title through KWin's scripting, as
// the user's click on it would: KWin 6 calls the active window activeWindow,
// KWin 5 activeClient.
void activateInKWin(const QString& title)
{
    // KWin reads the file on a thread of its own after start() has answered,
    // so it stays, in the session's home, which goes with the session.
    static int scripts = 0;
    QFile script(QDir(qEnvironmentVariable("INKSTAT_IME_HOME"))
                     .filePath(QStringLiteral("activate-%1.js").arg(++scripts)));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral(
                     "const windows = workspace.windowList ? workspace.windowList() : "
                     "workspace.clientList();\n"
                     "for (const w of windows)\n"
                     "    if (w.caption === %1) {\n"
                     "        if (workspace.windowList) workspace.activeWindow = w;\n"
                     "        else workspace.activeClient = w;\n"
                     "    }\n")
                     .arg(QLatin1Char('"') + title + QLatin1Char('"'))
                     .toUtf8());
    script.close();
    QDBusInterface scripting(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                             QStringLiteral("org.kde.kwin.Scripting"));
    const QString name = QStringLiteral("inkstat-activate");
    scripting.call(QStringLiteral("unloadScript"), name);
    const QDBusReply<int> id = scripting.call(QStringLiteral("loadScript"), script.fileName(), name);
    QVERIFY2(id.isValid(), qPrintable(id.error().message()));
    // Unloaded at once, it could go before KWin ran it, and the window would
    // never get the keyboard: it is unloaded before the next one.
    const QDBusMessage started = scripting.call(QStringLiteral("start"));
    QVERIFY2(started.type() == QDBusMessage::ReplyMessage, qPrintable(started.errorMessage()));
}

void keys(const QStringList& names)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} +
            names);
}

void type(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

// Shift+Tab as a hand types it: Shift is let go well after the Tab.
void handShiftTab()
{
    xdotool({QStringLiteral("keydown"), QStringLiteral("Shift_L"), QStringLiteral("key"),
             QStringLiteral("Tab"), QStringLiteral("sleep"), QStringLiteral("0.15"),
             QStringLiteral("keyup"), QStringLiteral("Shift_L")});
}

void click(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

QString framework()
{
    return qEnvironmentVariable("INKSTAT_IME_FRAMEWORK", QStringLiteral("none"));
}

bool isFcitx5()
{
    return framework() == QLatin1String("fcitx5");
}

bool onWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

// Whether the window types through the compositor's text input, as the
// program itself finds it.
bool throughTextInput()
{
    return chooseInputContext(situationOfThisApplication()) == InputContextKind::TextInput;
}

bool isIBus()
{
    return framework() == QLatin1String("ibus");
}

QString imeCase()
{
    return qEnvironmentVariable("INKSTAT_IME_CASE");
}

QString wubaxiami()
{
    return qEnvironmentVariable("INKSTAT_IME_WUBAXIAMI");
}

QString plainLayout()
{
    return qEnvironmentVariable("INKSTAT_IME_KEYBOARD");
}

QString secondTable()
{
    return qEnvironmentVariable("INKSTAT_IME_SECOND_TABLE");
}

QString sessionHome()
{
    return qEnvironmentVariable("INKSTAT_IME_HOME");
}

// The IBus daemon's own bus: given by the session, or, where the daemon
// starts while the test runs, written by the session once it has.
QDBusConnection ibusBus()
{
    QString address = qEnvironmentVariable("IBUS_ADDRESS");
    if (address.isEmpty()) {
        QFile started(sessionHome() + QStringLiteral("/started"));
        if (started.open(QIODevice::ReadOnly))
            address = QString::fromUtf8(started.readAll()).trimmed().section(QLatin1Char('='), 1);
    }
    return QDBusConnection::connectToBus(address, QStringLiteral("tst-ibus-") + address);
}

using imebus::fcitx5Call;

// Fcitx 5's current input method of the input context it saw focused last
// (keyboard-us, wubaxiami, ...), or IBus's global engine (xkb:us::eng,
// table:wubaxiami, ...); empty where there is none.
QString currentInputMethod()
{
    if (isFcitx5())
        return fcitx5Call(QStringLiteral("CurrentInputMethod")).arguments().value(0).toString();
    if (isIBus())
        return imebus::ibusGlobalEngine(ibusBus());
    return {};
}

// Fcitx 5's state of the input context it saw focused last: 0 where there is
// none (Qt's plugin makes a window's context a moment after it shows).
int fcitx5State()
{
    return fcitx5Call(QStringLiteral("State")).arguments().value(0).toInt();
}

// The release of the Fcitx 5 that runs: the session starts the fcitx5 on the
// PATH, and Fcitx 5 tells its release over the bus nowhere. Null where it
// cannot be told.
QVersionNumber fcitx5Release()
{
    QProcess fcitx5;
    fcitx5.start(QStringLiteral("fcitx5"), {QStringLiteral("--version")});
    if (!fcitx5.waitForFinished(5000) || fcitx5.exitStatus() != QProcess::NormalExit ||
        fcitx5.exitCode() != 0)
        return {};
    return QVersionNumber::fromString(QString::fromUtf8(fcitx5.readAllStandardOutput()).trimmed());
}

// Whether Fcitx 5 has an input context of that program focused, which its
// debug text alone tells (knownbehaviour/Facts.h).
bool fcitx5Focuses(const QString& program)
{
    const QString info = fcitx5Call(QStringLiteral("DebugInfo")).arguments().value(0).toString();
    const QString named = QStringLiteral(" program:") + program + QLatin1Char(' ');
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.contains(named) && line.endsWith(QLatin1String(" focus:1")))
            return true;
    return false;
}

void setIBusPreloadEngines(const QStringList& engines)
{
    imebus::setIBusPreloadEngines(ibusBus(), engines);
}

// Whether the process has ended and waits for its parent to hear of it.
bool isZombie(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren < 0 || line.mid(paren + 2, 1) == "Z";
}

// Asks Fcitx 5 to leave, which it does after writing its profile, and gives
// the DefaultIM of the profile's first group.
QString savedDefaultInputMethod()
{
    // It gives up its name before it writes: its process ending is the end
    // of the writing.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const pid_t pid = pid_t(bus->servicePid(QStringLiteral("org.fcitx.Fcitx5")).value());
    fcitx5Call(QStringLiteral("Exit"));
    QElapsedTimer clock;
    clock.start();
    while ((bus->isServiceRegistered(QStringLiteral("org.fcitx.Fcitx5")) ||
            (pid > 0 && ::kill(pid, 0) == 0 && !isZombie(pid))) &&
           clock.elapsed() < 20000)
        QTest::qWait(20);
    QFile profile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/fcitx5/profile"));
    if (!profile.open(QIODevice::ReadOnly))
        return QStringLiteral("(no profile)");
    for (const QString& line : QString::fromUtf8(profile.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("DefaultIM=")))
            return line.mid(10);
    return {};
}

// Asks Fcitx 5 to leave, which it does after writing its profile, and gives
// the DefaultIM of the profile's group of that name.
QString savedDefaultInputMethodOf(const QString& group)
{
    savedDefaultInputMethod();
    QFile profile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/fcitx5/profile"));
    if (!profile.open(QIODevice::ReadOnly))
        return QStringLiteral("(no profile)");
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(profile.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Name=")) && !inGroup)
            inGroup = line.mid(5) == group;
        else if (line.startsWith(QLatin1Char('[')) && !line.contains(QLatin1String("/Items/")))
            inGroup = false;
        else if (inGroup && line.startsWith(QLatin1String("DefaultIM=")))
            return line.mid(10);
    }
    return QStringLiteral("(no group %1)").arg(group);
}

QString fcitx5Group()
{
    return fcitx5Call(QStringLiteral("CurrentInputMethodGroup")).arguments().value(0).toString();
}

// An entry of a Fcitx 5 group: an input method and its layout.
struct GroupItem {
    QString name;
    QString layout;
};

QDBusArgument& operator<<(QDBusArgument& argument, const GroupItem& item)
{
    argument.beginStructure();
    argument << item.name << item.layout;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, GroupItem& item)
{
    argument.beginStructure();
    argument >> item.name >> item.layout;
    argument.endStructure();
    return argument;
}

// The sessions that the cases run in, each one CTest test (or, for a
// situation whose rows each end the framework, one a row, named by its data
// tag): what INKSTAT_IME_CASE names, the framework, the session's options
// (with-ime-session.py), and the one test function that a situation runs;
// the other cases run every function that is not a situation's. Those of
// 嘸蝦米 on, installed and absent run on Wayland too.
struct Session {
    const char* name;
    const char* framework;
    const char* options;
    const char* function = nullptr;
    bool rowEach = false;
    bool alsoWayland = false;
};

constexpr Session Sessions[] = {
    {"enabled", "fcitx5", "--wubaxiami=enabled", nullptr, false, true},
    {"installed", "fcitx5", "--wubaxiami=installed --other=table --profile=absent", nullptr, false, true},
    {"absent", "fcitx5", "--wubaxiami=absent --other=table --active=secondtable", nullptr, false, true},
    {"enabled", "ibus", "--wubaxiami=enabled", nullptr, false, true},
    {"installed", "ibus", "--wubaxiami=installed --other=table --profile=absent", nullptr, false, true},
    {"absent", "ibus", "--wubaxiami=absent --other=table --active=table:secondtable", nullptr, false, true},
    // No framework: the fields type plainly and nothing is printed.
    {"absent", "none", ""},
    {"otherprogram", "fcitx5", "--other=table --profile=everyday", "otherProgramKeepsItsInputMethod"},
    {"comeback", "fcitx5", "--other=table --profile=everyday", "comingBackStraightIntoEdit9"},
    {"groups", "fcitx5", "--other=table --profile=groups", "groupChangesAreFollowed"},
    {"restarteight", "fcitx5", "--other=table --profile=everyday", "fcitx5RestartInTheEight", true},
    {"groupswitch", "fcitx5", "--other=table --profile=groups", "groupSwitchesInTheEight", true},
    {"sharedstate", "fcitx5", "--other=table --profile=everyday --share-input-state=All",
     "sharedInputStateKeptForOtherPrograms", true},
    {"shifttab", "ibus", "--wubaxiami=enabled", "shiftTabIntoTheEightAsAHandTypesIt"},
    {"preload", "ibus", "--wubaxiami=installed --preload=none", "onlyTheEnginesTheUserChose"},
    {"userengine", "ibus", "--other=table --active=table:secondtable", "userEngineKeptForOtherPrograms"},
    {"startedlater", "ibus", "--start=later", "frameworkStartedAfterTheProgram"},
    {"stall", "ibus", "--wubaxiami=enabled", "keysTypedWhileTheDaemonStalls", true},
};

// One line a session, its fields apart by '|', for the build.
void printSessions()
{
    for (const Session& session : Sessions)
        std::printf("%s|%s|%s|%s|%d|%d\n", session.name, session.framework, session.options,
                    session.function ? session.function : "", int(session.rowEach),
                    int(session.alsoWayland));
}

bool wubaxiamiOn()
{
    return framework() != QLatin1String("none") && imeCase() == QLatin1String("enabled");
}

// What the eight fields have on while they have the focus, and what "wu"
// and a space type there.
QString eightInputMethod()
{
    if (framework() == QLatin1String("none"))
        return {};
    return wubaxiamiOn() ? wubaxiami() : plainLayout();
}

QString eightTyped()
{
    return wubaxiamiOn() ? QStringLiteral("嘸") : QStringLiteral("wu ");
}

// The second program, with a field of its own that has the focus while its
// window is active; everything it says is kept for the failure messages.
class OtherClient {
public:
    ~OtherClient() { stop(); }

    void stop()
    {
        process_.terminate();
        process_.waitForFinished();
    }

    bool start(const QString& title)
    {
        title_ = title;
        // What it says on standard error (a fact it does not rely on) goes
        // to the test's own.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(INKSTAT_IME_OTHER_CLIENT), {title});
        return process_.waitForStarted();
    }

    QStringList said() const
    {
        return QString::fromUtf8(process_.peek(1 << 16)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool hasSaid(const QString& line) const { return said().contains(line); }

    // The field's text as it said last.
    QString text() const
    {
        QString last;
        for (const QString& line : said())
            if (line.startsWith(QLatin1String("text ")))
                last = line.mid(5);
        return last;
    }

    int activations() const { return int(said().count(QStringLiteral("active"))); }

    // Asks it to say "settled" once Fcitx 5 has handled the X message in
    // which Qt's plugin there named its input context, which may otherwise
    // come after the first key typed there and drop what that key composed
    // (see other_client.cpp). Fcitx 5 on X11 only, once the plugin has
    // focused its input context: the message goes out just before that.
    // It answers "cannot settle: REASON" where the running Fcitx 5 is not a
    // release that its way of settling was read from: the typing that needs
    // it is then not proven, and the test skips with the reason.
    void settle() { process_.write("settle\n"); }
    bool settled() const { return hasSaid(QStringLiteral("settled")); }
    bool answeredSettle() const { return settled() || !cannotSettleReason().isEmpty(); }
    QString cannotSettleReason() const
    {
        const QLatin1String cannot("cannot settle: ");
        for (const QString& line : said())
            if (line.startsWith(cannot))
                return line.mid(cannot.size());
        return {};
    }

    // Gives its window the keyboard again, as the user's click would.
    void activate()
    {
        if (inKWin()) {
            activateInKWin(title_);
            return;
        }
        xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                 QLatin1Char('^') + title_ + QLatin1Char('$'), QStringLiteral("windowactivate")});
    }

    QString report() const
    {
        return QStringLiteral("the other program said: [%1]").arg(said().join(QStringLiteral(" | ")));
    }

private:
    // peek() is not const.
    mutable QProcess process_;
    QString title_;
};

}  // namespace

class TestInputMethodTyping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void tabFromButton1RightAfterStart();
    void clickIntoAField();
    void fromOneOfTheEightToTheNext();
    void toEdit9To11AndToButton1();
    void unfinishedInputStaysInTheFieldLeft();
    void windowDeactivatedByAnotherClient();
    void nothingPrintedWithoutAFramework();
    void frameworkRestartIsFollowed();
    void frozenFrameworkDoesNotHoldTheWindow();

    // The user's situations, each in a session of its own.
    void otherProgramKeepsItsInputMethod();
    void comingBackStraightIntoEdit9();
    void groupChangesAreFollowed_data();
    void groupChangesAreFollowed();
    void shiftTabIntoTheEightAsAHandTypesIt();
    void onlyTheEnginesTheUserChose();
    void userEngineKeptForOtherPrograms();
    void frameworkStartedAfterTheProgram();
    void keysTypedWhileTheDaemonStalls_data();
    void keysTypedWhileTheDaemonStalls();
    void fcitx5RestartInTheEight_data();
    void fcitx5RestartInTheEight();
    void groupSwitchesInTheEight_data();
    void groupSwitchesInTheEight();
    void sharedInputStateKeptForOtherPrograms_data();
    void sharedInputStateKeptForOtherPrograms();

private:
    void showForm();
    void closeForm();
    void typeAndExpect(QLineEdit* field, const QString& text, const QString& expected);
    bool eventFilter(QObject* watched, QEvent* event) override;
    static bool situation();

    std::unique_ptr<TForm1> form_;
    QStringList messages_;
    QHash<QObject*, QString> preedit_;
    QString startEngine_;
};

namespace {
QStringList* recorded = nullptr;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (recorded)
        recorded->append(message);
}
}  // namespace

void TestInputMethodTyping::initTestCase()
{
    qDBusRegisterMetaType<GroupItem>();
    qDBusRegisterMetaType<QList<GroupItem>>();
    startEngine_ = currentInputMethod();
}

void TestInputMethodTyping::init()
{
    messages_.clear();
    preedit_.clear();
    recorded = &messages_;
    qInstallMessageHandler(recordMessage);
}

void TestInputMethodTyping::cleanup()
{
    closeForm();
    qInstallMessageHandler(nullptr);
    recorded = nullptr;
}

// Whether this session is the one that Sessions makes for the function
// running.
bool TestInputMethodTyping::situation()
{
    for (const Session& session : Sessions)
        if (session.function && qstrcmp(session.function, QTest::currentTestFunction()) == 0)
            return imeCase() == QLatin1String(session.name) &&
                   framework() == QLatin1String(session.framework);
    return false;
}

bool TestInputMethodTyping::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod)
        preedit_[watched] = static_cast<QInputMethodEvent*>(event)->preeditString();
    return QObject::eventFilter(watched, event);
}

void TestInputMethodTyping::showForm()
{
    // IBus's one engine outlives a window: each window starts from the
    // session's own, so that no check passes on what an earlier one left.
    if (isIBus() && !startEngine_.isEmpty())
        imebus::setIBusGlobalEngine(ibusBus(), startEngine_);
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    // As the program's entry does.
    new InputMethodSwitcher(form_.get(), frameworkOfThisSession);
    for (QLineEdit* field : form_->findChildren<QLineEdit*>())
        field->installEventFilter(this);
    form_->show();
    // On Wayland the compositor alone gives a window the keyboard: Weston's
    // kiosk shell gives it to the newest.
    if (onWayland()) {
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    } else {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    QTRY_VERIFY(form_->isActiveWindow());
    QTRY_VERIFY(form_->Button1->hasFocus());
    // Qt's Fcitx 5 plugin makes the window's input context a moment after
    // it shows; until then Fcitx 5 knows no focused context. Through the
    // compositor's text input, Fcitx 5 gets a context only once a field
    // takes the focus.
    if (isFcitx5() && !throughTextInput())
        QTRY_VERIFY(fcitx5State() != 0);
}

// The window goes once its frames have settled: WaylandFrames.h tells why.
void TestInputMethodTyping::closeForm()
{
    if (form_)
        inkstat::test::settleWaylandFrames(form_.get());
    Form1 = nullptr;
    form_.reset();
}

// Types into the field, which keeps what it had: a repeat of earlier input
// that arrives late shows up in it.
void TestInputMethodTyping::typeAndExpect(QLineEdit* field, const QString& text,
                                          const QString& expected)
{
    const QString before = field->text();
    type(text);
    keys({QStringLiteral("space")});
    QTRY_COMPARE(field->text(), before + expected);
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
    // Back into the eight, then out to the button. The last step back is a
    // click: a Shift+Tab into the eight is a situation of its own, as
    // ibus-table's Shift toggle may take its Shift.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")});
    QTRY_VERIFY(form_->Edit9->hasFocus());
    click(form_->Edit8);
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
    // As the focus moves, Qt commits the unfinished input into the field
    // left: IBus's table hands over its candidate, Fcitx 5 the letters.
    const QString left = isIBus() ? QStringLiteral("嘸") : QStringLiteral("wu");
    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());
    // Unfinished: no space to choose the candidate. The input method takes
    // Tab itself then, so the focus moves by a click.
    type(QStringLiteral("wu"));
    QTRY_VERIFY(!preedit_.value(form_->Edit1).isEmpty());
    QCOMPARE(form_->Edit1->text(), QString());
    click(form_->Edit2);
    QTRY_VERIFY(form_->Edit2->hasFocus());
    QTRY_COMPARE(form_->Edit1->text(), left);
    typeAndExpect(form_->Edit2, QStringLiteral("mi"), QStringLiteral("米"));
    // The same leaving the eight.
    type(QStringLiteral("sha"));
    QTRY_VERIFY(!preedit_.value(form_->Edit2).isEmpty());
    click(form_->Edit9);
    QTRY_VERIFY(form_->Edit9->hasFocus());
    QTRY_COMPARE(currentInputMethod(), plainLayout());
    QTRY_COMPARE(form_->Edit2->text(), isIBus() ? QStringLiteral("米蝦") : QStringLiteral("米sha"));
    // A repeat of either would come before what the keys typed next.
    typeAndExpect(form_->Edit9, QStringLiteral("wu"), QStringLiteral("wu "));
    QCOMPARE(form_->Edit1->text(), left);
    QCOMPARE(form_->Edit2->text(), isIBus() ? QStringLiteral("米蝦") : QStringLiteral("米sha"));
}

void TestInputMethodTyping::windowDeactivatedByAnotherClient()
{
    if (framework() == QLatin1String("none"))
        QSKIP("Without a framework there is no input method to keep.");
    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_COMPARE(currentInputMethod(), eightInputMethod());

    OtherClient other;
    QVERIFY(other.start(QStringLiteral("Other")));
    QTRY_VERIFY2_WITH_TIMEOUT(other.hasSaid(QStringLiteral("active")), qPrintable(other.report()),
                              10000);
    QTRY_VERIFY(!form_->isActiveWindow());
    // Fcitx 5 keeps a state for each window, and the other one has what a
    // new window gets: the second table, where the user has it on; IBus has
    // one engine for all, and the window puts back, as it loses the
    // keyboard, the one the user had as it got it: the session's own, which
    // showForm() set.
    const bool absent = imeCase() == QLatin1String("absent");
    QString expected = startEngine_;
    if (isFcitx5()) {
        expected = absent ? qEnvironmentVariable("INKSTAT_IME_OTHER") : plainLayout();
        // The other program's input context exists once Fcitx 5 has it
        // focused.
        QTRY_VERIFY(fcitx5State() != 0);
    }
    QTRY_COMPARE(currentInputMethod(), expected);
    // The keys wait until Fcitx 5 has set up the other program's input
    // context in full, as a hand would. Where the second table is on, that
    // context is the one Fcitx 5 has focused, so the plugin's X message is
    // out; with the plain layout, which composes nothing, a late one drops
    // nothing.
    if (isFcitx5() && !onWayland()) {
        other.settle();
        QTRY_VERIFY2_WITH_TIMEOUT(other.answeredSettle(), qPrintable(other.report()), 15000);
        if (!other.settled())
            QSKIP(qPrintable(other.cannotSettleReason()));
    }
    type(QStringLiteral("wu"));
    keys({QStringLiteral("space")});
    QString typed = QStringLiteral("wu ");
    if (expected == wubaxiami())
        typed = QStringLiteral("嘸");
    else if (expected == qEnvironmentVariable("INKSTAT_IME_OTHER"))
        typed = QStringLiteral("戊");
    QTRY_VERIFY2_WITH_TIMEOUT(other.hasSaid(QStringLiteral("text ") + typed),
                              qPrintable(QStringLiteral("expected \"text %1\"; %2; %3 is on now")
                                             .arg(typed, other.report(), currentInputMethod())),
                              10000);
    // Back in the window, the field has its input method again. On Wayland
    // the window gets the keyboard back as the other program ends.
    if (onWayland())
        other.stop();
    else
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
    // A round trip to the bus comes back after the answers to whatever the
    // window asked before it; then those answers are handled.
    QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(messages_.join(QLatin1Char('\n')), QString());
}

// Fcitx 5 restarted (its tray menu, an update): the window's input context is
// made again, and the eight have 嘸蝦米 on again.
void TestInputMethodTyping::frameworkRestartIsFollowed()
{
    if (!isFcitx5() || !wubaxiamiOn())
        QSKIP("Fcitx 5 restarts here, with 嘸蝦米 on.");
    showForm();
    click(form_->Edit9);
    QTRY_VERIFY(form_->Edit9->hasFocus());
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString owner = bus->serviceOwner(QStringLiteral("org.fcitx.Fcitx5"));
    fcitx5Call(QStringLiteral("Restart"));
    QTRY_VERIFY_WITH_TIMEOUT(bus->serviceOwner(QStringLiteral("org.fcitx.Fcitx5")).value() != owner &&
                                 bus->isServiceRegistered(QStringLiteral("org.fcitx.Fcitx5")),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(fcitx5State() != 0, 20000);
    click(form_->Edit1);
    QTRY_VERIFY(form_->Edit1->hasFocus());
    QTRY_COMPARE(currentInputMethod(), wubaxiami());
    typeAndExpect(form_->Edit1, QStringLiteral("wu"), QStringLiteral("嘸"));
}

// A framework that does not answer (stopped, swapping) must not hold the
// window: every call goes out without waiting for its answer. Where one
// waited, a focus move would take the bus's 25 s timeout.
void TestInputMethodTyping::frozenFrameworkDoesNotHoldTheWindow()
{
    if (!wubaxiamiOn())
        QSKIP("A framework with 嘸蝦米 on is frozen here.");
    showForm();
    click(form_->Edit1);
    QTRY_COMPARE(currentInputMethod(), wubaxiami());
    // Fcitx 5 is another process after a restart.
    const pid_t frozen =
        isFcitx5() ? pid_t(QDBusConnection::sessionBus()
                               .interface()
                               ->servicePid(QStringLiteral("org.fcitx.Fcitx5"))
                               .value())
                   : pid_t(qEnvironmentVariableIntValue("INKSTAT_IME_FRAMEWORK_PID"));
    QVERIFY(frozen > 0);
    QVERIFY(::kill(frozen, SIGSTOP) == 0);
    QElapsedTimer clock;
    clock.start();
    for (QLineEdit* field : {form_->Edit9, form_->Edit2, form_->Edit10}) {
        field->setFocus(Qt::TabFocusReason);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const qint64 took = clock.elapsed();
    ::kill(frozen, SIGCONT);
    QVERIFY2(took < 5000, qPrintable(QStringLiteral("three focus moves took %1 ms").arg(took)));
    QTRY_COMPARE(currentInputMethod(), plainLayout());
}

// Fcitx 5: the user has the second table (their everyday input method) on in
// another program. A visit to Edit1 changes nothing there: not what it types,
// not what its toggle key turns on, not the default saved in the profile.
void TestInputMethodTyping::otherProgramKeepsItsInputMethod()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    OtherClient other;
    QVERIFY(other.start(QStringLiteral("Other")));
    QTRY_VERIFY2_WITH_TIMEOUT(other.hasSaid(QStringLiteral("active")), qPrintable(other.report()),
                              10000);
    // The other program's input context is the only one, focused.
    QTRY_VERIFY(fcitx5State() != 0);
    other.settle();
    QTRY_VERIFY2_WITH_TIMEOUT(other.answeredSettle(), qPrintable(other.report()), 15000);
    if (!other.settled())
        QSKIP(qPrintable(other.cannotSettleReason()));
    // The toggle key turns the group's default on.
    keys({QStringLiteral("ctrl+space")});
    QTRY_COMPARE(currentInputMethod(), secondTable());
    type(QStringLiteral("a"));
    keys({QStringLiteral("space")});
    QTRY_COMPARE_WITH_TIMEOUT(other.text(), QStringLiteral("甲"), 10000);

    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_COMPARE(currentInputMethod(), wubaxiami());
    typeAndExpect(form_->Edit1, QStringLiteral("wu"), QStringLiteral("嘸"));

    other.activate();
    QTRY_COMPARE_WITH_TIMEOUT(other.activations(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isActiveWindow(), 10000);
    type(QStringLiteral("a"));
    keys({QStringLiteral("space")});
    QTRY_VERIFY2_WITH_TIMEOUT(other.text() == QStringLiteral("甲甲"), qPrintable(other.report()),
                              10000);
    // Off and on again with the toggle key.
    keys({QStringLiteral("ctrl+space"), QStringLiteral("ctrl+space")});
    type(QStringLiteral("a"));
    keys({QStringLiteral("space")});
    QTRY_VERIFY2_WITH_TIMEOUT(other.text() == QStringLiteral("甲甲甲"), qPrintable(other.report()),
                              10000);
    closeForm();
    QCOMPARE(savedDefaultInputMethod(), secondTable());
}

// Fcitx 5: from Edit1 to another program, then back by a click straight into
// Edit9, where the plain layout must be on; the profile keeps the user's
// default.
void TestInputMethodTyping::comingBackStraightIntoEdit9()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    const QVersionNumber release = fcitx5Release();
    if (!factHoldsAtOrSay(facts::fcitx5DebugInfoTellsFocus, release))
        QSKIP(factNotReadLine(facts::fcitx5DebugInfoTellsFocus, release).c_str());
    const QString otherProgram = QFileInfo(QStringLiteral(INKSTAT_IME_OTHER_CLIENT)).fileName();
    showForm();
    OtherClient other;
    for (int round = 1; round <= 4; ++round) {
        click(form_->Edit1);
        QTRY_VERIFY(form_->Edit1->hasFocus());
        QTRY_COMPARE(currentInputMethod(), wubaxiami());
        if (round == 1) {
            QVERIFY(other.start(QStringLiteral("Other")));
        } else {
            other.activate();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(other.activations() == round, qPrintable(other.report()), 10000);
        QTRY_VERIFY(!form_->isActiveWindow());
        // The user is in the other program once Fcitx 5 has its input
        // context focused too. Qt's plugin there tells Fcitx 5 so only after
        // its window has the keyboard, and in a program just started only
        // once it has made the context, which Debian 13's fcitx5-qt makes
        // after that: a click back before then makes another situation, a
        // context focused after the window has the keyboard back, which
        // takes the window's own switch (doc/input-methods.md).
        QTRY_VERIFY2_WITH_TIMEOUT(fcitx5Focuses(otherProgram), qPrintable(other.report()), 10000);
        click(form_->Edit9);
        QTRY_VERIFY(form_->Edit9->hasFocus());
        const QString before = form_->Edit9->text();
        type(QStringLiteral("wu"));
        keys({QStringLiteral("space")});
        QTRY_VERIFY2(form_->Edit9->text() == before + QStringLiteral("wu "),
                     qPrintable(QStringLiteral("round %1: Edit9 holds \"%2\", %3 is on")
                                    .arg(round)
                                    .arg(form_->Edit9->text(), currentInputMethod())));
    }
    closeForm();
    QCOMPARE(savedDefaultInputMethod(), secondTable());
}

void TestInputMethodTyping::groupChangesAreFollowed_data()
{
    QTest::addColumn<QString>("startIn");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("hasWubaxiami");
    // Fcitx 5 sends no InputMethodGroupsChanged for any of these.
    QTest::newRow("switched to a group without it")
        << QStringLiteral("With") << QStringLiteral("switch:Without") << false;
    QTest::newRow("switched to a group with it")
        << QStringLiteral("Without") << QStringLiteral("switch:With") << true;
    QTest::newRow("taken out of the current group")
        << QStringLiteral("With") << QStringLiteral("edit:With") << false;
}

// Fcitx 5: the user changes the group while the program runs (Super+Space,
// the configuration tool); Edit1 follows the group of the moment.
void TestInputMethodTyping::groupChangesAreFollowed()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    QFETCH(QString, startIn);
    QFETCH(QString, change);
    QFETCH(bool, hasWubaxiami);
    const auto currentGroup = [] {
        return fcitx5Call(QStringLiteral("CurrentInputMethodGroup")).arguments().value(0).toString();
    };
    fcitx5Call(QStringLiteral("SwitchInputMethodGroup"), {startIn});
    QTRY_COMPARE(currentGroup(), startIn);
    showForm();
    // Where the group has 嘸蝦米, Edit1 is used first, as the user did
    // before the change. Its switch is over once 嘸蝦米 is on, and so is the
    // program's wait for the window's input context, which would otherwise
    // outlast the keys below (see there): a wrong switch after the change
    // then lands while they are typed.
    if (startIn == QLatin1String("With")) {
        keys({QStringLiteral("Tab")});
        QTRY_VERIFY(form_->Edit1->hasFocus());
        QTRY_COMPARE(currentInputMethod(), wubaxiami());
        click(form_->Button1);
        QTRY_VERIFY(form_->Button1->hasFocus());
        QTRY_COMPARE(currentInputMethod(), plainLayout());
    }
    const QString group = change.section(QLatin1Char(':'), 1);
    if (change.startsWith(QLatin1String("switch"))) {
        fcitx5Call(QStringLiteral("SwitchInputMethodGroup"), {group});
        QTRY_COMPARE(currentGroup(), group);
    } else {
        // What the configuration tool sends: the group without 嘸蝦米.
        const QList<GroupItem> items = {{QStringLiteral("keyboard-us"), QString()},
                                        {secondTable(), QString()}};
        fcitx5Call(QStringLiteral("SetInputMethodGroupInfo"),
                   {group, QStringLiteral("us"), QVariant::fromValue(items)});
    }
    keys({QStringLiteral("Tab")});
    QTRY_VERIFY(form_->Edit1->hasFocus());
    // The keys wait for the switch, as a hand does: the program switches
    // only once Fcitx 5 has the window's input context, which it learns
    // from Qt's input context changing its locale, or else after a second.
    // That context is one for this whole process and announces a locale
    // only when it differs from the one before, so from the second window
    // here on the switch comes a second after the window shows.
    QTRY_COMPARE(currentInputMethod(), hasWubaxiami ? wubaxiami() : plainLayout());
    type(QStringLiteral("wu"));
    keys({QStringLiteral("space")});
    const QString expected = hasWubaxiami ? QStringLiteral("嘸") : QStringLiteral("wu ");
    QTRY_VERIFY2(form_->Edit1->text() == expected,
                 qPrintable(QStringLiteral("Edit1 holds \"%1\", %2 is on")
                                .arg(form_->Edit1->text(), currentInputMethod())));
    if (!hasWubaxiami)
        QCOMPARE(currentInputMethod(), plainLayout());
}

// IBus: a Shift+Tab into the eight whose Shift is let go late, as a hand does,
// with ibus-table's default toggle (a lone left Shift).
void TestInputMethodTyping::shiftTabIntoTheEightAsAHandTypesIt()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    showForm();
    form_->Edit9->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(currentInputMethod(), plainLayout());
    for (int round = 1; round <= 10; ++round) {
        // A line edit entered by Shift+Tab selects all its text, which what
        // is typed next replaces: each round starts from an empty field.
        form_->Edit8->clear();
        handShiftTab();
        QTRY_VERIFY(form_->Edit8->hasFocus());
        QTRY_COMPARE(currentInputMethod(), wubaxiami());
        type(QStringLiteral("wu"));
        keys({QStringLiteral("space")});
        QTRY_VERIFY2(form_->Edit8->text() == QStringLiteral("嘸"),
                     qPrintable(QStringLiteral("round %1: Edit8 holds \"%2\"")
                                    .arg(round)
                                    .arg(form_->Edit8->text())));
        keys({QStringLiteral("Tab")});
        QTRY_VERIFY(form_->Edit9->hasFocus());
        QTRY_COMPARE(currentInputMethod(), plainLayout());
    }
}

// IBus started without its panel, as the bus starts it on demand: no engine
// chosen (preload-engines is []), so 嘸蝦米, installed, is not on; once the
// user adds it (ibus-setup), it is, and once they take it out again, it is
// not.
void TestInputMethodTyping::onlyTheEnginesTheUserChose()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    showForm();
    const QString added = QStringLiteral("嘸");
    const QString plain = QStringLiteral("wu ");
    struct Step {
        QStringList preload;
        QLineEdit* field;
        QString typed;
    };
    // Each visit comes from Edit9, where the plain layout is on; the first
    // field is visited twice, the second time well after the start.
    const Step steps[] = {
        {{}, form_->Edit1, plain},
        {{}, form_->Edit1, plain},
        {{plainLayout(), wubaxiami()}, form_->Edit2, added},
        {{}, form_->Edit3, plain},
    };
    int number = 0;
    for (const Step& step : steps) {
        ++number;
        setIBusPreloadEngines(step.preload);
        click(form_->Edit9);
        QTRY_VERIFY(form_->Edit9->hasFocus());
        QTRY_VERIFY2(currentInputMethod() == plainLayout(),
                     qPrintable(QStringLiteral("step %1, preload-engines [%2]: Edit9 has %3 on")
                                    .arg(QString::number(number),
                                         step.preload.join(QStringLiteral(", ")),
                                         currentInputMethod())));
        click(step.field);
        QTRY_VERIFY(step.field->hasFocus());
        // An engine not preloaded has its process started by the switch,
        // a quarter of a second later: the daemon hands the keys typed
        // meanwhile to the engine on before.
        const QString engine = step.typed == added ? wubaxiami() : plainLayout();
        QTRY_VERIFY2(currentInputMethod() == engine,
                     qPrintable(QStringLiteral("step %1, preload-engines [%2]: %3 has %4 on")
                                    .arg(QString::number(number),
                                         step.preload.join(QStringLiteral(", ")),
                                         step.field->objectName(), currentInputMethod())));
        const QString before = step.field->text();
        type(QStringLiteral("wu"));
        keys({QStringLiteral("space")});
        QTRY_VERIFY2(step.field->text() == before + step.typed,
                     qPrintable(QStringLiteral("step %1, preload-engines [%2]: %3 holds \"%4\", %5 is on")
                                    .arg(QString::number(number),
                                         step.preload.join(QStringLiteral(", ")),
                                         step.field->objectName(), step.field->text(),
                                         currentInputMethod())));
    }
}

// IBus has one engine for the session: the user's other program, with the
// second table on, has it again as soon as it has the keyboard back, after a
// visit to the eight and after one to Edit9.
void TestInputMethodTyping::userEngineKeptForOtherPrograms()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    OtherClient other;
    QVERIFY(other.start(QStringLiteral("Other")));
    QTRY_VERIFY2_WITH_TIMEOUT(other.hasSaid(QStringLiteral("active")), qPrintable(other.report()),
                              10000);
    type(QStringLiteral("wu"));
    keys({QStringLiteral("space")});
    QTRY_COMPARE_WITH_TIMEOUT(other.text(), QStringLiteral("戊"), 10000);
    showForm();
    QString typed = QStringLiteral("戊");
    for (QLineEdit* visited : {form_->Edit1, form_->Edit9}) {
        form_->activateWindow();
        QTRY_VERIFY(form_->isActiveWindow());
        click(form_->Edit1);
        QTRY_COMPARE(currentInputMethod(), wubaxiami());
        if (visited == form_->Edit9) {
            click(form_->Edit9);
            QTRY_COMPARE(currentInputMethod(), plainLayout());
        }
        const int activations = other.activations();
        other.activate();
        QTRY_COMPARE_WITH_TIMEOUT(other.activations(), activations + 1, 10000);
        QTRY_VERIFY(!form_->isActiveWindow());
        // The keys wait for the user's engine to be back, as a hand would:
        // a switch of the one engine that lands after a key drops what the
        // key composed.
        QTRY_COMPARE(currentInputMethod(), secondTable());
        type(QStringLiteral("wu"));
        keys({QStringLiteral("space")});
        typed += QStringLiteral("戊");
        QTRY_VERIFY2_WITH_TIMEOUT(
            other.text() == typed,
            qPrintable(QStringLiteral("after a visit to %1: %2; %3 is on")
                           .arg(visited->objectName(), other.report(), currentInputMethod())),
            10000);
    }
}

// IBus started after the program: Qt's input context in the window never
// reaches it, so the fields type plain whatever the program asks, and the
// program must leave the session's one engine alone.
void TestInputMethodTyping::frameworkStartedAfterTheProgram()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    showForm();
    QFile request(sessionHome() + QStringLiteral("/start"));
    QVERIFY(request.open(QIODevice::WriteOnly));
    request.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sessionHome() + QStringLiteral("/started")), 15000);
    QTRY_COMPARE(currentInputMethod(), plainLayout());
    keys({QStringLiteral("Tab")});
    QTRY_VERIFY(form_->Edit1->hasFocus());
    typeAndExpect(form_->Edit1, QStringLiteral("wu"), QStringLiteral("wu "));
    OtherClient other;
    QVERIFY(other.start(QStringLiteral("Other")));
    QTRY_VERIFY2_WITH_TIMEOUT(other.hasSaid(QStringLiteral("active")), qPrintable(other.report()),
                              10000);
    type(QStringLiteral("wu"));
    keys({QStringLiteral("space")});
    QTRY_VERIFY2_WITH_TIMEOUT(other.text() == QStringLiteral("wu "),
                              qPrintable(QStringLiteral("%1; %2 is on")
                                             .arg(other.report(), currentInputMethod())),
                              10000);
}

void TestInputMethodTyping::keysTypedWhileTheDaemonStalls_data()
{
    // The window: the program's, from one of the eight (嘸蝦米) to Edit9
    // (the plain layout), or a plain Qt window with two fields and nothing
    // switched, 嘸蝦米 on throughout. The move: a click, or a Tab, which
    // Qt's IBus context hands to the daemon as it does any key, so that the
    // focus moves only once the daemon runs again and has answered it. The
    // keys typed after such a Tab have gone to the daemon for the field
    // left, as in any Qt program, and 嘸蝦米 composes them; as the focus
    // moves, Qt 6.4 commits what it has of that in the field entered (the
    // space then types itself, or else chooses), and Qt 6.8, which follows
    // the engine's wish for unfinished input (ibus-table's: clear it),
    // drops it (read from Qt 6.4.2 and 6.8.2).
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<QString>("expected");
    // On a loaded machine Qt 6.4 too may have nothing composed to commit as
    // the focus moves, and the field then holds the space alone.
    const QString afterTab = QLibraryInfo::version() < QVersionNumber(6, 8)
                                 ? QStringLiteral("(嘸 ?| )")
                                 : QStringLiteral(" ");
    QTest::newRow("program click") << true << true << QStringLiteral("wu ");
    QTest::newRow("program tab") << true << false << afterTab;
    QTest::newRow("plain click") << false << true << QStringLiteral("嘸");
    QTest::newRow("plain tab") << false << false << afterTab;
}

// IBus: the daemon stops for two seconds (swapping, a debugger) as the user
// moves into a field and types "wu" there; the space comes once it runs
// again. Nothing typed may be lost: the plain window gets what 嘸蝦米 makes
// of the keys, the program's Edit9 the keys themselves.
void TestInputMethodTyping::keysTypedWhileTheDaemonStalls()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    QFETCH(bool, program);
    QFETCH(bool, byClick);
    QFETCH(QString, expected);
    const pid_t daemon = pid_t(qEnvironmentVariableIntValue("INKSTAT_IME_FRAMEWORK_PID"));
    QVERIFY(daemon > 0);
    QWidget plain;
    QLineEdit* from = nullptr;
    QLineEdit* to = nullptr;
    if (program) {
        showForm();
        from = byClick ? form_->Edit1 : form_->Edit8;
        to = form_->Edit9;
        click(from);
        QTRY_VERIFY(from->hasFocus());
    } else {
        imebus::setIBusGlobalEngine(ibusBus(), wubaxiami());
        plain.setWindowTitle(QStringLiteral("Plain"));
        auto* layout = new QVBoxLayout(&plain);
        from = new QLineEdit(&plain);
        to = new QLineEdit(&plain);
        layout->addWidget(from);
        layout->addWidget(to);
        plain.show();
        plain.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&plain));
        click(from);
        QTRY_VERIFY(from->hasFocus());
    }
    QTRY_COMPARE(currentInputMethod(), wubaxiami());
    QVERIFY(::kill(daemon, SIGSTOP) == 0);
    QElapsedTimer stopped;
    stopped.start();
    if (byClick)
        click(to);
    else
        keys({QStringLiteral("Tab")});
    type(QStringLiteral("wu"));
    // The stall itself: two seconds from the stop.
    QTest::qWait(int(std::max<qint64>(0, 2000 - stopped.elapsed())));
    QVERIFY(::kill(daemon, SIGCONT) == 0);
    // As the daemon runs again it takes whatever Qt's context sent before
    // it, the keys too, ahead of anything the program sends in answer to
    // what it reads now: a read on Qt's connection, which blocks the window
    // meanwhile, is answered once the keys have gone to the engine.
    QVERIFY(imebus::answered(imebus::ibusGlobalEngineReply(QDBusConnection(
        QString::fromLatin1(facts::QtIBusConnectionName.data(),
                            qsizetype(facts::QtIBusConnectionName.size()))))));
    QTRY_VERIFY(to->hasFocus());
    QTRY_COMPARE(currentInputMethod(), program ? plainLayout() : wubaxiami());
    keys({QStringLiteral("space")});
    const QRegularExpression typed(QRegularExpression::anchoredPattern(expected));
    QTRY_VERIFY2(typed.match(to->text()).hasMatch(),
                 qPrintable(QStringLiteral("the field holds \"%1\", not \"%2\"; %3 is on")
                                .arg(to->text(), expected, currentInputMethod())));
    QCOMPARE(from->text(), QString());
}

void TestInputMethodTyping::fcitx5RestartInTheEight_data()
{
    // Restarted from its menu (fcitx5 -r), or killed and started again, as
    // a desktop that finds it gone does.
    QTest::addColumn<bool>("killed");
    QTest::newRow("restarted") << false;
    QTest::newRow("killed") << true;
}

// Fcitx 5: restarted while Edit1 has the focus. The window's input context is
// made again in the new Fcitx 5, and Edit1 has 嘸蝦米 on again without the
// focus moving; the user's default is still what the profile keeps.
void TestInputMethodTyping::fcitx5RestartInTheEight()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    QFETCH(bool, killed);
    showForm();
    keys({QStringLiteral("Tab")});
    QTRY_VERIFY(form_->Edit1->hasFocus());
    QTRY_COMPARE(currentInputMethod(), wubaxiami());
    typeAndExpect(form_->Edit1, QStringLiteral("wu"), QStringLiteral("嘸"));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString owner = bus->serviceOwner(QStringLiteral("org.fcitx.Fcitx5"));
    if (killed) {
        // As a desktop that finds it gone starts it again: the same command.
        const pid_t pid =
            pid_t(bus->servicePid(QStringLiteral("org.fcitx.Fcitx5")).value());
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        QStringList command = QString::fromLocal8Bit(cmdline.readAll()).split(QChar(0), Qt::SkipEmptyParts);
        QVERIFY(!command.isEmpty());
        QCOMPARE(::kill(pid, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(QStringLiteral("org.fcitx.Fcitx5")), 10000);
        const QString program = command.takeFirst();
        QVERIFY(QProcess::startDetached(program, command));
    } else {
        fcitx5Call(QStringLiteral("Restart"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(QStringLiteral("org.fcitx.Fcitx5")) &&
                                 bus->serviceOwner(QStringLiteral("org.fcitx.Fcitx5")).value() != owner,
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(fcitx5State() != 0, 20000);
    QVERIFY(form_->Edit1->hasFocus());
    QTRY_VERIFY2_WITH_TIMEOUT(currentInputMethod() == wubaxiami(),
                              qPrintable(QStringLiteral("Edit1 has %1 on").arg(currentInputMethod())),
                              10000);
    typeAndExpect(form_->Edit1, QStringLiteral("wu"), QStringLiteral("嘸"));
    click(form_->Edit9);
    QTRY_COMPARE(currentInputMethod(), plainLayout());
    closeForm();
    QCOMPARE(savedDefaultInputMethodOf(QStringLiteral("Default")), secondTable());
}

void TestInputMethodTyping::groupSwitchesInTheEight_data()
{
    // To the group without 嘸蝦米, then the window closed; or then to Edit9,
    // to Edit3 and back to the first group.
    QTest::addColumn<bool>("backToTheFirstGroup");
    QTest::newRow("closed") << false;
    QTest::newRow("back") << true;
}

// Fcitx 5: the user switches group (Super+Space) while Edit3 has 嘸蝦米 on.
// Edit3 follows the group of the moment, and the group whose default the
// program replaced gets the user's back, whichever group is current then.
void TestInputMethodTyping::groupSwitchesInTheEight()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    QFETCH(bool, backToTheFirstGroup);
    const QString with = QStringLiteral("With");
    const QString without = QStringLiteral("Without");
    QCOMPARE(fcitx5Group(), with);
    showForm();
    click(form_->Edit3);
    QTRY_VERIFY(form_->Edit3->hasFocus());
    QTRY_COMPARE(currentInputMethod(), wubaxiami());
    typeAndExpect(form_->Edit3, QStringLiteral("wu"), QStringLiteral("嘸"));
    // Fcitx 5's own key for the next group.
    keys({QStringLiteral("super+space")});
    QTRY_COMPARE(fcitx5Group(), without);
    if (backToTheFirstGroup) {
        click(form_->Edit9);
        QTRY_VERIFY(form_->Edit9->hasFocus());
        QTRY_COMPARE(currentInputMethod(), plainLayout());
        click(form_->Edit3);
        QTRY_VERIFY(form_->Edit3->hasFocus());
        keys({QStringLiteral("super+space")});
        QTRY_COMPARE(fcitx5Group(), with);
        QTRY_VERIFY2_WITH_TIMEOUT(currentInputMethod() == wubaxiami(),
                                  qPrintable(QStringLiteral("Edit3 has %1 on").arg(currentInputMethod())),
                                  10000);
        typeAndExpect(form_->Edit3, QStringLiteral("wu"), QStringLiteral("嘸"));
    }
    closeForm();
    const QString current = fcitx5Group();
    QCOMPARE(current, backToTheFirstGroup ? with : without);
    QCOMPARE(savedDefaultInputMethodOf(with), secondTable());
}

void TestInputMethodTyping::sharedInputStateKeptForOtherPrograms_data()
{
    QTest::addColumn<QString>("last");
    QTest::newRow("Edit1") << QStringLiteral("Edit1");
    QTest::newRow("Edit9") << QStringLiteral("Edit9");
    QTest::newRow("Edit11") << QStringLiteral("Edit11");
}

// Fcitx 5 with ShareInputState=All: every program's input context is on or
// off together. The user has the second table on in another program; a visit
// to the eight that ends in any field leaves it on there.
void TestInputMethodTyping::sharedInputStateKeptForOtherPrograms()
{
    if (!situation())
        QSKIP("The user's situations run alone, each in a session of its own.");
    QFETCH(QString, last);
    OtherClient other;
    QVERIFY(other.start(QStringLiteral("Other")));
    QTRY_VERIFY2_WITH_TIMEOUT(other.hasSaid(QStringLiteral("active")), qPrintable(other.report()),
                              10000);
    QTRY_VERIFY(fcitx5State() != 0);
    other.settle();
    QTRY_VERIFY2_WITH_TIMEOUT(other.answeredSettle(), qPrintable(other.report()), 15000);
    if (!other.settled())
        QSKIP(qPrintable(other.cannotSettleReason()));
    // On, as the tray menu turns it on. (What the other program types is
    // not read here: with ShareInputState=All, this session's Fcitx 5 hears
    // neither its toggle key nor its keys there.)
    fcitx5Call(QStringLiteral("Activate"));
    QTRY_COMPARE(currentInputMethod(), secondTable());

    showForm();
    click(form_->Edit1);
    QTRY_VERIFY(form_->Edit1->hasFocus());
    QTRY_COMPARE(currentInputMethod(), wubaxiami());
    auto* field = form_->findChild<QLineEdit*>(last);
    QVERIFY(field);
    if (field != form_->Edit1) {
        click(field);
        QTRY_VERIFY(field->hasFocus());
        QTRY_COMPARE(currentInputMethod(), plainLayout());
    }
    other.activate();
    QTRY_VERIFY(!form_->isActiveWindow());
    QTRY_COMPARE_WITH_TIMEOUT(other.activations(), 2, 10000);
    QTRY_VERIFY2(fcitx5State() == 2 && currentInputMethod() == secondTable(),
                 qPrintable(QStringLiteral("the other program has %1 on, state %2")
                                .arg(currentInputMethod())
                                .arg(fcitx5State())));
    closeForm();
    QCOMPARE(savedDefaultInputMethodOf(QStringLiteral("Default")), secondTable());
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--sessions") == 0) {
        printSessions();
        return 0;
    }
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestInputMethodTyping test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_inputmethodtyping.moc"
