#include "app/StartupGuard.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <dlfcn.h>
#include <link.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "errordisplay/ErrorDisplay.h"

namespace {

// A message of the toolkit, or a line of the Wayland client library, which
// writes to standard error itself.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
    bool fromWayland;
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

void passOn(const HeldMessage& m)
{
    if (m.fromWayland) {
        std::fputs(m.text.toLocal8Bit().constData(), stderr);
        return;
    }
    passedOn(m.type,
             QMessageLogContext(m.file.constData(), m.line, m.function.constData(),
                                m.category.constData()),
             m.text);
}

// Whether the library of a platform plugin is in the process. The toolkit
// gives up on every platform it tried alike: a plugin that loaded and then
// could not reach its display is one of them; one that it could not find (not
// installed, or misspelt) or whose library did not load (one it needs is
// missing) is not, and the toolkit's own lines then say which plugins there
// are.
bool platformPluginLoaded()
{
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   return info->dlpi_name && std::strstr(info->dlpi_name, "/platforms/") ? 1 : 0;
               },
               nullptr) != 0;
}

[[noreturn]] void giveUp(const QMessageLogContext& context, const QString& fatal)
{
    const bool platformFailed = fatal.contains(QLatin1String("platform plugin"));
    if (platformFailed && !platformPluginLoaded()) {
        std::vector<HeldMessage> messages;
        {
            const std::lock_guard lock(heldLock);
            released = true;
            messages.swap(held);
        }
        for (const HeldMessage& m : messages)
            passOn(m);
        // Passed on as a fatal message, it would abort the process.
        passedOn(QtCriticalMsg, context, fatal);
    } else {
        std::string line = programName;
        if (platformFailed) {
            line += ": could not reach a display to show its window on (" + setting("DISPLAY") +
                    ", " + setting("WAYLAND_DISPLAY");
            if (std::getenv("QT_QPA_PLATFORM"))
                line += ", " + setting("QT_QPA_PLATFORM");
            line += "); a desktop session provides one, or xvfb-run a virtual X server";
        } else {
            line += ": cannot start: " + fatal.section(u'\n', 0, 0).toStdString();
        }
        line += '\n';
        std::fputs(line.c_str(), stderr);
    }
    std::fflush(stderr);
    // Not abort(): a missing display is no crash and leaves no core.
    std::_Exit(1);
}

void holdOrGiveUp(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        giveUp(context, text);
    {
        const std::lock_guard lock(heldLock);
        if (!released) {
            held.push_back({type, context.file, context.line, context.function, context.category,
                            text, false});
            return;
        }
    }
    passedOn(type, context, text);
}

// The Wayland client library writes its complaints to standard error, such as
// that XDG_RUNTIME_DIR is not set, just before the toolkit gives up on it:
// held with the toolkit's messages, they are passed on or left out with them.
void holdWaylandLine(const char* format, std::va_list arguments)
{
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0)
        return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    {
        const std::lock_guard lock(heldLock);
        if (!released) {
            held.push_back({QtWarningMsg, {}, 0, {}, {}, QString::fromLocal8Bit(text), true});
            return;
        }
    }
    // What the library itself would do.
    std::fputs(text.c_str(), stderr);
}

// The library is loaded here, where it is installed, so that its log goes
// through the guard from the start; the Wayland platform would load it anyway.
void holdWaylandLog()
{
    using LogHandler = void (*)(const char*, std::va_list);
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return;
    if (auto* setHandler =
            reinterpret_cast<void (*)(LogHandler)>(dlsym(library, "wl_log_set_handler_client")))
        setHandler(holdWaylandLine);
}

}  // namespace

StartupGuard::StartupGuard(const char* programPath)
{
    programName = baseName(programPath);
    {
        const std::lock_guard lock(heldLock);
        released = false;
    }
    passedOn = qInstallMessageHandler(holdOrGiveUp);
    holdWaylandLog();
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
        passOn(m);
}

void reportStartFailure(const char* programPath, const std::exception_ptr& error)
{
    const QString message = errorMessage(error);
    const std::string line = baseName(programPath) + ": the application could not start" +
                             (message.isEmpty() ? "" : ": " + errorText(message).toStdString()) +
                             '\n';
    std::fputs(line.c_str(), stderr);
}
