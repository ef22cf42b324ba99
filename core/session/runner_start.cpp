#include "core/session/runner_start.h"

#include <algorithm>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/protocol/identifiers.h"
#include "core/session/sandbox.h"

namespace quarnel::core {
namespace {

constexpr const char* kRunnerFile = "quarnel-runner-x64.exe";
constexpr const char* kNoMemory = "PC のメモリの量を調べられない";
constexpr const char* kBadLimits =
    "上限の指定が、歯止めより緩いか、おかしい。歯止めは下げる方向にしか変えられない";
constexpr const char* kNoRunnerFolder = "実行役の場所が分からない";
constexpr const char* kNoRunner = "実行役が見つからない: ";
constexpr const char* kNoSessionId = "実行ごとの ID を作れない";
constexpr const char* kPathTooLongOpen = "作業フォルダーのパスが長すぎる（";
constexpr const char* kPathTooLongClose = " 文字まで。短い作業フォルダーを --work-dir で指定する）";
constexpr std::size_t kStartPathLimit = 260;

std::string mb(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

bool refuse(SessionResult& result, std::string_view code, std::string_view message) {
    result.outcome = SessionOutcome::launch_failed;
    result.code.assign(code);
    result.message.assign(message);
    return false;
}

}  // namespace

std::string runner_executable_path(std::string_view path) {
    if (!path.empty()) return std::string(path);
    std::string folder = platform::executable_folder();
    if (folder.empty()) return {};
    return join_path(folder, kRunnerFile);
}

std::uint32_t kind_limit(const RunnerLimits& limits, std::uint32_t kind) {
    switch (kind) {
    case 1: return limits.load_limit_ms;
    case 2: return limits.scan_class_limit_ms;
    case 3: return limits.test_limit_ms;
    default: return limits.selftest_limit_ms;
    }
}

bool check_runner_start(const SessionRequest& request, SessionResult& result, RunnerLimits& limits) {
    auto memory = platform::read_memory_status();
    if (!memory.ok) return refuse(result, "launch_failed", kNoMemory);
    RunnerLimits guards = guard_limits_here(memory.total_bytes);
    limits = guards;
    result.limits = guards;
    result.total_memory_bytes = memory.total_bytes;
    if (!check_limits_against_guards(guards, request.limits, limits, result.errors))
        return refuse(result, "bad_limits", kBadLimits);
    result.limits = limits;
    result.kind_limit_ms = kind_limit(limits, request.kind);
    result.available_at_start_bytes = memory.available_bytes;
    result.lowest_available_bytes = memory.available_bytes;
    if (memory.available_bytes < limits.system_free_min_bytes + kRunnerStartMarginBytes) {
        refuse(result, "system_memory_low",
               "この PC の空きメモリ（" + mb(memory.available_bytes) + "）が、歯止めの残す量（" +
                   mb(limits.system_free_min_bytes) + "）に起動の余裕（" + mb(kRunnerStartMarginBytes) +
                   "）を足した量より少ないので、実行役を起動しなかった");
        result.limit = limits.system_free_min_bytes + kRunnerStartMarginBytes;
        result.observed = memory.available_bytes;
        return false;
    }
    std::string runner = request.runner_path;
    if (runner.empty()) {
        runner = runner_executable_path("");
        if (runner.empty()) return refuse(result, "launch_failed", kNoRunnerFolder);
    }
    std::string absolute = platform::absolute_path(runner);
    result.runner_path = absolute.empty() ? runner : absolute;
    if (platform::path_kind(result.runner_path) != platform::PathKind::file)
        return refuse(result, "launch_failed", kNoRunner + result.runner_path);
    return true;
}

std::string make_runner_launch(const SessionRequest& request, const Sandbox& sandbox, const RunnerLimits& limits,
                               port::RunnerLaunchOptions& launch) {
    if (!runner_launch_options(request, sandbox, limits, platform::random_hex(16), launch)) return kNoSessionId;
    if (const std::string too_long = start_path_too_long(launch, sandbox); !too_long.empty())
        return kRunnerNotStarted + too_long;
    return {};
}

bool runner_launch_options(const SessionRequest& request, const Sandbox& sandbox, const RunnerLimits& limits,
                           const std::string& session_id, port::RunnerLaunchOptions& launch) {
    protocol::ChannelNames names = protocol::runner_channel_names(session_id);
    if (names.pipe.empty()) return false;
    launch = port::RunnerLaunchOptions{};
    launch.program = sandbox.runner_path;
    std::vector<std::string> arguments{"--session=" + session_id};
    arguments.insert(arguments.end(), request.runner_arguments.begin(), request.runner_arguments.end());
    launch.command_line = protocol::join_command_line(launch.program, arguments);
    launch.working_folder = sandbox.path;
    launch.environment = request.environment;
    launch.pipe_name = names.pipe;
    launch.crash_mapping_name = names.crash_mapping;
    launch.crash_event_name = names.crash_event;
    launch.crash_ack_event_name = names.crash_ack;
    launch.crash_record_size = protocol::kCrashRecordBytes;
    launch.job_memory_max_bytes = limits.job_memory_max_bytes;
    launch.max_processes = limits.max_processes;
    launch.app_container_sid = sandbox.sid;
    return true;
}

// Windows starts a program only from a path shorter than 260 characters,
// whatever the file functions take: a deep work folder is named as the
// cause, and no start is tried that can only fail.
std::string start_path_too_long(const port::RunnerLaunchOptions& launch, const Sandbox& sandbox) {
    const std::size_t program_units = utf16_units(launch.program);
    if (std::max(program_units, utf16_units(launch.working_folder)) < kStartPathLimit) return {};
    return kPathTooLongOpen + sandbox.path + "。実行役のパスは " + std::to_string(program_units) +
           " 文字で、Windows が起動できるのは " + std::to_string(kStartPathLimit - 1) + kPathTooLongClose;
}

}  // namespace quarnel::core
