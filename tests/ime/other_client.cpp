// Another program with a text field of its own, for the input-method tests:
// it takes the focus from the window under test, and its input context keeps
// an input method of its own, which a test reads back by typing into it.
//
//   ime_other_client [TITLE]
//
// It shows a window titled TITLE (default "Other client") holding one line
// edit with the focus, and writes to standard output, one line each:
//   "active"      each time its window becomes active with the field focused
//   "text TEXT"   whenever the field's text changes (committed text only;
//                 unfinished input is not text yet)
// and, so that a failure can tell where a key went, what reached it on the
// way (on X11):
//   "x key CODE"  the X server delivered a key press of that keycode
//   "x focus in MODE DETAIL", "x focus out MODE DETAIL"
//                 the X server moved the keyboard focus to or from its window
//   "preedit TEXT", "commit TEXT"
//                 the input method's unfinished and committed text
// It runs until it is terminated.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QString>
#include <QWindow>

#include <cstdio>

#ifdef INKSTAT_OTHER_CLIENT_XCB
#include <xcb/xcb.h>
#endif

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

#ifdef INKSTAT_OTHER_CLIENT_XCB
// Reads the X events as they arrive, before Qt or its input-method plugin
// acts on them.
class XEventLog : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
            say(QStringLiteral("x key %1")
                    .arg(static_cast<const xcb_key_press_event_t *>(message)->detail));
            break;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
            say(QStringLiteral("x focus %1 %2 %3")
                    .arg((event->response_type & 0x7f) == XCB_FOCUS_IN ? QStringLiteral("in")
                                                                        : QStringLiteral("out"))
                    .arg(focus->mode)
                    .arg(focus->detail));
            break;
        }
        default:
            break;
        }
        return false;
    }
};
#endif

class InputMethodLog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::InputMethod) {
            const auto *im = static_cast<const QInputMethodEvent *>(event);
            if (!im->commitString().isEmpty())
                say(QStringLiteral("commit ") + im->commitString());
            say(QStringLiteral("preedit ") + im->preeditString());
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
#ifdef INKSTAT_OTHER_CLIENT_XCB
    XEventLog xEvents;
    app.installNativeEventFilter(&xEvents);
#endif
    QLineEdit edit;
    InputMethodLog inputMethodLog;
    edit.installEventFilter(&inputMethodLog);
    edit.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Other client"));
    edit.setMinimumWidth(300);
    QObject::connect(&edit, &QLineEdit::textChanged, &edit,
                     [](const QString &text) { say(QStringLiteral("text ") + text); });
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    bool announced = false;
    const auto announce = [&edit, &announced] {
        const bool active = edit.isActiveWindow() && edit.hasFocus();
        if (active && !announced)
            say(QStringLiteral("active"));
        announced = active;
    };
    QObject::connect(&app, &QApplication::focusChanged, &edit, announce);
    QObject::connect(edit.windowHandle(), &QWindow::activeChanged, &edit, announce);
    return app.exec();
}
