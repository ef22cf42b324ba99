#pragma once
// A class whose output changes from one instance to the next (corr.deterministic
// found it so) makes every finding on a level or a difference a matter of
// which instance played: each such finding of the class says so, so that no
// reader takes a verdict the same seed may not give again for a fixed fault.
#include <vector>

#include "core/run/run_records.h"

namespace quarnel::core {

void note_unrepeatable_output(std::vector<TestResult>& tests);

}  // namespace quarnel::core
