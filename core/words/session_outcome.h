#pragma once
// How a runner session ended: the word every layer that starts, reads,
// judges, stores or shows a session uses for its stop.
#include <cstdint>
#include <string>

namespace quarnel::core {

enum class SessionOutcome : std::uint32_t {
    completed = 0,
    crashed = 1,
    hung = 2,
    guard = 3,
    runner_error = 4,
    launch_failed = 5,
    cancelled = 6,
};

std::string outcome_name(SessionOutcome outcome);

}  // namespace quarnel::core
