#pragma once

// A message bus of the test's own: a dbus-daemon listening in a folder of its
// own under the temporary folder (QDir::tempPath(), so TMPDIR), on a
// configuration of the test's own that activates nothing, so that a call to
// a framework that is not running fails, rather than starting the machine's
// own Fcitx 5 or IBus daemon.
//
// Nothing is left behind: the destructor ends the daemon (SIGTERM, then
// SIGKILL after five seconds) and removes the folder, with the socket that a
// killed daemon leaves; a test that ends without its destructors (a crash,
// a kill) takes the daemon with it (the daemon gets SIGTERM as the thread
// that started it ends, and removes its socket), and its folder goes as
// TestFolder says.
//
// Start the bus from a thread that lives at least as long as the bus
// (the main thread): the daemon ends with that thread.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include "TestFolder.h"

class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    ~PrivateBus()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000))
                kill();
        }
    }

    // Starts the daemon and waits up to 20 seconds for it to take
    // connections. False where it did not start or gave no address: where
    // dbus-daemon is not installed, or cannot run from this process.
    bool start()
    {
        if (!folder_.isValid())
            return false;
        QFile config(folder_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly) || config.write(configuration()) < 0)
            return false;
        config.close();

        const pid_t test = ::getpid();
        daemon_.setChildProcessModifier([test] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The test ended before the line above.
            if (::getppid() != test)
                ::_exit(1);
        });
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--config-file=") + config.fileName(),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted())
            return false;
        const QDeadlineTimer deadline(20000);
        while (!daemon_.canReadLine() &&
               daemon_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        }
        address_ = QString::fromLatin1(daemon_.readLine().trimmed());
        if (address_.isEmpty())
            qWarning("dbus-daemon gave no address: %s", daemon_.readAllStandardError().constData());
        return !address_.isEmpty();
    }

    // unix:path=...,guid=...
    const QString& address() const { return address_; }
    qint64 processId() const { return daemon_.processId(); }

    // Ends the daemon at once, as a crash would: it leaves its socket, which
    // goes with the folder.
    void kill()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }

private:
    // Session bus limits as Debian's session.conf has them: the fakes hold
    // answers back, and the daemon's own defaults allow a connection 128
    // pending ones.
    QByteArray configuration() const
    {
        return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=)" +
               QFile::encodeName(folder_.path()) + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
)";
    }

    TestFolder folder_{QStringLiteral("bus")};
    QProcess daemon_;
    QString address_;
};
