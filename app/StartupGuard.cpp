#include "app/StartupGuard.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ui/ErrorDisplay.h"

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// A message handler is a plain function, so what it needs lives here. The
// toolkit may report from its own threads while it starts.
std::mutex heldLock;
std::vector<HeldMessage> held;
// Set when the guard ends; a message that comes in after it goes straight on.
bool released = false;
QtMessageHandler passedOn = nullptr;
std::string programName;

std::string baseName(const char* path)
{
    const std::string name = path ? path : "";
    return name.substr(name.find_last_of('/') + 1);
}

std::string setting(const char* variable)
{
    const char* value = std::getenv(variable);
    return std::string(variable) + (value && *value ? std::string("=") + value : " unset");
}

[[noreturn]] void giveUp(const QString& fatal)
{
    std::string line = programName;
    if (fatal.contains(QLatin1String("platform plugin"))) {
        line += ": could not reach a display to show its window on (" + setting("DISPLAY") + ", " +
                setting("WAYLAND_DISPLAY");
        if (std::getenv("QT_QPA_PLATFORM"))
            line += ", " + setting("QT_QPA_PLATFORM");
        line += "); a desktop session provides one, or xvfb-run a virtual X server";
    } else {
        line += ": cannot start: " + fatal.section(u'\n', 0, 0).toStdString();
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Not abort(): a missing display is no crash and leaves no core.
    std::_Exit(1);
}

void holdOrGiveUp(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        giveUp(text);
    {
        const std::lock_guard lock(heldLock);
        if (!released) {
            held.push_back(
                {type, context.file, context.line, context.function, context.category, text});
            return;
        }
    }
    passedOn(type, context, text);
}

}  // namespace

StartupGuard::StartupGuard(const char* programPath)
{
    programName = baseName(programPath);
    released = false;
    passedOn = qInstallMessageHandler(holdOrGiveUp);
}

StartupGuard::~StartupGuard()
{
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(heldLock);
        released = true;
        messages.swap(held);
    }
    qInstallMessageHandler(passedOn);
    for (const HeldMessage& m : messages)
        passedOn(m.type,
                 QMessageLogContext(m.file.constData(), m.line, m.function.constData(),
                                    m.category.constData()),
                 m.text);
}

void reportStartFailure(const char* programPath, const std::exception_ptr& error)
{
    const QString message = errorMessage(error);
    const std::string line = baseName(programPath) + ": the application could not start" +
                             (message.isEmpty() ? "" : ": " + errorText(message).toStdString()) +
                             '\n';
    std::fputs(line.c_str(), stderr);
}
