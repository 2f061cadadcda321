#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT end the event loop as closing the window does,
// so that what waits for QCoreApplication::aboutToQuit runs: the input-method
// framework puts back what the program changed in the user's session. The
// handler only writes the signal's number into a socket, the one thing that
// it may safely do; the event loop reads it. A second signal while the
// program is ending ends it at once, as the signal would without a handler.
//
// Made while the application object exists, and only one at a time; it puts
// back the handlers it found as it goes.
class ExitSignals : public QObject {
    Q_OBJECT

public:
    ExitSignals();
    ~ExitSignals() override;

    // The signal that ended the event loop; 0 for none.
    int caught() const { return caught_; }

private:
    void received();

    std::unique_ptr<QSocketNotifier> notifier_;
    int caught_ = 0;
};

// Ends the process by the signal, as it would have ended without a handler,
// so that whoever sent it sees the program killed by it.
[[noreturn]] void endBySignal(int signal);
