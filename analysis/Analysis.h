#pragma once

// The whole public interface of the analysis library.
#include "analysis/AnalysisRun.h"
#include "analysis/Exception.h"
#include "analysis/InkProjection.h"
#include "analysis/NumberText.h"
#include "analysis/SampleStatistics.h"
