#pragma once
// The session's view of one started runner in its Job: the events it waits
// for and the operations it needs. The Windows implementation lives in the
// platform layer; tests drive the session through scripted implementations.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::core::port {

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
    std::string text;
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
    bool admin_dropped = false;
    std::uint32_t capabilities = 0;
};

// What the Job looked like at one checkpoint; the platform fills the details.
struct JobSnapshot {
    bool ok = false;
    std::string error;
    std::uint32_t job_processes = 0;
};

struct RunnerLaunchOptions {
    std::string program;
    std::string command_line;
    std::string working_folder;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string pipe_name;
    std::string crash_mapping_name;
    std::string crash_event_name;
    std::string crash_ack_event_name;
    std::uint64_t crash_record_size = 4096;
    std::uint64_t job_memory_max_bytes = 0;
    std::uint32_t max_processes = 32;
    std::string app_container_sid;
    std::string output_file;
};

class RunnerProcess {
public:
    virtual ~RunnerProcess() = default;
    virtual std::uint32_t process_id() const = 0;
    virtual std::uint64_t creation_time() const = 0;
    virtual RunnerEvent wait_event(std::uint32_t timeout_ms) = 0;
    virtual bool send(std::string_view bytes, std::string& error) = 0;
    virtual std::vector<std::uint8_t> crash_record() = 0;
    virtual bool write_dump(std::string_view path, std::uint32_t thread_id, std::uint64_t exception_pointers,
                            std::string& error) = 0;
    virtual void acknowledge_crash() = 0;
    virtual void terminate(std::uint32_t exit_code) = 0;
    virtual bool wait_until_empty(std::uint32_t timeout_ms) = 0;
    virtual JobCounters job_counters() = 0;
    virtual JobSnapshot job_snapshot() = 0;
    virtual std::vector<std::uint32_t> job_process_ids() = 0;
    virtual RunnerIsolation isolation() const = 0;
};

}  // namespace quarnel::core::port
