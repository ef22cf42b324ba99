#pragma once
// Everything the front ends use of a run: options, report and events, the
// settings in layers and the exit code, the run itself, its document and
// text report.
#include "core/run/run_document.h"
#include "core/run/run_driver.h"
#include "core/run/run_profile.h"
#include "core/run/run_records.h"
