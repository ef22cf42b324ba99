#pragma once
// The tests of a run, batch by batch, one contained runner session per
// batch; then the outside tool tests that the supervisor runs itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/run/run_state.h"
#include "core/run/supervisor_judges.h"

namespace quarnel::core {

inline constexpr std::uint32_t kSessionTestLimitCeilingMs = 600000;

// Runs the tool for the test and writes its result into the test entry;
// `time_left_ms` is what the run's time limit still allows.
using OutsideToolFunction = void (*)(RunState& state, TestResult& test, std::uint64_t time_left_ms);

struct OutsideToolEntry {
    static constexpr SupervisorStage stage = SupervisorStage::outside_tool;
    std::string_view id;
    OutsideToolFunction run_tool = nullptr;
};

void run_test_sessions(RunState& state);
void run_outside_tool_tests(RunState& state);
std::string run_time_limit_message(std::uint64_t run_limit_ms);

}  // namespace quarnel::core
