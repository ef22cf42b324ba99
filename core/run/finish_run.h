#pragma once
// The last step of every run that got past its early refusals: notes,
// observation, snapshots, the supervisor's own verdicts, the sheet results,
// the comparison, the history save and "run.json".
#include "core/run/run_state.h"

namespace quarnel::core {

void finish_run(RunState& state);

}  // namespace quarnel::core
