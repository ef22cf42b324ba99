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
#include "core/platform/runner_session_records.h"

namespace quarnel::platform {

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

}  // namespace quarnel::platform
