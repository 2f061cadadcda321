#include "app/Inkstat.h"

#include <cfenv>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QMetaObject>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
#include <wayland-client-core.h>
#endif
#endif

#include "app/Application.h"
#include "app/ExitSignals.h"
#include "app/Inkstat_p.h"
#include "app/StartupGuard.h"
#include "inputmethod/FrameworkChoice.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "inputmethod/QtIBusStart.h"
#include "knownbehaviour/Facts.h"
#include "ui/Unit1.h"

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// Whether one of Qt's Wayland reading threads is running or ready to run,
// as the kernel tells of each thread of the process; one asleep waits in its
// poll or for its next read to be begun.
bool waylandReaderAwake()
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // The thread's name, cut to the kernel's 15 characters.
        if (name.rfind("WaylandEventThr", 0) != 0)
            continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'S')
            return true;
    }
    return false;
}
#endif

// Qt's Wayland client reads the connection with two threads. After each
// read of the first one, the next pass of the event loop begins its next
// read (wl_display_prepare_read) and wakes it to poll and finish it. Stopped
// at the exit before it ran, the woken thread ends without finishing or
// cancelling that read, and the second one, reading the next events, waits
// for it in wl_display_read_events for ever, and the exit with it: the more
// often, the busier the processors (Qt 6.4.2 and 6.8.2 alike). A roundtrip
// on the display, after the last pass of the loop, lets every read begun
// finish before the threads are stopped. Qt 6.5 and later hand the display
// out; Qt 6.4 only through its private platform interface, so there the run
// waits instead until the first thread sleeps, in its poll or waiting for its
// next read, where its stop wakes it where it cancels: a wait on the
// threads' names that holds only for the release it was read from. That wait
// is bounded: a reader kept busy by a flood of events delays the exit by a
// second at most.
void letWaylandReadersSettle()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
    if (const auto* wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>())
        wl_display_roundtrip(wayland->display());
#endif
#else
    if (!factHoldsForRunningQt(facts::qtWaylandReadersSleepNamed))
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (waylandReaderAwake() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
}

}  // namespace

int runInkstat(int argc, char* argv[])
{
    return runInkstat(argc, argv, {});
}

int runInkstat(int argc, char* argv[], const std::function<void(TForm1&)>& beforeLoop)
{
    // The statistics round to nearest; set before anything computes.
    std::fesetround(FE_TONEAREST);

    char fallbackName[] = "inkstat";
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};

    // Before Qt's input context is made with the application object.
    letQtsIBusContextStartWithoutMachineId();

    std::optional<Application> application;
    try {
        const StartupGuard guard(toolkitArgv[0]);
        application.emplace(toolkitArgc, toolkitArgv);
    } catch (...) {
        reportStartFailure(toolkitArgv[0], std::current_exception());
        return 1;
    }

    // Ended by a signal, the run puts back what it changed and ends by it.
    std::optional<ExitSignals> exitSignals;
    exitSignals.emplace();
    std::unique_ptr<TForm1> form;
    int status = 1;
    try {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        // Edit1..Edit8 prefer an input method, named in the layout. The
        // frameworks that Qt's input context may type through are looked
        // for, and only those, once the window is painted.
        new InputMethodSwitcher(Form1, frameworkOfThisSession);
        Form1->show();
        if (beforeLoop)
            beforeLoop(*Form1);
        status = application->exec();
    } catch (...) {
        // Shown from the event loop, as every other box is, with the errors
        // of the event handlers that may still wait for their box, in the
        // order they came. The run then ends as when the user closes the
        // window: the window closed while the loop runs, which ends the loop.
        // Torn down straight after the box's own loop, with the window still
        // up, Qt 6.4's Wayland client hung at the exit far more often than
        // after a closed window; letWaylandReadersSettle tells why.
        const std::exception_ptr error = std::current_exception();
        QMetaObject::invokeMethod(
            &*application,
            [&application, &form, error] {
                application->reportError(error);
                application->showPendingErrors();
                if (form && form->isVisible())
                    form->close();
                else
                    QCoreApplication::quit();
            },
            Qt::QueuedConnection);
        application->exec();
        status = 1;
    }
    // Also a signal that came while the put-back at the end of the loop ran.
    const int signal = exitSignals->finish();
    exitSignals.reset();
    form.reset();
    Form1 = nullptr;
    letWaylandReadersSettle();
    application.reset();
    if (signal != 0)
        endBySignal(signal);
    return status;
}
