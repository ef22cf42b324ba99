#pragma once
// One contained child process of the supervisor (the runner, or an outside
// tool run under the same containment) with every operating-system object of
// its session: the server end of the named pipe, the crash-record mapping
// with its two events, and a Job with its completion port and notification
// thread. All of them exist before the child runs its first instruction.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/job_observation.h"

namespace quarnel::platform {

struct RunnerLaunchOptions {
    std::string program;       // made absolute, passed as the application name
    std::string command_line;  // complete and quoted, program included
    std::string working_folder;  // must not be empty
    // Overrides of the supervisor's environment; empty: inherit it unchanged.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string pipe_name;
    std::string crash_mapping_name;  // begins with "Local\"
    std::string crash_event_name;
    std::string crash_ack_event_name;
    std::uint64_t crash_record_size = 4096;
    std::uint64_t job_memory_max_bytes = 0;
    std::uint32_t max_processes = 32;
    std::string app_container_sid;  // empty: not contained
    std::string output_file;        // receives stdout and stderr; empty: none
};

enum class RunnerEventKind : std::uint32_t {
    none = 0,
    data = 1,
    pipe_closed = 2,
    exited = 3,
    crashed = 4,
    process_limit = 5,
    memory_limit = 6,
    process_started = 7,
    process_ended = 8,
    host_error = 9,
};

struct RunnerEvent {
    RunnerEventKind kind = RunnerEventKind::none;
    std::string text;  // data: the bytes read; host_error: the message
    std::uint32_t process_id = 0;
    std::uint32_t exit_code = 0;
    std::string image;
    std::uint32_t parent_process_id = 0;
    bool exit_code_known = false;
};

struct JobCounters {
    bool ok = false;
    std::uint64_t peak_job_memory_bytes = 0;
    std::uint32_t active_processes = 0;
    std::uint32_t total_processes = 0;
};

struct RunnerIsolation {
    bool checked = false;
    bool app_container = false;
    std::string integrity;
    bool admin_enabled = false;
    // True only when the runner's token, read back, has the administrators
    // group removed or disabled after the supervisor gave it a restricted
    // token; never from the request alone.
    bool admin_dropped = false;
    // Why `admin_dropped` is false (Japanese); empty when it is true.
    std::string admin_reason;
    std::uint32_t capabilities = 0;
};

struct AdminClaim {
    bool dropped = false;
    std::string reason;
};

// What may be said of the administrators group from what was asked
// (`restricted_token_given`) and what the runner's token showed.
AdminClaim admin_claim(bool restricted_token_given, bool groups_read, bool admin_enabled);

struct MemoryStatus {
    bool ok = false;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

// Every operation is called from the thread that started the process.
class RunnerProcess {
public:
    virtual ~RunnerProcess() = default;
    virtual std::uint32_t process_id() const = 0;
    virtual std::uint64_t creation_time() const = 0;
    // The next event, waiting at most `timeout_ms`; `none` when nothing came.
    virtual RunnerEvent wait_event(std::uint32_t timeout_ms) = 0;
    virtual bool send(std::string_view bytes, std::string& error) = 0;
    virtual std::vector<std::uint8_t> crash_record() const = 0;
    // `exception_pointers` is an address inside the child (0: none).
    virtual bool write_dump(std::string_view path, std::uint32_t thread_id,
                            std::uint64_t exception_pointers, std::string& error) = 0;
    virtual void acknowledge_crash() = 0;
    // Ends every process of the Job (once none of them is still starting,
    // or after a bounded wait for that).
    virtual void terminate(std::uint32_t exit_code) = 0;
    virtual bool wait_until_empty(std::uint32_t timeout_ms) = 0;
    // Ends the Job and gives back every operating-system object, waiting a
    // bounded time for what the system must finish first (the cancelled pipe
    // operation, the Job's listener). Returns what could not be closed in
    // time (Japanese notes); that is left to the system, never waited for.
    // The destructor calls it when the owner did not; nothing else may be
    // called after it.
    virtual std::vector<std::string> close() { return {}; }
    virtual JobCounters job_counters() const = 0;
    virtual JobSnapshot job_snapshot() const = 0;
    virtual std::vector<std::uint32_t> job_process_ids() const = 0;
    virtual RunnerIsolation isolation() const = 0;
};

// Null with `error` set when the launch fails; nothing of it is left running.
std::unique_ptr<RunnerProcess> start_runner_process(const RunnerLaunchOptions& options,
                                                    std::string& error);

// The environment block for the overrides (empty when there are none):
// entries "name=value\0" sorted as Windows expects, then one more NUL.
std::wstring build_environment_block(const std::vector<std::pair<std::string, std::string>>& overrides);

MemoryStatus read_memory_status();
std::uint64_t tick_count_ms();

// Waits, at most timeout_ms, until a process (a HANDLE with query access)
// has finished starting. Under Wine 8 ending a process that is still
// starting crashes the Wine server, after which every program of the prefix
// hangs or ends with exit code 0: whoever ends a process it may have only
// just started waits for this first. Returns at once on Windows.
void wait_until_started(void* process, std::uint32_t timeout_ms);

// The completion keys of Job notifications and of the listener's end.
inline constexpr std::uintptr_t kJobNotificationKey = 0x7E1A9D;
inline constexpr std::uintptr_t kJobListenerStopKey = 0x7E1A9E;

}  // namespace quarnel::platform
