#pragma once
// The tests the supervisor runs itself after the runner sessions, each
// through an outside tool under the same containment (pluginval).
#include <cstdint>
#include <string_view>

#include "core/run/run_state.h"
#include "core/run/supervisor_judges.h"

namespace quarnel::core {

// Runs the tool for the test and writes its result into the test entry;
// `time_left_ms` is what the run's time limit still allows.
using OutsideToolFunction = void (*)(RunState& state, TestResult& test, std::uint64_t time_left_ms);

struct OutsideToolEntry {
    static constexpr SupervisorStage stage = SupervisorStage::outside_tool;
    std::string_view id;
    OutsideToolFunction run_tool = nullptr;
};

void run_outside_tool_tests(RunState& state);

}  // namespace quarnel::core
