#pragma once

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <QtTest>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

// Gives a window the keyboard as a window manager or another program does
// on X11: it sets the X server's input focus, and Qt learns of it from the
// server's focus events alone. Asked through Qt (activateWindow()), Qt's
// xcb platform reports the window active as soon as it sees its own
// request to the window manager, before the server's focus has moved;
// under load the server's focus events of the change before then came
// after the test's next request, or after Qt had given up waiting for
// them, and Qt reported the window active, then not, then active again.
// A user's switch between programs reaches the program as the server's
// events only. On the other platforms the window is activated through Qt.
class WindowSystemFocus final : public QAbstractNativeEventFilter {
public:
    // Made before the first window is shown, so that no FocusIn is missed.
    WindowSystemFocus() { qApp->installNativeEventFilter(this); }
    WindowSystemFocus(const WindowSystemFocus&) = delete;
    WindowSystemFocus& operator=(const WindowSystemFocus&) = delete;

    bool activate(QWidget& window)
    {
        window.show();
#if QT_CONFIG(xcb)
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // The offscreen platform names an X11 interface too, without a
        // connection.
        if (x11 && QGuiApplication::platformName() == QLatin1String("xcb")) {
            // The focus goes only to a window that is viewable.
            if (!QTest::qWaitForWindowExposed(&window))
                return false;
            const WId id = window.winId();
            xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(id),
                                XCB_CURRENT_TIME);
            xcb_flush(x11->connection());
            return QTest::qWaitFor(
                [this, id, &window] { return focused_ == id && window.isActiveWindow(); });
        }
#endif
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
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
