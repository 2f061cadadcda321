// Another program with a text field of its own, for the input-method tests:
// it takes the focus from the window under test, and its input context keeps
// an input method of its own, which a test reads back by typing into it.
//
//   ime_other_client [TITLE]
//
// It shows a window titled TITLE (default "Other client") holding one line
// edit with the focus, and writes to standard output, one line each:
//   "active"      each time its window becomes active with the field focused
//   "inactive"    each time it stops being so, as Qt sees it: on X11 Qt
//                 takes a window's focus-out as its deactivation only where
//                 no focus-in follows within a tenth of a second, so a
//                 focus that leaves and comes back sooner is neither
//   "text TEXT"   whenever the field's text changes (committed text only;
//                 unfinished input is not text yet)
// and, so that a failure can tell where a key went, what reached it on the
// way (on X11):
//   "x key CODE"  the X server delivered a key press of that keycode
//   "x focus in MODE DETAIL", "x focus out MODE DETAIL"
//                 the X server moved the keyboard focus to or from its window
//   "preedit TEXT", "commit TEXT"
//                 the input method's unfinished and committed text
// It reads commands from standard input, one a line:
//   "settle"      Fcitx 5 on X11: answers "settled" once Fcitx 5 has handled
//                 the X messages that this program sent it so far (see
//                 settleFcitx5()), or "not settled: REASON"; where the running
//                 Fcitx 5 is not a release that what it asks was read from
//                 (knownbehaviour/Facts.h), it asks nothing and answers
//                 "cannot settle: REASON", having said REASON on standard
//                 error
// It runs until it is terminated.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QList>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#ifdef INKSTAT_OTHER_CLIENT_XCB
#include <xcb/xcb.h>
#endif

#include "knownbehaviour/Facts.h"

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

#ifdef INKSTAT_OTHER_CLIENT_XCB
// One entry of the arguments of Fcitx 5's CreateInputContext, a(ss).
struct ContextArgument {
    QString key;
    QString value;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ContextArgument &entry)
{
    argument.beginStructure();
    argument << entry.key << entry.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ContextArgument &entry)
{
    argument.beginStructure();
    argument >> entry.key >> entry.value;
    argument.endStructure();
    return argument;
}

QDBusMessage fcitx5Call(const QString &path, const QString &interface, const QString &method,
                        const QVariantList &arguments = {})
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

// Whether Fcitx 5 lists the input context of that program name under the
// X display's focus group.
bool inDisplayGroup(const QString &program)
{
    const QString info = fcitx5Call(QStringLiteral("/controller"),
                                    QStringLiteral("org.fcitx.Fcitx.Controller1"),
                                    QStringLiteral("DebugInfo"))
                             .arguments()
                             .value(0)
                             .toString();
    bool displayGroup = false;
    for (const QString &line : info.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char(' ')))
            displayGroup = line.startsWith(QLatin1String("Group [x11:"));
        else if (displayGroup && line.contains(QStringLiteral(" program:") + program + QLatin1Char(' ')))
            return true;
    }
    return false;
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

// Qt's Fcitx 5 plugin sets up a window's input context in two steps that
// travel apart: it focuses the context over D-Bus, and names it to Fcitx 5's
// X11 module in an X client message on Qt's own X connection, which moves
// the context into the display's focus group, focusing it out on the way and
// so dropping what it was composing. Fcitx 5 reads X events in a thread of
// its own, so on a busy machine that message can come after the first key,
// whose unfinished input is then lost. Nothing that Fcitx 5 shows tells
// whether the message has come (the context is in that group from its
// start), so this sends one more of its kind, on the same connection and so
// behind it, about an input context of its own that is in no group, and
// waits until Fcitx 5 lists that one in the display's group. Both the message
// and the list are Fcitx 5's own (knownbehaviour/Facts.h): where the running
// release is not one they were read from, this asks nothing and says why in
// *unread.
QString settleFcitx5(QString *unread)
{
    const QVersionNumber release = fcitx5Release();
    for (const KnownFact *fact : {&facts::fcitx5X11MessageMovesContext,
                                  &facts::fcitx5DebugInfoListsGroups}) {
        if (!factHoldsAtOrSay(*fact, release)) {
            *unread = QString::fromStdString(factNotReadLine(*fact, release));
            return {};
        }
    }
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return QStringLiteral("not on X11");
    xcb_connection_t *connection = x11->connection();
    const char name[] = "_FCITX_SERVER";
    const auto atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t server = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const auto selection = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, server), nullptr);
    const xcb_window_t owner = selection ? selection->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(selection);
    if (server == XCB_ATOM_NONE || owner == XCB_WINDOW_NONE)
        return QStringLiteral("Fcitx 5 has no X11 module on this display");

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                            QStringLiteral("-settle");
    // A display that no focus group serves: Fcitx 5 puts it in none (with
    // no display at all, it would put it in the first, the X display's).
    const QList<ContextArgument> arguments = {{QStringLiteral("program"), program},
                                              {QStringLiteral("display"), QStringLiteral("none:")}};
    const QDBusMessage made = fcitx5Call(QStringLiteral("/org/freedesktop/portal/inputmethod"),
                                         QStringLiteral("org.fcitx.Fcitx.InputMethod1"),
                                         QStringLiteral("CreateInputContext"),
                                         {QVariant::fromValue(arguments)});
    const QByteArray uuid = made.arguments().value(1).toByteArray();
    if (made.type() != QDBusMessage::ReplyMessage || uuid.size() != 16)
        return QStringLiteral("Fcitx 5 made no input context: ") + made.errorMessage();
    const QString path = made.arguments().value(0).value<QDBusObjectPath>().path();
    // Listed there before the message, the wait below would prove nothing.
    if (inDisplayGroup(program)) {
        fcitx5Call(path, QStringLiteral("org.fcitx.Fcitx.InputContext1"), QStringLiteral("DestroyIC"));
        return QStringLiteral("Fcitx 5 put an input context of no display in the X display's group");
    }

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 8;
    message.window = owner;
    message.type = server;
    std::memcpy(message.data.data8, uuid.constData(), 16);
    xcb_send_event(connection, 0, owner, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    QDeadlineTimer deadline(10000);
    bool settled = false;
    while (!(settled = inDisplayGroup(program)) && !deadline.hasExpired())
        QThread::msleep(10);
    fcitx5Call(path, QStringLiteral("org.fcitx.Fcitx.InputContext1"), QStringLiteral("DestroyIC"));
    return settled ? QString() : QStringLiteral("Fcitx 5 did not handle the X message in 10 s");
}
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
    qDBusRegisterMetaType<ContextArgument>();
    qDBusRegisterMetaType<QList<ContextArgument>>();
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
        if (active != announced)
            say(active ? QStringLiteral("active") : QStringLiteral("inactive"));
        announced = active;
    };
    QObject::connect(&app, &QApplication::focusChanged, &edit, announce);
    QObject::connect(edit.windowHandle(), &QWindow::activeChanged, &edit, announce);

    QSocketNotifier commands(0, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &edit, [&commands] {
        std::string command;
        if (!std::getline(std::cin, command)) {
            commands.setEnabled(false);
            return;
        }
        if (command == "settle") {
            QString unread;
#ifdef INKSTAT_OTHER_CLIENT_XCB
            const QString reason = settleFcitx5(&unread);
#else
            const QString reason = QStringLiteral("built without X11");
#endif
            if (!unread.isEmpty())
                say(QStringLiteral("cannot settle: ") + unread);
            else
                say(reason.isEmpty() ? QStringLiteral("settled")
                                     : QStringLiteral("not settled: ") + reason);
        }
    });
    return app.exec();
}
