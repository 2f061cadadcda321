#include "app/Inkstat.h"

#include <cfenv>
#include <exception>
#include <memory>
#include <optional>

#include <QMetaObject>

#include "app/Application.h"
#include "app/ExitSignals.h"
#include "app/Inkstat_p.h"
#include "app/StartupGuard.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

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
        // Edit1..Edit8 prefer an input method, named in the layout.
        new InputMethodSwitcher(Form1);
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
        // up, Qt 6.4's Wayland client could hang at the exit: its second
        // reading thread waits for ever in wl_display_read_events for a read
        // that the first one, stopped, never finished. Ending through the
        // loop makes that rare; it does not rule it out.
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
    const int signal = exitSignals->caught();
    exitSignals.reset();
    form.reset();
    Form1 = nullptr;
    application.reset();
    if (signal != 0)
        endBySignal(signal);
    return status;
}
