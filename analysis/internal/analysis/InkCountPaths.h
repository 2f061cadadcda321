#pragma once

#include <cstdint>

#include "analysis/InkProjection.h"

namespace inkstat {

// The ways of counting that this build holds, for the tests and the benchmark
// to run each one directly; ProjectionTotal takes the fastest that the
// processor runs. Not for the program's own use.
namespace InkCountPaths {

// Baseline: 16-byte vectors, which every processor of the target runs (SSE2
// on x86-64, NEON on arm64; plain words where the target has no vector unit,
// as on i686 or s390x). Avx2: 32-byte vectors, x86 processors with AVX2.
enum class Path { Baseline, Avx2 };

// Whether this build holds path and the processor runs it.
bool Runs(Path path);

// ProjectionTotal on path, or on the baseline where path does not run.
std::int32_t ProjectionTotalOn(Path path, const RowAccess& rowOf);

}  // namespace InkCountPaths

}  // namespace inkstat
