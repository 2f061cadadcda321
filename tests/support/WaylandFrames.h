// Lets a window's last frame on Wayland be answered before the window goes.
//
// Qt 6.4's Wayland window asks the compositor for a frame callback after each
// paint, and handles the answer on a thread of its own, whose handler destroys
// the callback and forgets it. Hidden (or destroyed, which hides it) while
// that handler runs, the window destroys the same callback again, and
// libwayland-client aborts as it lets go of the answer
// (wl_proxy_unref: "proxy->refcount > 0"). A window that has stopped painting
// and whose last callback has been answered has none left to race for.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace inkstat::test {

// Takes the focus out of the window, so that no caret blinks on, and waits
// until Qt delivers an update that paints nothing: Qt's Wayland window holds
// an update back until the compositor has answered the callback of its last
// paint. Gives up after a few seconds (a window the compositor no longer
// shows may never be answered). Does nothing on any other platform. Destroy
// or hide the window straight after, before the event loop runs again.
inline void settleWaylandFrames(QWidget* window)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland") || !window->isVisible())
        return;
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;

    class Watch : public QObject {
    public:
        explicit Watch(QWindow* handle) : handle_(handle) {}
        bool updated = false;
        bool painted = false;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The widget's window repaints all of it on an update of its
            // own, which would ask for another callback: this one is only
            // the sign that the last callback was answered, and stops here.
            if (event->type() == QEvent::UpdateRequest && watched == handle_) {
                updated = true;
                return true;
            }
            if (event->type() == QEvent::Paint && watched->isWidgetType())
                painted = true;
            return false;
        }

    private:
        QWindow* handle_;
    };

    if (QWidget* focus = window->focusWidget())
        focus->clearFocus();
    Watch watch(handle);
    QCoreApplication::instance()->installEventFilter(&watch);
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        watch.updated = false;
        watch.painted = false;
        handle->requestUpdate();
        if (!QTest::qWaitFor([&watch] { return watch.updated; }, int(deadline.remainingTime())))
            break;
        // A paint during that update asked for a callback of its own.
        if (!watch.painted)
            break;
    }
    QCoreApplication::instance()->removeEventFilter(&watch);
}

// Settles a window's frames as its scope ends: declared just after the
// window, it goes just before the window does.
class WaylandFramesSettled {
public:
    explicit WaylandFramesSettled(QWidget& window) : window_(window) {}
    ~WaylandFramesSettled() { settleWaylandFrames(&window_); }
    WaylandFramesSettled(const WaylandFramesSettled&) = delete;
    WaylandFramesSettled& operator=(const WaylandFramesSettled&) = delete;

private:
    QWidget& window_;
};

}  // namespace inkstat::test
