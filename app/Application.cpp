#include "app/Application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaObject>
#include <QThread>

#include <typeinfo>
#include <utility>

#include "errordisplay/ErrorDisplay.h"
#include "ui/CaptionFont.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The class of the window on X11, which the desktop entry names as its
    // StartupWMClass; left alone it would follow the executable's file name.
    setApplicationName(QStringLiteral("inkstat"));
    setWindowIcon(QIcon(QStringLiteral(":/samples/inkstat.png")));
    // Lets the desktop match the windows to the installed entry and its icon.
    setDesktopFileName(QStringLiteral("io.github.inkstat.Inkstat"));
    // Before any window, so that the first layout already finds the face.
    CaptionFont::ensureRegistered();

    // Qt's catalogues for the user's languages, in the order of preference
    // that the environment gives (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG),
    // as the running Qt installs them; none where Qt has no translation or
    // the translations are not installed, and nothing to say then. "qt" is
    // a language's whole catalogue: Qt's list of the modules' catalogues, or
    // for a language last translated before Qt was split into modules
    // (Swedish, Portuguese), one file of all its texts. "qtbase" is the base
    // module's alone, where the other modules' catalogues are not installed.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtTranslator_.load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"), folder) ||
        qtTranslator_.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                           folder))
        installTranslator(&qtTranslator_);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only input of the user's own, not the box's, makes a repeated error news.
    if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress) && !showing_ &&
        thread() == QThread::currentThread())
        lastShown_.reset();
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportError(std::current_exception(), type);
        return false;
    }
}

void Application::reportError(const std::exception_ptr& error, QEvent::Type during) noexcept
{
    try {
        // The record of errors and the boxes belong to the thread of the
        // windows; a toolkit thread hands its error over.
        if (thread() != QThread::currentThread()) {
            QMetaObject::invokeMethod(
                this, [this, error, during] { reportError(error, during); }, Qt::QueuedConnection);
            return;
        }
        Identity identity = identify(error, during);
        if (lastShown_ == identity)
            return;
        for (const Pending& waiting : pending_)
            if (waiting.identity == identity)
                return;
        pending_.push_back({error, std::move(identity)});
        if (!showing_ && !showQueued_) {
            QMetaObject::invokeMethod(this, &Application::showPendingErrors, Qt::QueuedConnection);
            showQueued_ = true;
        }
    } catch (...) {
        // Without the memory to keep it, the error cannot be shown; the
        // program goes on, as it would after the box.
    }
}

void Application::showPendingErrors()
{
    showQueued_ = false;
    if (showing_)
        return;
    showing_ = true;
    while (!pending_.empty()) {
        Pending next = std::move(pending_.front());
        pending_.pop_front();
        lastShown_ = next.identity;
        try {
            showException(next.error);
        } catch (...) {
            // A box that cannot be made is one error less shown, not a
            // reason to stop showing the others.
        }
    }
    showing_ = false;
}

Application::Identity Application::identify(const std::exception_ptr& error, QEvent::Type during)
{
    std::string type;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            type = typeid(e).name();
        } catch (...) {
        }
    }
    return {during, std::move(type), errorMessage(error)};
}
