#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT end the event loop as closing the window does,
// so that what waits for QCoreApplication::aboutToQuit runs: the input-method
// framework puts back what the program changed in the user's session. The
// handler only writes the signal's number into a socket, the one thing that
// it may safely do; the event loop reads it. A signal that comes once the
// loop has ended, while the put-back waits for the framework, is read by
// finish(): the run still ends by it, once the put-back is done, since what
// the user's other programs type depends on it and it waits a bounded time.
// A second signal while the program is ending ends it at once, as the
// signal would without a handler: the user who sends it does not want to
// wait.
//
// Made while the application object exists, and only one at a time; it puts
// back the handlers it found as it goes.
class ExitSignals : public QObject {
    Q_OBJECT

public:
    ExitSignals();
    ~ExitSignals() override;

    // Puts back the handlers it found, so that from now on a signal acts at
    // once, and gives the signal that came first, whether it ended the event
    // loop or came after it; 0 for none.
    int finish();

private:
    // Whether the socket held the first signal.
    bool readSignal();
    void received();
    void stopHandling();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool handling_ = false;
    int caught_ = 0;
};

// Ends the process by the signal, as it would have ended without a handler,
// so that whoever sent it sees the program killed by it.
[[noreturn]] void endBySignal(int signal);
