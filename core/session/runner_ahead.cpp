#include "core/session/runner_ahead.h"

#include "core/platform/files.h"
#include "core/platform/environment.h"
#include "core/platform/text.h"
#include "core/session/limits.h"
#include "core/session/runner_session.h"
#include "core/session/sandbox.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kSessionArgument = "--session=";

// The launch without what belongs to one session: its id, in the command
// line and in the channel names.
std::string launch_key(const port::RunnerLaunchOptions& launch) {
    std::string command = launch.command_line;
    if (const std::size_t at = command.find(kSessionArgument); at != std::string::npos) {
        const std::size_t id = at + kSessionArgument.size();
        std::size_t end = id;
        while (end < command.size() && command[end] != ' ' && command[end] != '"') ++end;
        command.erase(id, end - id);
    }
    std::string key;
    const auto add = [&key](std::string_view part) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    };
    add(launch.program);
    add(command);
    add(launch.working_folder);
    for (const auto& [name, value] : launch.environment) {
        add(name);
        add(value);
    }
    add(std::to_string(launch.crash_record_size));
    add(std::to_string(launch.job_memory_max_bytes));
    add(std::to_string(launch.max_processes));
    add(launch.app_container_sid);
    add(launch.output_file);
    return key;
}

}  // namespace

RunnerAhead::~RunnerAhead() {
    if (process_) process_->close();
}

std::unique_ptr<RunnerAhead> RunnerAhead::start(const SessionRequest& request) {
    // A session that makes its own sandbox makes a new one each time: no
    // runner started before it could be in it.
    if (request.sandbox == nullptr) return nullptr;
    const Sandbox& sandbox = *request.sandbox;
    const platform::MemoryStatus memory = platform::read_memory_status();
    if (!memory.ok) return nullptr;
    const RunnerLimits guards = guard_limits(memory.total_bytes);
    RunnerLimits limits = guards;
    std::vector<std::string> refused;
    if (!check_limits_against_guards(guards, request.limits, limits, refused)) return nullptr;
    if (memory.available_bytes < limits.system_free_min_bytes + kRunnerStartMarginBytes) return nullptr;
    std::string runner = request.runner_path.empty() ? runner_executable_path("") : request.runner_path;
    if (runner.empty()) return nullptr;
    if (std::string absolute = platform::absolute_path(runner); !absolute.empty()) runner = absolute;
    if (platform::path_kind(runner) != platform::PathKind::file) return nullptr;
    port::RunnerLaunchOptions launch;
    if (!runner_launch_options(request, sandbox, limits, platform::random_hex(16), launch)) return nullptr;
    if (!start_path_too_long(launch, sandbox).empty()) return nullptr;
    std::string error;
    auto process = platform::start_runner_process(launch, error);
    if (!process) return nullptr;
    std::unique_ptr<RunnerAhead> ahead(new RunnerAhead());
    ahead->key_ = launch_key(launch);
    ahead->process_ = std::move(process);
    return ahead;
}

bool RunnerAhead::fits(const port::RunnerLaunchOptions& launch) const {
    return process_ != nullptr && launch_key(launch) == key_;
}

std::unique_ptr<port::RunnerProcess> RunnerAhead::take() { return std::move(process_); }

void RunnerAheadSlot::start(const SessionRequest& request) {
    if (!waiting_) waiting_ = RunnerAhead::start(request);
}

std::unique_ptr<port::RunnerProcess> RunnerAheadSlot::take(const port::RunnerLaunchOptions& launch) {
    std::unique_ptr<RunnerAhead> ahead = std::move(waiting_);
    if (!ahead || !ahead->fits(launch)) return nullptr;
    // A runner whose program or folder went from under it meanwhile (the
    // sandbox removed while the run ran) is not the start the session would
    // make: the session's own start meets what is missing and names it.
    if (platform::path_kind(launch.program) != platform::PathKind::file ||
        platform::path_kind(launch.working_folder) != platform::PathKind::directory)
        return nullptr;
    return ahead->take();
}

}  // namespace quarnel::core
