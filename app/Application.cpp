#include "app/Application.h"

#include <QIcon>

#include <exception>

#include "ui/CaptionFont.h"
#include "ui/ErrorDisplay.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setWindowIcon(QIcon(QStringLiteral(":/samples/inkstat.png")));
    // Lets the desktop match the windows to the installed entry and its icon.
    setDesktopFileName(QStringLiteral("io.github.inkstat.Inkstat"));
    // Before any window, so that the first layout already finds the face.
    CaptionFont::ensureRegistered();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}
