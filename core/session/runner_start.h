#pragma once
// The start-up of a runner for a session, before the runner process exists:
// the checks that may refuse it and the launch it is started with. A
// session and a runner started ahead of it go through the same start-up, so
// a runner started ahead is one the session would have started itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/session/session_types.h"

namespace quarnel::core {

// The free memory a runner's start needs on top of the guards' reserve.
inline constexpr std::uint64_t kRunnerStartMarginBytes = 268435456ull;  // 256 MiB
inline constexpr const char* kRunnerNotStarted = "実行役を起動できない: ";

// The runner executable beside the supervisor's own; empty when that folder
// cannot be found.
std::string runner_executable_path(std::string_view path);

// The step limit for a step or session kind.
std::uint32_t kind_limit(const RunnerLimits& limits, std::uint32_t kind);

// The checks before a runner of a session of `request` starts: the PC's
// memory, the request's limits against the guards, the free memory a start
// needs, and the runner program. What they find goes into `result` as the
// session reports it (the limits, the memory, the runner's path and, where
// a check refuses the start, the launch failure); `limits` become the
// limits the runner is started with. False when a check refused the start.
bool check_runner_start(const SessionRequest& request, SessionResult& result, RunnerLimits& limits);

// The launch of a runner for the request's sessions in the sandbox, with a
// new session id and its channel names: empty when it can be started so,
// else why not.
std::string make_runner_launch(const SessionRequest& request, const Sandbox& sandbox, const RunnerLimits& limits,
                               port::RunnerLaunchOptions& launch);

// The launch with the given session id; false when the id makes no names.
bool runner_launch_options(const SessionRequest& request, const Sandbox& sandbox, const RunnerLimits& limits,
                           const std::string& session_id, port::RunnerLaunchOptions& launch);
// Why the launch's paths are too long for Windows to start the runner from
// (empty when they are not).
std::string start_path_too_long(const port::RunnerLaunchOptions& launch, const Sandbox& sandbox);

}  // namespace quarnel::core
