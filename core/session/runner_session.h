#pragma once
// One runner process for one request: the checks before the launch, the
// launch, the watch over the runner until the first stop, and the result.
#include <string>
#include <string_view>

#include "core/session/session_types.h"

namespace quarnel::core {

SessionResult run_runner_session(const SessionRequest& request);
// Waits for the readings a session asked with `samples_settled_later` left
// and adds them to its observation; nothing when it left none.
void settle_connection_samples(SessionResult& result);

// The free memory a runner's start needs on top of the guards' reserve.
inline constexpr std::uint64_t kRunnerStartMarginBytes = 268435456ull;  // 256 MiB

// The runner executable beside the supervisor's own; empty when that folder
// cannot be found.
std::string runner_executable_path(std::string_view path);

// The launch of a runner for the request's sessions in the sandbox, with
// the session id's channel names; false when the id makes no names.
bool runner_launch_options(const SessionRequest& request, const Sandbox& sandbox, const RunnerLimits& limits,
                           const std::string& session_id, port::RunnerLaunchOptions& launch);
// Why the launch's paths are too long for Windows to start the runner from
// (empty when they are not).
std::string start_path_too_long(const port::RunnerLaunchOptions& launch, const Sandbox& sandbox);

// The step limit for a step or session kind.
std::uint32_t kind_limit(const RunnerLimits& limits, std::uint32_t kind);

}  // namespace quarnel::core
