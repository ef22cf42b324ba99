#pragma once
// What the plug-in was doing when its runner session stopped: the last step
// a test announced, and the phrase, ending in "途中で、", that stands in
// front of the stop message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/judge/runner_result.h"
#include "core/session/session_types.h"

namespace quarnel::core {

std::optional<RunnerTestProgress> last_test_step(const SessionResult& session, std::string_view test_id,
                                                 std::string_view class_id);

// The phrase for a stop in the test phase: the one the test's judge names for
// its last announced step (empty when none applies).
std::string test_phase_context(std::string_view test_id, const std::optional<RunnerTestProgress>& step);

inline constexpr const char* kLoadPhaseContext = "テストの前の読み込みの途中で、";
inline constexpr const char* kUnloadPhaseContext = "テストのあとの片づけ（解放）の途中で、";

}  // namespace quarnel::core
