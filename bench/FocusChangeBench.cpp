// The switcher's own cost of one focus change: into a field that prefers
// 嘸蝦米 and out again, on the offscreen platform, with one framework and
// without and with the switcher on it (argument 0 and 1). The framework is
// either one that answers at once inside the process, so that the difference
// is the switcher's own work, or the one that the session has (run it under
// tests/ime/with-ime-session.py to have one). Each move ends once the
// framework has confirmed 嘸蝦米 in Edit1: the switcher does not wait for its
// calls' answers, so a loop that did not wait either would pile up calls far
// faster than a daemon answers them and measure the backlog. The CPU time is
// the whole process's, the D-Bus thread's included; the time on the clock
// also has the daemon's own work in it.

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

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
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        auto request = std::make_unique<InputMethodSwitch>(name);
        request->finish(InputMethodSwitch::Outcome::Switched);
        return request;
    }
};

// Passes everything on to the framework measured, and says when one of its
// switches to 嘸蝦米 is confirmed.
class ConfirmingFramework final : public InputMethodFramework {
public:
    explicit ConfirmingFramework(std::unique_ptr<InputMethodFramework> framework)
        : framework_(std::move(framework))
    {
        connect(framework_.get(), &InputMethodFramework::offerChanged, this,
                &InputMethodFramework::offerChanged);
    }

    bool isReady() const override { return framework_->isReady(); }
    bool hasEnabled(const QString& name) const override { return framework_->hasEnabled(name); }
    bool actsOnFocusedContext() const override { return framework_->actsOnFocusedContext(); }
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        auto request = framework_->switchTo(name);
        if (name != QStringLiteral("嘸蝦米"))
            return request;
        if (request->outcome() == InputMethodSwitch::Outcome::Switched)
            confirmed();
        else
            connect(request.get(), &InputMethodSwitch::finished, this,
                    [this](InputMethodSwitch::Outcome outcome) {
                        if (outcome == InputMethodSwitch::Outcome::Switched && confirmed)
                            confirmed();
                    });
        return request;
    }
    void windowActivated() override { framework_->windowActivated(); }
    void windowDeactivated() override { framework_->windowDeactivated(); }
    void restoreBeforeExit(QDeadlineTimer deadline) override
    {
        framework_->restoreBeforeExit(deadline);
    }

    // Called for each switch to 嘸蝦米 confirmed.
    std::function<void()> confirmed = [] {};

private:
    std::unique_ptr<InputMethodFramework> framework_;
};

constexpr int AnswerTimeoutMs = 10000;

// Moves the focus once the framework has confirmed the first switch, which
// with the session's framework also waits out the bounded wait for the
// window's input context that the offscreen platform never makes.
void focusChanges(benchmark::State& state, TForm1& form, ConfirmingFramework* framework)
{
    int confirmed = 0;
    QEventLoop* waiting = nullptr;
    // The counting ends with this function: the framework lives on with the
    // window, and could still report while it goes.
    if (framework)
        framework->confirmed = [&confirmed, &waiting] {
            ++confirmed;
            if (waiting)
                waiting->quit();
        };
    const auto stopCounting = qScopeGuard([framework] {
        if (framework)
            framework->confirmed = [] {};
    });
    // Runs the event loop until a confirmation beyond the given count.
    const auto confirmedBeyond = [&confirmed, &waiting, framework](int count) {
        QCoreApplication::processEvents();
        if (!framework || confirmed > count)
            return true;
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(AnswerTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        waiting = nullptr;
        return confirmed > count;
    };

    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
        state.SkipWithError("the window was never activated");
        return;
    }
    form.Edit1->setFocus(Qt::TabFocusReason);
    if (!confirmedBeyond(0)) {
        state.SkipWithError("the framework never confirmed 嘸蝦米 in Edit1");
        return;
    }
    const auto moveOutAndBack = [&form, &confirmed, &confirmedBeyond] {
        const int before = confirmed;
        form.Edit9->setFocus(Qt::TabFocusReason);
        form.Edit1->setFocus(Qt::TabFocusReason);
        return confirmedBeyond(before);
    };
    // One move untimed: under IBus, after the row without the switcher, the
    // first move took about two seconds now and then, set-up left over from
    // the first switch; timed, it was the row's only move, since the
    // benchmark sizes its runs by the first.
    if (!moveOutAndBack()) {
        state.SkipWithError("the framework did not confirm 嘸蝦米 again within 10 s");
        return;
    }
    for (auto _ : state) {
        if (!moveOutAndBack()) {
            state.SkipWithError("the framework did not confirm 嘸蝦米 again within 10 s");
            return;
        }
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
        focusChanges(state, form, nullptr);
        return;
    }
    auto framework = makeOne();
    if (!framework) {
        state.SkipWithError(
            "no framework named by QT_IM_MODULES or QT_IM_MODULE (fcitx or ibus)");
        return;
    }
    auto confirming = std::make_unique<ConfirmingFramework>(std::move(framework));
    ConfirmingFramework* const confirms = confirming.get();
    new InputMethodSwitcher(&form, std::move(confirming));
    focusChanges(state, form, confirms);
}

void BM_FocusChangeOnInstantFramework(benchmark::State& state)
{
    measure(state, [] { return std::make_unique<InstantFramework>(); });
}
BENCHMARK(BM_FocusChangeOnInstantFramework)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FocusChangeOnSessionFramework(benchmark::State& state)
{
    // As the program chooses on X11, from this Qt, environment and plugins:
    // the offscreen platform that the benchmark runs on would have none.
    measure(state, [] {
        InputContextSituation situation = situationOfThisApplication();
        situation.platform = QStringLiteral("xcb");
        // Offscreen makes no IBus context that could reach the daemon: on
        // X11, Qt's would reach the one the benchmark's session runs.
        situation.usablePlugins.append(QStringLiteral("ibus"));
        return makeFramework(chooseFrameworks(situation));
    });
}
BENCHMARK(BM_FocusChangeOnSessionFramework)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
