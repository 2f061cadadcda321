// One whole click of the window on the offscreen platform: the six scans of
// the built-in samples, the statistics and the eleven field texts. A click
// should feel instant: at most 0.5 ms, 3% of a 60 Hz frame.

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include "ui/Unit1.h"

namespace {

void BM_Button1Click(benchmark::State& state)
{
    TForm1 form;
    for (auto _ : state)
        form.Button1Click(form.Button1);
    benchmark::DoNotOptimize(form.Edit11->text());
}
BENCHMARK(BM_Button1Click)->Unit(benchmark::kMicrosecond);

}  // namespace
