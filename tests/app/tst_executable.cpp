#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "X11Frame.h"
#include "x11/X11Properties.h"

namespace {

// Client-area places of the layout, the program's font being at its stored
// scale under Xvfb.
constexpr QRect Button1Area(112, 328, 97, 33);
constexpr QRect Edit11Area(583, 224, 121, 21);
// The outer frame as stored; bare Xvfb draws none, and there the window
// keeps the client size that a common sizeable frame would leave.
constexpr QRect StoredFrame(288, 112, 696, 480);
constexpr QRect StoredClientWithoutFrame(288, 112, 688, 453);

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

QString textProperty(xcb_connection_t* connection, xcb_window_t window, const char* name)
{
    return QString::fromStdString(windowText(connection, window, name));
}

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The viewable top-level windows of the process, searched through the whole
// tree, as a window manager may have put each into a frame of its own.
void collectViewableWindowsOf(xcb_connection_t* connection, xcb_window_t parent, qint64 pid,
                              std::vector<xcb_window_t>& found)
{
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr), &std::free);
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::vector<std::uint32_t> owner =
            windowCardinals(connection, children[i], "_NET_WM_PID");
        const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr),
            &std::free);
        if (!owner.empty() && qint64(owner.front()) == pid && attributes &&
            attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found.push_back(children[i]);
        else
            collectViewableWindowsOf(connection, children[i], pid, found);
    }
}

std::vector<xcb_window_t> viewableWindowsOf(xcb_connection_t* connection, qint64 pid)
{
    std::vector<xcb_window_t> found;
    collectViewableWindowsOf(connection, rootWindow(connection), pid, found);
    return found;
}

xcb_window_t viewableWindowOf(xcb_connection_t* connection, qint64 pid)
{
    const std::vector<xcb_window_t> found = viewableWindowsOf(connection, pid);
    return found.empty() ? 0 : found.front();
}

// The program of the build, or the one that INKSTAT_EXECUTABLE names, such
// as the installed /usr/bin/inkstat of the package.
QString executable()
{
    const QString named = qEnvironmentVariable("INKSTAT_EXECUTABLE");
    return named.isEmpty() ? QStringLiteral(INKSTAT_EXECUTABLE) : named;
}

bool managed()
{
    return qEnvironmentVariableIsSet("INKSTAT_WINDOW_MANAGER");
}

bool active(xcb_connection_t* connection, xcb_window_t window)
{
    const std::vector<std::uint32_t> ids = windowCardinals(
        connection, rootWindow(connection), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return !ids.empty() && ids.front() == window;
}

// Out of the way of every control, so that none is painted hovered.
void parkPointer(xcb_connection_t* connection)
{
    xcb_warp_pointer(connection, XCB_NONE, rootWindow(connection), 0, 0, 0, 0, 1270, 1010);
    xcb_flush(connection);
}

}  // namespace

// Starts the built program under the X server of the test, as a user would:
// a program of its own for every test, which ends with the test.
// INKSTAT_EXECUTABLE=/usr/bin/inkstat runs the tests on the installed one.
class tst_Executable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowMapsTitledForm1();
    void windowBearsTheIcon();
    void windowHasTheStoredFrame();
    void clickFillsTheFields();
    void closeRequestEndsWithStatusZero();
    void toolkitOptionsAreIgnored_data();
    void toolkitOptionsAreIgnored();
    void startsWithoutMachineId_data();
    void startsWithoutMachineId();
    void cleanup();

private:
    void requestClose(xcb_window_t window);
    QImage shot(xcb_window_t window) const;
    QImage paintedShot(xcb_window_t window) const;
    QImage settledShot(xcb_window_t window) const;

    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<QProcess> program_;
    xcb_window_t window_ = 0;
};

void tst_Executable::initTestCase()
{
    if (QGuiApplication::platformName() != "xcb")
        QSKIP("Needs an X server; run under tests/support/with-xvfb.sh with QT_QPA_PLATFORM=xcb.");
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    connection_ = x11->connection();
    QVERIFY(connection_);
}

