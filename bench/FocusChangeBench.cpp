// The switcher's own cost of one focus change: into a field that prefers
// 嘸蝦米 and out again, on the offscreen platform, with one framework and
// without and with the switcher on it (argument 0 and 1). The framework is
// either one that answers at once inside the process, so that the difference
// is the switcher's own work, or the one that the session has (run it under
// tests/ime/with-ime-session.sh to have one), whose calls the switcher makes
// without waiting for their answers.

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "inputmethod/FrameworkChoice.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

namespace {

// Has 嘸蝦米, and switches at once.
class InstantFramework final : public InputMethodFramework {
public:
    bool isReady() const override { return true; }
    bool hasEnabled(const QString& name) const override
    {
        return name == QStringLiteral("嘸蝦米");
    }
    bool actsOnFocusedContext() const override { return false; }
    void switchTo(const QString& name, const StillWanted&) override { Q_EMIT current(name); }
    void switchToPlainLayout(const StillWanted&) override { Q_EMIT current(QString()); }
    bool isSwitchedTo(const QString& active, const QString& name) const override
    {
        return active == name;
    }
};

// Moves the focus once the framework has answered the first switch, which
// with the session's framework also waits out the bounded wait for the
// window's input context that the offscreen platform never makes.
void focusChanges(benchmark::State& state, TForm1& form, const std::function<bool()>& answered)
{
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
        state.SkipWithError("the window was never activated");
        return;
    }
    form.Edit1->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor(answered, 10000)) {
        state.SkipWithError("the framework never answered the first switch");
        return;
    }
    for (auto _ : state) {
        form.Edit9->setFocus(Qt::TabFocusReason);
        form.Edit1->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
}

// The framework is made only for the run with the switcher: without it the
// window has nothing of the framework's either (for IBus, an event filter on
// the whole application and a connection to the daemon).
void measure(benchmark::State& state,
             const std::function<std::unique_ptr<InputMethodFramework>()>& makeOne)
{
    TForm1 form;
    if (state.range(0) == 0) {
        focusChanges(state, form, [] { return true; });
        return;
    }
    auto framework = makeOne();
    if (!framework) {
        state.SkipWithError("no framework named by QT_IM_MODULE (fcitx or ibus)");
        return;
    }
    auto answered = std::make_shared<bool>(false);
    QObject::connect(framework.get(), &InputMethodFramework::current, &form,
                     [answered] { *answered = true; });
    new InputMethodSwitcher(&form, std::move(framework));
    focusChanges(state, form, [answered] { return *answered; });
}

void BM_FocusChangeOnInstantFramework(benchmark::State& state)
{
    measure(state, [] { return std::make_unique<InstantFramework>(); });
}
BENCHMARK(BM_FocusChangeOnInstantFramework)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FocusChangeOnSessionFramework(benchmark::State& state)
{
    // As the program chooses on X11: the offscreen platform that the
    // benchmark runs on would have none.
    measure(state, [] {
        return makeFramework(
            chooseFrameworks(QStringLiteral("xcb"), qEnvironmentVariable("QT_IM_MODULE")));
    });
}
BENCHMARK(BM_FocusChangeOnSessionFramework)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
