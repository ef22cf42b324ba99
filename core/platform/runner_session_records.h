#pragma once
// The records a runner's session is spoken in: what a launch is asked, the
// events the session reports, the Job's counters and the isolation read back
// from the runner's token. Below the runner's process object and the units of
// its operating-system objects alike, which all fill or read them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
    // A started process: when it was created and when the Job's notice of it
    // was taken (system time, 100 ns since 1601); 0 where not read.
    std::uint64_t created_100ns = 0;
    std::uint64_t seen_100ns = 0;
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

// The completion keys of Job notifications and of the listener's end.
inline constexpr std::uintptr_t kJobNotificationKey = 0x7E1A9D;
inline constexpr std::uintptr_t kJobListenerStopKey = 0x7E1A9E;

}  // namespace quarnel::platform