// The program started without options, its window mapped.
void tst_Executable::init()
{
    parkPointer(connection_);
    program_ = std::make_unique<QProcess>();
    program_->setProgram(executable());
    program_->setProcessChannelMode(QProcess::ForwardedChannels);
    program_->start();
    QVERIFY(program_->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT((window_ = viewableWindowOf(connection_, program_->processId())),
                             10000);
}

void tst_Executable::cleanup()
{
    if (program_ && program_->state() != QProcess::NotRunning) {
        program_->kill();
        program_->waitForFinished();
    }
    program_.reset();
    window_ = 0;
}

void tst_Executable::windowMapsTitledForm1()
{
    QCOMPARE(textProperty(connection_, window_, "_NET_WM_NAME"), "Form1");
    QCOMPARE(textProperty(connection_, window_, "WM_NAME"), "Form1");
}

void tst_Executable::windowBearsTheIcon()
{
    // Pictures of the icon, each as width, height and that many pixels.
    const std::vector<std::uint32_t> icon = windowCardinals(connection_, window_, "_NET_WM_ICON");
    QStringList sizes;
    for (std::size_t at = 0; at + 2 <= icon.size(); at += 2 + std::size_t(icon[at]) * icon[at + 1])
        sizes << QString("%1x%2").arg(icon[at]).arg(icon[at + 1]);
    QVERIFY2(sizes.contains("32x32"), qPrintable("sizes: " + sizes.join(' ')));
}

void tst_Executable::windowHasTheStoredFrame()
{
    // The window manager may frame the window a moment after it is mapped.
    const QRect expected = managed() ? StoredFrame : StoredClientWithoutFrame;
    QTRY_COMPARE_WITH_TIMEOUT(outerFrame(connection_, window_), expected, 5000);
}

void tst_Executable::clickFillsTheFields()
{
    const QImage before = settledShot(window_);
    QVERIFY(!before.isNull());
    QVERIFY(before.save(QDir::current().filePath("inkstat-before-click.png")));

    QCOMPARE(QProcess::execute(INKSTAT_XDOTOOL,
                               {"mousemove", "--window", QString::number(window_),
                                QString::number(Button1Area.center().x()),
                                QString::number(Button1Area.center().y()), "click", "1"}),
             0);

    // Only a run that went through writes the last field, and nothing of the
    // run is left to fail after it; a failed run shows a message box, a
    // second top-level window, instead.
    QTRY_VERIFY_WITH_TIMEOUT(shot(window_).copy(Edit11Area) != before.copy(Edit11Area), 5000);
    QCOMPARE(viewableWindowsOf(connection_, program_->processId()).size(), std::size_t(1));
    QVERIFY(shot(window_).save(QDir::current().filePath("inkstat-after-click.png")));
}

void tst_Executable::closeRequestEndsWithStatusZero()
{
    requestClose(window_);
    QVERIFY(program_->waitForFinished(10000));
    QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_->exitCode(), 0);
}

// The window manager's close request, as a click on the frame's close
// button sends it.
void tst_Executable::requestClose(xcb_window_t window)
{
    const xcb_atom_t protocols = existingAtom(connection_, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = existingAtom(connection_, "WM_DELETE_WINDOW");
    QVERIFY(protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE);
    // The 32 bytes of an event on the wire, whatever the size of the struct.
    std::array<char, 32> wire{};
    auto* request = reinterpret_cast<xcb_client_message_event_t*>(wire.data());
    request->response_type = XCB_CLIENT_MESSAGE;
    request->format = 32;
    request->window = window;
    request->type = protocols;
    request->data.data32[0] = deleteWindow;
    request->data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, wire.data());
    xcb_flush(connection_);
}

void tst_Executable::toolkitOptionsAreIgnored_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("-style windows") << QStringList{"-style", "windows"};
    QTest::newRow("-geometry") << QStringList{"-geometry", "300x200+10+10"};
    QTest::newRow("-qwindowgeometry") << QStringList{"-qwindowgeometry", "300x200+10+10"};
    QTest::newRow("-qwindowtitle") << QStringList{"-qwindowtitle", "Hello"};
    QTest::newRow("-reverse") << QStringList{"-reverse"};
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"};
}

void tst_Executable::toolkitOptionsAreIgnored()
{
    QFETCH(QStringList, options);
    // The window of the run without options, which then makes way for the
    // other in the same place.
    const QImage plain = settledShot(window_);
    QVERIFY(!plain.isNull());
    cleanup();

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(executable(), options);
    QVERIFY(program.waitForStarted());
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });

    xcb_window_t window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = viewableWindowOf(connection_, program.processId())),
                             10000);
    QCOMPARE(textProperty(connection_, window, "_NET_WM_NAME"), "Form1");
    const QRect expected = managed() ? StoredFrame : StoredClientWithoutFrame;
    QTRY_COMPARE_WITH_TIMEOUT(outerFrame(connection_, window), expected, 5000);
    // The same style, direction, size and focus paint the same pixels.
    if (managed())
        QTRY_VERIFY_WITH_TIMEOUT(active(connection_, window), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(paintedShot(window), plain, 5000);
}

void tst_Executable::startsWithoutMachineId_data()
{
    // Variables set for the program, or removed where null.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    const QString unset;
    const QString bus = QStringLiteral("unix:path=") + QDir::temp().filePath("inkstat-no-ibus");
    QTest::newRow("no input-method module") << QStringList{"IBUS_ADDRESS"} << QStringList{unset};
    QTest::newRow("no input-method module, IBUS_ADDRESS set")
        << QStringList{"IBUS_ADDRESS"} << QStringList{bus};
    // Qt's IBus context asks libdbus for the machine id too, but not on
    // its way to IBus's portal; the IBus framework is then made, and has no
    // address file to go by.
    const QStringList portal{"QT_IM_MODULE", "IBUS_USE_PORTAL", "IBUS_ADDRESS_FILE", "IBUS_ADDRESS"};
    QTest::newRow("IBus through its portal")
        << portal << QStringList{"ibus", "1", unset, unset};
    QTest::newRow("IBus through its portal, IBUS_ADDRESS set")
        << portal << QStringList{"ibus", "1", unset, bus};
    // Qt's IBus context itself, which would ask libdbus for the machine id
    // and be ended by it: it is given a file that never exists and finds no
    // daemon. An address file the user names is kept.
    const QStringList qts{"QT_IM_MODULE", "QT_IM_MODULES", "IBUS_USE_PORTAL", "IBUS_ADDRESS_FILE",
                          "IBUS_ADDRESS"};
    QTest::newRow("Qt's IBus context") << qts << QStringList{"ibus", unset, unset, unset, unset};
    QTest::newRow("Qt's IBus context, IBUS_ADDRESS set")
        << qts << QStringList{"ibus", unset, unset, unset, bus};
    QTest::newRow("Qt's IBus context named in QT_IM_MODULES")
        << qts << QStringList{unset, "wayland;ibus", unset, unset, unset};
    QTest::newRow("Qt's IBus context, IBUS_ADDRESS_FILE set")
        << qts
        << QStringList{"ibus", unset, unset, QDir::temp().filePath("inkstat-no-ibus-file"), unset};
}

