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
// It runs until it is terminated.
#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QWindow>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLineEdit edit;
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
