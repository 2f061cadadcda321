#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Client-area places of the layout, the program's font being at its stored
// scale under Xvfb.
constexpr QRect Button1Area(112, 328, 97, 33);
constexpr QRect Edit1Area(344, 160, 121, 21);

bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

std::vector<unsigned long> cardinals(Display* display, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1L << 20, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success &&
        data) {
        // Xlib hands out 32-bit items as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        if (format == 32)
            values.assign(items, items + count);
        XFree(data);
    }
    return values;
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

// The viewable window of the process, searched through the whole tree, as a
// window manager may have put it into a frame of its own.
Window viewableWindowOf(Display* display, Window parent, qint64 pid)
{
    Window root = 0;
    Window ignored = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &ignored, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        const std::vector<unsigned long> owner = cardinals(display, children[i], "_NET_WM_PID");
        XWindowAttributes attributes;
        if (!owner.empty() && qint64(owner.front()) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        else
            found = viewableWindowOf(display, children[i], pid);
    }
    if (children)
        XFree(children);
    return found;
}

}  // namespace

// Starts the built program under the X server of the test, as a user would.
class tst_Executable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowMapsTitledForm1();
    void windowBearsTheIcon();
    void clickFillsTheFields();
    void closeRequestEndsWithStatusZero();
    void cleanupTestCase();

private:
    QImage shot() const;

    Display* display_ = nullptr;
    QProcess program_;
    Window window_ = 0;
};

void tst_Executable::initTestCase()
{
    if (QGuiApplication::platformName() != "xcb")
        QSKIP("Needs an X server; run under xvfb-run with QT_QPA_PLATFORM=xcb.");
    display_ = XOpenDisplay(nullptr);
    QVERIFY(display_);

    program_.setProgram(INKSTAT_EXECUTABLE);
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start();
    QVERIFY(program_.waitForStarted());
}

void tst_Executable::windowMapsTitledForm1()
{
    const Window root = DefaultRootWindow(display_);
    QTRY_VERIFY_WITH_TIMEOUT((window_ = viewableWindowOf(display_, root, program_.processId())),
                             10000);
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

void tst_Executable::clickFillsTheFields()
{
    QVERIFY(window_);
    // The first paint may lag behind the mapping; the button's frame and
    // caption show that it has happened.
    QTRY_VERIFY_WITH_TIMEOUT(!uniform(shot().copy(Button1Area)), 5000);
    const QImage before = shot();
    QVERIFY(before.save(QDir::current().filePath("inkstat-before-click.png")));

    QCOMPARE(QProcess::execute(INKSTAT_XDOTOOL,
                               {"mousemove", "--window", QString::number(window_),
                                QString::number(Button1Area.center().x()),
                                QString::number(Button1Area.center().y()), "click", "1"}),
             0);

    QTRY_VERIFY_WITH_TIMEOUT(shot().copy(Edit1Area) != before.copy(Edit1Area), 5000);
    QVERIFY(shot().save(QDir::current().filePath("inkstat-after-click.png")));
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

QImage tst_Executable::shot() const
{
    return QGuiApplication::primaryScreen()->grabWindow(window_).toImage();
}

QTEST_MAIN(tst_Executable)
#include "tst_executable.moc"
