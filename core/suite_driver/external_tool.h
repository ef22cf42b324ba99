#pragma once
// The outside validator pluginval as the run sees it: the request of one run,
// its outcome and the evidence record kept with the run. This build does not
// carry the contained tool run yet: `run_pluginval` answers that the test was
// not run, and never launches anything.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/verdict.h"

namespace quarnel::core {

class Sandbox;

enum class ToolStop : std::uint32_t {
    none = 0,
    silent = 1,
    time_limit = 2,
    job_memory = 3,
    processes = 4,
    system_memory = 5,
    output_limit = 6,
    cancelled = 7,
};

std::string tool_stop_name(ToolStop stop);

struct ExternalToolOptions {
    std::string tool_path;
    Sandbox* sandbox = nullptr;
    std::string plugin_path;
    std::string run_folder;
    std::uint64_t seed = 1;
    bool skip_gui_tests = false;
    std::vector<std::pair<std::string, std::string>> environment;
    RunnerLimits limits;
    std::uint64_t time_limit_ms = 1800000;
    std::uint64_t silence_ms = 120000;
    const std::atomic<bool>* cancel = nullptr;
};

struct ContainedToolRun {
    bool launched = false;
    std::string launch_error;
    bool exited = false;
    std::uint32_t exit_code = 0;
    ToolStop stop = ToolStop::none;
    std::uint64_t limit_ms = 0;
    std::uint64_t silence_ms = 0;
    std::uint64_t duration_ms = 0;
};

struct ExternalToolRun {
    std::string test = "external.pluginval";
    std::string tool = "pluginval";
    std::string license = "GPL-3.0";
    std::string version;
    std::string file_name;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string signature;
    std::string signer;
    std::vector<std::string> arguments;
    bool launched = false;
    std::optional<std::uint32_t> exit_code;
    std::string stop = "none";
    std::uint64_t limit_ms = 0;
    std::uint64_t silence_ms = 0;
    std::string log_file;
    std::uint64_t log_bytes = 0;
    std::string log_sha256;
    bool truncated = false;
    bool app_container = false;
    std::string integrity;
    std::uint32_t capabilities = 0;
    bool pseudo_vm = false;
};

struct ExternalToolOutcome {
    bool checked = false;  // the tool check passed: the evidence record belongs to the run
    ContainedToolRun run;
    std::string output;
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    ExternalToolRun evidence;
    bool log_kept = false;
};

ExternalToolOutcome run_pluginval(const ExternalToolOptions& options);
std::string write_tool_evidence(const ExternalToolRun& run);

}  // namespace quarnel::core
