#include "app/ExitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array Handled{SIGTERM, SIGHUP, SIGINT};

// Written by the handler, read by the event loop.
int pipeEnds[2] = {-1, -1};
// Two signals sent at once may be handled at once, on two threads: only
// one of them is the first.
std::atomic<bool> ending = false;
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");
std::array<struct sigaction, Handled.size()> previous{};

void handle(int signal)
{
    if (ending.exchange(true)) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

ExitSignals::ExitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    ending = false;
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ExitSignals::received);
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Handled.size(); ++i) {
        ::sigaction(Handled[i], nullptr, &previous[i]);
        // Ignored by whoever started the program (nohup, a shell's
        // background job), a signal stays ignored.
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(Handled[i], &action, nullptr);
    }
    handling_ = true;
}

ExitSignals::~ExitSignals()
{
    if (!notifier_)
        return;
    stopHandling();
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

int ExitSignals::finish()
{
    if (!notifier_)
        return 0;
    // First: a signal from now on acts at once, one before is in the socket
    // (unless its handler is still running on another thread this instant).
    stopHandling();
    notifier_->setEnabled(false);
    readSignal();
    return caught_;
}

void ExitSignals::stopHandling()
{
    if (!handling_)
        return;
    handling_ = false;
    for (std::size_t i = 0; i < Handled.size(); ++i)
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(Handled[i], &previous[i], nullptr);
}

bool ExitSignals::readSignal()
{
    char number = 0;
    if (::read(pipeEnds[0], &number, 1) != 1 || caught_)
        return false;
    caught_ = number;
    return true;
}

void ExitSignals::received()
{
    if (readSignal())
        QCoreApplication::quit();
}

void endBySignal(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Should the signal not end it (another thread blocks it), the process
    // ends with the status that a shell reports for a process killed by it.
    std::_Exit(128 + signal);
}
