#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <utility>
#include <vector>

#include "X11Frame.h"

namespace {

// Client-area places of the layout, the program's font being at its stored
// scale under Xvfb.
constexpr QRect Button1Area(112, 328, 97, 33);
constexpr QRect Edit11Area(583, 224, 121, 21);
// The outer frame as stored; bare Xvfb draws none, and there the window
// keeps the client size that a common sizeable frame would leave.
constexpr QRect StoredFrame(288, 112, 696, 480);
constexpr QRect StoredClientWithoutFrame(288, 112, 688, 453);

bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

QString textProperty(Display* display, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QString text;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        data) {
        if (format == 8)
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    return text;
}

// The viewable top-level windows of the process, searched through the whole
// tree, as a window manager may have put each into a frame of its own.
void collectViewableWindowsOf(Display* display, Window parent, qint64 pid,
                              std::vector<Window>& found)
{
    Window root = 0;
    Window ignored = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &ignored, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const std::vector<unsigned long> owner = cardinals(display, children[i], "_NET_WM_PID");
        XWindowAttributes attributes;
        if (!owner.empty() && qint64(owner.front()) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(children[i]);
        else
            collectViewableWindowsOf(display, children[i], pid, found);
    }
    if (children)
        XFree(children);
}

std::vector<Window> viewableWindowsOf(Display* display, qint64 pid)
{
    std::vector<Window> found;
    collectViewableWindowsOf(display, DefaultRootWindow(display), pid, found);
    return found;
}

Window viewableWindowOf(Display* display, qint64 pid)
{
    const std::vector<Window> found = viewableWindowsOf(display, pid);
    return found.empty() ? 0 : found.front();
}

bool managed()
{
    return qEnvironmentVariableIsSet("INKSTAT_WINDOW_MANAGER");
}

bool active(Display* display, Window window)
{
    const std::vector<unsigned long> ids =
        cardinals(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return !ids.empty() && ids.front() == window;
}

// Out of the way of every control, so that none is painted hovered.
void parkPointer(Display* display)
{
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1270, 1010);
    XFlush(display);
}

}  // namespace

// Starts the built program under the X server of the test, as a user would.
class tst_Executable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowMapsTitledForm1();
    void windowBearsTheIcon();
    void windowHasTheStoredFrame();
    void clickFillsTheFields();
    void closeRequestEndsWithStatusZero();
    void toolkitOptionsAreIgnored_data();
    void toolkitOptionsAreIgnored();
    void cleanupTestCase();

private:
    QImage shot(Window window) const;
    QImage paintedShot(Window window) const;
    QImage settledShot(Window window) const;

    Display* display_ = nullptr;
    QProcess program_;
    Window window_ = 0;
    QImage firstShot_;
};

void tst_Executable::initTestCase()
{
    if (QGuiApplication::platformName() != "xcb")
        QSKIP("Needs an X server; run under xvfb-run with QT_QPA_PLATFORM=xcb.");
    display_ = XOpenDisplay(nullptr);
    QVERIFY(display_);
    parkPointer(display_);

    program_.setProgram(INKSTAT_EXECUTABLE);
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start();
    QVERIFY(program_.waitForStarted());
}

void tst_Executable::windowMapsTitledForm1()
{
    QTRY_VERIFY_WITH_TIMEOUT((window_ = viewableWindowOf(display_, program_.processId())), 10000);
    QCOMPARE(textProperty(display_, window_, "_NET_WM_NAME"), "Form1");
    QCOMPARE(textProperty(display_, window_, "WM_NAME"), "Form1");
}

void tst_Executable::windowBearsTheIcon()
{
    QVERIFY(window_);
    // Pictures of the icon, each as width, height and that many pixels.
    const std::vector<unsigned long> icon = cardinals(display_, window_, "_NET_WM_ICON");
    QStringList sizes;
    for (std::size_t at = 0; at + 2 <= icon.size(); at += 2 + icon[at] * icon[at + 1])
        sizes << QString("%1x%2").arg(icon[at]).arg(icon[at + 1]);
    QVERIFY2(sizes.contains("32x32"), qPrintable("sizes: " + sizes.join(' ')));
}

void tst_Executable::windowHasTheStoredFrame()
{
    QVERIFY(window_);
    // The window manager may frame the window a moment after it is mapped.
    const QRect expected = managed() ? StoredFrame : StoredClientWithoutFrame;
    QTRY_COMPARE_WITH_TIMEOUT(outerFrame(display_, window_), expected, 5000);
}

void tst_Executable::clickFillsTheFields()
{
    QVERIFY(window_);
    const QImage before = settledShot(window_);
    QVERIFY(!before.isNull());
    QVERIFY(before.save(QDir::current().filePath("inkstat-before-click.png")));
    firstShot_ = before;

    QCOMPARE(QProcess::execute(INKSTAT_XDOTOOL,
                               {"mousemove", "--window", QString::number(window_),
                                QString::number(Button1Area.center().x()),
                                QString::number(Button1Area.center().y()), "click", "1"}),
             0);

    // Only a run that went through writes the last field; a failed one
    // shows a message box, a second top-level window, instead.
    QTRY_VERIFY_WITH_TIMEOUT(shot(window_).copy(Edit11Area) != before.copy(Edit11Area), 5000);
    QTest::qWait(200);
    QCOMPARE(viewableWindowsOf(display_, program_.processId()).size(), std::size_t(1));
    QVERIFY(shot(window_).save(QDir::current().filePath("inkstat-after-click.png")));
}

void tst_Executable::closeRequestEndsWithStatusZero()
{
    QVERIFY(window_);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window_;
    request.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    QVERIFY(XSendEvent(display_, window_, False, NoEventMask, &request));
    XFlush(display_);

    QVERIFY(program_.waitForFinished(10000));
    QCOMPARE(program_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_.exitCode(), 0);
}

void tst_Executable::cleanupTestCase()
{
    if (program_.state() != QProcess::NotRunning) {
        program_.kill();
        program_.waitForFinished();
    }
    if (display_)
        XCloseDisplay(display_);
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
    QVERIFY2(!firstShot_.isNull(), "needs the window of the run without options");
    // Away from the button, which the pointer left hovered after the click.
    parkPointer(display_);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(INKSTAT_EXECUTABLE, options);
    QVERIFY(program.waitForStarted());
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });

    Window window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = viewableWindowOf(display_, program.processId())), 10000);
    QCOMPARE(textProperty(display_, window, "_NET_WM_NAME"), "Form1");
    const QRect expected = managed() ? StoredFrame : StoredClientWithoutFrame;
    QTRY_COMPARE_WITH_TIMEOUT(outerFrame(display_, window), expected, 5000);
    // The same style, direction, size and focus paint the same pixels.
    if (managed())
        QTRY_VERIFY_WITH_TIMEOUT(active(display_, window), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(paintedShot(window), firstShot_, 5000);
}

QImage tst_Executable::shot(Window window) const
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

// A shot once the window has painted: the first paint may lag behind the
// mapping, and the button's frame and caption show that it has happened.
QImage tst_Executable::paintedShot(Window window) const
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
QImage tst_Executable::settledShot(Window window) const
{
    if (managed() && !QTest::qWaitFor([&] { return active(display_, window); }, 5000)) {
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
