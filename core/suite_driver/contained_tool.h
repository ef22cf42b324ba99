#pragma once
// An outside executable run under the runner's containment (sandbox folder,
// AppContainer, Job limits, pseudo user) without any protocol: its standard
// output and error go to a file, and the supervisor watches the process, the
// file and the machine until the tool ends or a stop condition ends it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/platform/runner_process.h"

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
    std::uint32_t exit_code = 0;  // meaningful only when exited
    ToolStop stop = ToolStop::none;
    std::uint64_t limit_ms = 0;
    std::uint64_t silence_ms = 0;
    bool isolation_checked = false;  // the token facts could be read
    bool app_container = false;      // the token is an AppContainer token
    std::string integrity;
    std::uint32_t capabilities = 0;
    // The supervisor's own failure to read the output file while the tool
    // said nothing: the tool was ended, but it was not silent.
    std::string output_error;
    std::uint64_t duration_ms = 0;
    // What the end of the tool's processes could not close in time.
    std::vector<std::string> end_notes;
};

inline constexpr std::uint64_t kToolOutputMaxBytes = 67108864;  // 64 MiB

// Starts the tool's process; the platform's launch unless a test gives one.
using ToolStarter = std::function<std::unique_ptr<platform::RunnerProcess>(const platform::RunnerLaunchOptions&,
                                                                           std::string&)>;

// `options.sandbox` must be set. Returns once the tool has ended and its job
// has emptied or the last wait has run out.
ContainedToolRun run_contained_tool(std::string_view program, const std::vector<std::string>& arguments,
                                    std::string_view output_file, std::uint64_t time_limit_ms,
                                    std::uint64_t silence_ms, const ExternalToolOptions& options,
                                    const ToolStarter& starter = {});

// 0 when the file cannot be opened.
std::uint64_t file_size_of(std::string_view path);
// At most `max_length` bytes from `offset`; empty when the file cannot be
// read or the offset is not below its size.
std::string read_file_range(std::string_view path, std::uint64_t offset, std::uint64_t max_length);
// The text cut with a note when the full size (0: the text's length) is
// above the limit; `truncated` tells whether it was.
std::string truncate_tool_log(std::string_view text, std::uint64_t limit, bool& truncated,
                              std::uint64_t full_size = 0);

}  // namespace quarnel::core
