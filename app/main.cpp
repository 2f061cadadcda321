#include <cfenv>
#include <exception>
#include <memory>
#include <optional>

#include "app/Application.h"
#include "app/StartupGuard.h"
#include "ui/ErrorDisplay.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[])
{
    // The statistics round to nearest; set before anything computes.
    std::fesetround(FE_TONEAREST);

    // The program takes no arguments. The toolkit gets only the program's
    // name, so that none of its own options (-style, -geometry, -platform and
    // the like) changes the window; its environment variables still act.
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

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        Form1->show();
        application->exec();
    } catch (...) {
        showException(std::current_exception());
    }
    Form1 = nullptr;
    return 0;
}
