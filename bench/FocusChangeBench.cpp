// One focus change in the window, into a field that prefers 嘸蝦米 and out
// again, on the offscreen platform: without a framework, and with the one
// that the session has (run it under tests/ime/with-ime-session.sh to have
// one). Each change asks the framework without waiting for its answer: with
// a framework it costs microseconds, not the round trip of a blocking call
// (a millisecond or more).

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

#include "inputmethod/FrameworkChoice.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

namespace {

void focusChanges(benchmark::State& state, TForm1& form)
{
    form.show();
    form.activateWindow();
    // The framework's first answers, and the bounded wait for the window's
    // input context, which the offscreen platform never makes.
    QTest::qWait(1500);
    for (auto _ : state) {
        form.Edit1->setFocus(Qt::TabFocusReason);
        form.Edit9->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
}

void BM_FocusChangeWithoutFramework(benchmark::State& state)
{
    TForm1 form;
    focusChanges(state, form);
}
BENCHMARK(BM_FocusChangeWithoutFramework)->Unit(benchmark::kMicrosecond);

void BM_FocusChangeWithSessionFramework(benchmark::State& state)
{
    // As the program chooses on X11: the offscreen platform that the
    // benchmark runs on would have none.
    auto framework = makeFramework(
        chooseFrameworks(QStringLiteral("xcb"), qEnvironmentVariable("QT_IM_MODULE")));
    if (!framework) {
        state.SkipWithError("no framework named by QT_IM_MODULE (fcitx or ibus)");
        return;
    }
    TForm1 form;
    new InputMethodSwitcher(&form, std::move(framework));
    focusChanges(state, form);
}
BENCHMARK(BM_FocusChangeWithSessionFramework)->Unit(benchmark::kMicrosecond);

}  // namespace
