// Compares the program's choice of input context with the one that the
// running Qt made: Qt's Wayland platform names the class of the context it
// made in a debug line of its own category (qt.qpa.wayland, "using input
// method: ..."), the one place where the running Qt tells it. Run under a
// compositor, with the environment under test; prints both and returns 0
// where they agree, 1 where not, 77 where Qt said nothing.

#include <QGuiApplication>
#include <QString>

#include <cstdio>

#include "inputmethod/FrameworkChoice.h"

namespace {

QString made;

void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    const QLatin1String prefix("using input method: ");
    if (QLatin1String(context.category) == QLatin1String("qt.qpa.wayland") &&
        message.startsWith(prefix))
        made = message.mid(prefix.size());
}

// The kind of a context from the class that Qt names.
InputContextKind kindOf(const QString& className)
{
    if (className.contains(QLatin1String("QWaylandInputContext")) ||
        className.contains(QLatin1String("QWaylandInputMethodContext")))
        return InputContextKind::TextInput;
    if (className.contains(QLatin1String("Fcitx")))
        return InputContextKind::Fcitx5;
    if (className.contains(QLatin1String("IBus")))
        return InputContextKind::IBus;
    if (className.contains(QLatin1String("Compose")))
        return InputContextKind::Compose;
    if (className == QLatin1String("<none>"))
        return InputContextKind::None;
    return InputContextKind::Other;
}

const char* nameOf(InputContextKind kind)
{
    switch (kind) {
    case InputContextKind::None:
        return "none";
    case InputContextKind::Compose:
        return "compose";
    case InputContextKind::TextInput:
        return "text input";
    case InputContextKind::Fcitx5:
        return "Fcitx 5";
    case InputContextKind::IBus:
        return "IBus";
    case InputContextKind::Other:
        break;
    }
    return "another";
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "qt.qpa.wayland.debug=true");
    qInstallMessageHandler(recordMessage);
    const QGuiApplication application(argc, argv);
    qInstallMessageHandler(nullptr);
    if (made.isEmpty()) {
        std::fprintf(stderr, "qt_input_context: Qt's Wayland platform did not say which context it made\n");
        return 77;
    }
    const InputContextKind qt = kindOf(made);
    const InputContextKind chosen = chooseInputContext(situationOfThisApplication());
    std::printf("QT_IM_MODULES=%s QT_IM_MODULE=%s: Qt made %s (%s), the program chose %s\n",
                qgetenv("QT_IM_MODULES").constData(), qgetenv("QT_IM_MODULE").constData(),
                nameOf(qt), qPrintable(made), nameOf(chosen));
    return qt == chosen ? 0 : 1;
}
