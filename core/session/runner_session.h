#pragma once
// One runner process for one request: the checks before the launch, the
// launch, the watch over the runner until the first stop, and the result.
#include <string>
#include <string_view>

#include "core/session/session_types.h"

namespace quarnel::core {

SessionResult run_runner_session(const SessionRequest& request);

// The runner executable beside the supervisor's own; empty when that folder
// cannot be found.
std::string runner_executable_path(std::string_view path);

// The step limit for a step or session kind.
std::uint32_t kind_limit(const RunnerLimits& limits, std::uint32_t kind);

}  // namespace quarnel::core
