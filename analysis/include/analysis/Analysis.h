#pragma once

// The whole public interface of the analysis library, in namespace inkstat:
// the one header that a caller includes.
#include "analysis/AnalysisRun.h"
#include "analysis/Exception.h"
#include "analysis/InkProjection.h"
#include "analysis/NumberText.h"
#include "analysis/SampleStatistics.h"
