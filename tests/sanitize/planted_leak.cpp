// Shows a window, as the program does, and loses one allocation of 4096
// bytes on the way: the sanitizer build must fail it for that allocation.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

// Not inlined, so that the allocation's stack names it.
[[gnu::noinline]] void plantLeak()
{
    auto* lost = new char[4096];
    lost[0] = 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    plantLeak();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
