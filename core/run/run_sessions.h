#pragma once
// The tests of a run, batch by batch, one contained runner session per
// batch.
#include <cstdint>

#include "core/run/run_state.h"

namespace quarnel::core {

inline constexpr std::uint32_t kSessionTestLimitCeilingMs = 600000;

// The dumps written beside the sessions are in their places when it returns.
void run_test_sessions(RunState& state);

}  // namespace quarnel::core