// Where neither /var/lib/dbus/machine-id nor /etc/machine-id holds an id, as
// in containers and fresh roots: both hidden under an empty file in a mount
// namespace of the program's own, which a user that is not root makes as
// root of a user namespace.
void tst_Executable::startsWithoutMachineId()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    cleanup();
    const QString hide = QStringLiteral(
        "for f in /var/lib/dbus/machine-id /etc/machine-id; do"
        "  if [ -e \"$f\" ]; then mount --bind /dev/null \"$f\" || exit 125; fi; "
        "done; "
        "if [ -s /var/lib/dbus/machine-id ] || [ -s /etc/machine-id ]; then exit 125; fi; ");
    QStringList unshare;
    for (const QStringList& tried : {QStringList{"--mount"},
                                     QStringList{"--user", "--map-root-user", "--mount"}}) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start("unshare", tried + QStringList{"sh", "-c", hide + "exit 0"});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            unshare = tried;
            break;
        }
    }
    if (unshare.isEmpty())
        QSKIP("unshare can make no mount namespace here, neither as root nor in a user namespace "
              "(in a chroot, its root must be a mount point), so the machine id cannot be hidden");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (values.at(i).isNull())
            environment.remove(names.at(i));
        else
            environment.insert(names.at(i), values.at(i));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    program.start("unshare", unshare + QStringList{"sh", "-c", hide + "exec \"$0\"",
                                                   executable()});
    QVERIFY(program.waitForStarted());
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    // The shell hands its process over to the program. One that ends
    // first, as libdbus ends it without a machine id, fails at once.
    xcb_window_t window = 0;
    const bool shownOrEnded = QTest::qWaitFor(
        [&] {
            return program.state() == QProcess::NotRunning ||
                   (window = viewableWindowOf(connection_, program.processId()));
        },
        10000);
    const QString end = program.state() != QProcess::NotRunning ? QStringLiteral("still running")
                        : program.exitStatus() == QProcess::CrashExit
                            ? QStringLiteral("ended by signal %1").arg(program.exitCode())
                            : QStringLiteral("ended with status %1").arg(program.exitCode());
    QVERIFY2(shownOrEnded && window,
             qPrintable(QStringLiteral("no window, %1: %2")
                            .arg(end, QString::fromLocal8Bit(program.readAllStandardError()))));
    QTRY_VERIFY_WITH_TIMEOUT(!uniform(shot(window).copy(Button1Area)), 5000);
    requestClose(window);
    QVERIFY(program.waitForFinished(10000));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(said));
    // Nothing about the input-method framework it did not find.
    QVERIFY2(!said.contains("inkstat:"), qPrintable(said));
}

QImage tst_Executable::shot(xcb_window_t window) const
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

// A shot once the window has painted: the first paint may lag behind the
// mapping, and the button's frame and caption show that it has happened.
QImage tst_Executable::paintedShot(xcb_window_t window) const
{
    QImage image;
    if (!QTest::qWaitFor([&] { return !uniform((image = shot(window)).copy(Button1Area)); }, 5000))
        qWarning("The window did not paint its button within 5 s.");
    return image;
}

// The shot to compare later runs with. A window manager activates a new
// window a moment after mapping it, and the default button is painted with
// focus only once the window has it; on a loaded machine the first paint
// can come well before that. So the shot waits for the activation and then
// for two shots in a row, 200 ms apart, to be the same. Null if the window
// never settles.
QImage tst_Executable::settledShot(xcb_window_t window) const
{
    if (managed() && !QTest::qWaitFor([&] { return active(connection_, window); }, 5000)) {
        qWarning("The window manager did not activate the window within 5 s.");
        return {};
    }
    QImage previous = paintedShot(window);
    QImage image;
    const bool settled = QTest::qWaitFor(
        [&] {
            QTest::qWait(200);
            image = shot(window);
            return std::exchange(previous, image) == image;
        },
        5000);
    if (!settled)
        qWarning("The window kept changing for 5 s.");
    return settled ? image : QImage();
}

QTEST_MAIN(tst_Executable)
#include "tst_executable.moc"
