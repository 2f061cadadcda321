#include "inputmethod/AbruptEnd.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <signal.h>

namespace {

// Touched on the application's thread alone: made, destroyed and run there.
std::vector<std::function<void()>*>& livePutBacks()
{
    static std::vector<std::function<void()>*> putBacks;
    return putBacks;
}

std::atomic<bool> started{false};
std::mutex doneLock;
std::condition_variable doneChanged;
bool done = false;
QtMessageHandler passedOn = nullptr;

// Each framework's calls wait half a second at most, a few of them in turn.
constexpr auto OtherThreadWait = std::chrono::seconds(3);

void putBackNow()
{
    if (started.exchange(true))
        return;
    // A copy: a framework that ends in its put-back may take a switcher with it.
    const std::vector<std::function<void()>*> putBacks = livePutBacks();
    for (std::function<void()>* putBack : putBacks)
        (*putBack)();
    {
        const std::lock_guard lock(doneLock);
        done = true;
    }
    doneChanged.notify_all();
}

void putBackBeforeTheEnd()
{
    QCoreApplication* application = QCoreApplication::instance();
    // Ended after the application object went, the put-back went with the
    // windows, at the end of the event loop.
    if (!application || started.load())
        return;
    if (QThread::currentThread() == application->thread()) {
        putBackNow();
        return;
    }
    // Qt's Wayland client finds the broken connection on its reading thread
    // too; the application's thread, in its event loop or in a wait of its
    // own, takes the put-back from there, and the process ends once it is
    // done or after a bound.
    QMetaObject::invokeMethod(application, &putBackNow, Qt::QueuedConnection);
    std::unique_lock lock(doneLock);
    doneChanged.wait_for(lock, OtherThreadWait, [] { return done; });
}

bool tellsOfABrokenDisplay(QtMsgType type, const QString& message)
{
    return (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) &&
           message.startsWith(QLatin1String("The Wayland connection "));
}

void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (tellsOfABrokenDisplay(type, message))
        putBackBeforeTheEnd();
    passedOn(type, context, message);
}

void atExit()
{
    putBackBeforeTheEnd();
}

}  // namespace

AbruptEndPutBack::AbruptEndPutBack(std::function<void()> putBack) : putBack_(std::move(putBack))
{
    static const bool installed = [] {
        // The list first: what atexit() holds runs before the destructors
        // of what was made before it.
        livePutBacks();
        std::atexit(atExit);
        // A write to the display's socket once the server has closed it
        // raises SIGPIPE, which would end the program before Qt finds the
        // connection broken (one run in some tens under load): ignored, the
        // write fails, and Qt ends the program through exit(). Left as it is
        // where the program was given another disposition.
        struct sigaction pipe {};
        if (::sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        passedOn = qInstallMessageHandler(watchMessages);
        return true;
    }();
    (void)installed;
    livePutBacks().push_back(&putBack_);
}

bool AbruptEndPutBack::running()
{
    return started.load();
}

AbruptEndPutBack::~AbruptEndPutBack()
{
    std::erase(livePutBacks(), &putBack_);
}
