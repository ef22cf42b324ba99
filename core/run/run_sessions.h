#pragma once
// The tests of a run, batch by batch, one contained runner session per
// batch; then the outside tool tests that the supervisor runs itself.
#include <cstdint>
#include <string>

#include "core/run/run_state.h"

namespace quarnel::core {

inline constexpr std::uint32_t kSessionTestLimitCeilingMs = 600000;

void run_test_sessions(RunState& state);
void run_outside_tool_tests(RunState& state);
std::string run_time_limit_message(std::uint64_t run_limit_ms);

}  // namespace quarnel::core
