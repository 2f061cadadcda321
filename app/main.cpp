#include <cfenv>
#include <exception>
#include <memory>

#include "app/Application.h"
#include "ui/ErrorDisplay.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[])
{
    // The statistics round to nearest; set before anything computes.
    std::fesetround(FE_TONEAREST);

    Application application(argc, argv);
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        Form1->show();
        application.exec();
    } catch (...) {
        showException(std::current_exception());
    }
    Form1 = nullptr;
    return 0;
}
