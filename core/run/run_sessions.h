#pragma once
// The tests of a run, batch by batch, one contained runner session per
// batch: the session driver runs it, the batch judge judges what it
// returned, and the stop reader says what its stop means.
#include "core/run/run_state.h"

namespace quarnel::core {

// The dumps written beside the sessions are in their places when it returns.
void run_test_sessions(RunState& state);

}  // namespace quarnel::core
