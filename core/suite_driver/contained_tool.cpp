#include "core/suite_driver/contained_tool.h"

#include <algorithm>
#include <span>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/protocol/identifiers.h"
#include "core/session/sandbox.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoSessionId = "起動ごとの ID を作れない";
constexpr std::uint32_t kPassMs = 250;
constexpr std::uint32_t kEmptyWaitMs = 5000;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The size of the output file, or the error of opening it.
bool output_size(std::string_view path, std::uint64_t& size, std::string& error) {
    std::unique_ptr<platform::ReadOnlyFile> file = platform::open_read_only_file(path, error);
    if (!file) return false;
    size = file->size();
    return true;
}

}  // namespace

std::string tool_stop_name(ToolStop stop) {
    switch (stop) {
    case ToolStop::none: return "none";
    case ToolStop::silent: return "silent";
    case ToolStop::time_limit: return "time_limit";
    case ToolStop::job_memory: return "job_memory";
    case ToolStop::processes: return "processes";
    case ToolStop::system_memory: return "system_memory";
    case ToolStop::output_limit: return "output_limit";
    default: return "cancelled";
    }
}

std::uint64_t file_size_of(std::string_view path) {
    std::uint64_t size = 0;
    std::string error;
    return output_size(path, size, error) ? size : 0;
}

std::string read_file_range(std::string_view path, std::uint64_t offset, std::uint64_t max_length) {
    std::string error;
    std::unique_ptr<platform::ReadOnlyFile> file = platform::open_read_only_file(path, error);
    if (!file || offset >= file->size()) return {};
    const std::uint64_t length = std::min(max_length, file->size() - offset);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length != 0 &&
        !file->read_at(offset, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())))
        return {};
    return bytes;
}

std::string truncate_tool_log(std::string_view text, std::uint64_t limit, bool& truncated, std::uint64_t full_size) {
    const std::uint64_t size = full_size == 0 ? text.size() : full_size;
    truncated = size > limit;
    if (!truncated) return std::string(text);
    std::size_t cut = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), limit));
    while (cut > 0 && cut < text.size() && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
    std::string out(text.substr(0, cut));
    out += "\n[Quarnel: ログが大きいので、ここで切った。元は " + std::to_string(size) + " バイト]\n";
    return out;
}

ContainedToolRun run_contained_tool(std::string_view program, const std::vector<std::string>& arguments,
                                    std::string_view output_file, std::uint64_t time_limit_ms,
                                    std::uint64_t silence_ms, const ExternalToolOptions& options,
                                    const ToolStarter& starter) {
    ContainedToolRun run;
    run.limit_ms = time_limit_ms;
    run.silence_ms = silence_ms;
    if (!options.sandbox) {
        // Never run a tool outside its sandbox, whatever the caller forgot.
        run.launch_error = "砂場がない";
        return run;
    }
    const std::string session = platform::random_hex(16);
    const protocol::ChannelNames names = protocol::runner_channel_names(session);
    if (session.empty() || names.pipe.empty()) {
        run.launch_error = kNoSessionId;
        return run;
    }

    platform::RunnerLaunchOptions launch;
    launch.program = std::string(program);
    launch.command_line = protocol::join_command_line(program, arguments);
    launch.working_folder = options.sandbox->path;
    launch.environment = options.environment;
    launch.pipe_name = names.pipe;
    launch.crash_mapping_name = names.crash_mapping;
    launch.crash_event_name = names.crash_event;
    launch.crash_ack_event_name = names.crash_ack;
    launch.job_memory_max_bytes = options.limits.job_memory_max_bytes;
    launch.max_processes = options.limits.max_processes;
    launch.app_container_sid = options.sandbox->sid;
    launch.output_file = std::string(output_file);

    const std::uint64_t start = platform::tick_count_ms();
    std::string error;
    std::unique_ptr<platform::RunnerProcess> process =
        starter ? starter(launch, error) : platform::start_runner_process(launch, error);
    if (!process) {
        run.launch_error = error.empty() ? "起動できなかった" : error;
        return run;
    }
    run.launched = true;
    const platform::RunnerIsolation isolation = process->isolation();
    run.isolation_checked = isolation.checked;
    run.app_container = isolation.app_container;
    run.integrity = isolation.integrity;
    run.capabilities = isolation.capabilities;

    std::uint64_t last_size = 0;
    std::uint64_t last_growth = start;
    std::string read_error;  // of the latest size read; empty when it worked
    for (;;) {
        const platform::RunnerEvent event = process->wait_event(kPassMs);
        if (event.kind == platform::RunnerEventKind::exited) {
            run.exited = true;
            run.exit_code = event.exit_code;
            break;
        }
        if (event.kind == platform::RunnerEventKind::memory_limit) run.stop = ToolStop::job_memory;
        if (event.kind == platform::RunnerEventKind::process_limit) run.stop = ToolStop::processes;

        const std::uint64_t now = platform::tick_count_ms();
        std::uint64_t size = 0;
        read_error.clear();
        if (!output_size(output_file, size, read_error)) size = 0;
        if (size != last_size) {
            last_size = size;
            last_growth = now;
        }
        if (run.stop == ToolStop::none) {
            if (options.cancel && options.cancel->load()) {
                run.stop = ToolStop::cancelled;
            } else if (size > kToolOutputMaxBytes) {
                run.stop = ToolStop::output_limit;
            } else if (now - start > time_limit_ms) {
                run.stop = ToolStop::time_limit;
            } else if (now - last_growth > silence_ms) {
                // A file we cannot open never grows: that is our failure, not
                // the tool's silence, so the tool is ended without a stop kind.
                if (!read_error.empty()) {
                    run.output_error = read_error;
                    process->terminate(1);
                    break;
                }
                run.stop = ToolStop::silent;
            } else if (options.limits.system_free_min_bytes != 0) {
                const platform::MemoryStatus memory = platform::read_memory_status();
                if (memory.ok && memory.available_bytes < options.limits.system_free_min_bytes)
                    run.stop = ToolStop::system_memory;
            }
        }
        if (run.stop != ToolStop::none) {
            process->terminate(1);
            break;
        }
    }
    process->wait_until_empty(kEmptyWaitMs);
    run.end_notes = process->close();
    process.reset();
    run.duration_ms = platform::tick_count_ms() - start;
    return run;
}

}  // namespace quarnel::core
