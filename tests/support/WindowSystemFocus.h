#pragma once

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QtTest>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

// Gives a window the keyboard and waits until the window system has given
// it, not only until Qt says so. Qt's xcb platform reports a window of its
// own active as soon as it sees its own request to the window manager
// (_NET_ACTIVE_WINDOW), before the manager has moved the X server's focus.
// The server's focus events of the change before may then still be on their
// way: a test that gives the keyboard to another window of the process and
// straight back has them arrive after its second request, and Qt reports
// the window active, then the other one, then the window again. A user who
// switches programs leaves the manager the time to carry each switch out;
// the test waits for the server's FocusIn of the window instead. On the
// other platforms Qt's report is the window system's.
class WindowSystemFocus final : public QAbstractNativeEventFilter {
public:
    // Made before the first window is shown, so that no FocusIn is missed.
    WindowSystemFocus()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            qApp->installNativeEventFilter(this);
    }
    WindowSystemFocus(const WindowSystemFocus&) = delete;
    WindowSystemFocus& operator=(const WindowSystemFocus&) = delete;

    bool activate(QWidget& window)
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return true;
        const WId id = window.winId();
        return QTest::qWaitFor([this, id] { return focused_ == id; });
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
#if QT_CONFIG(xcb)
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int type = event->response_type & 0x7f;
        if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT)
            return false;
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Sent for the window under the pointer while the focus is elsewhere;
        // Qt ignores them too.
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
            return false;
        if (type == XCB_FOCUS_IN)
            focused_ = focus->event;
        else if (focused_ == focus->event)
            focused_ = 0;
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        return false;
    }

private:
    WId focused_ = 0;
};
