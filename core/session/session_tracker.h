#pragma once
// The supervisor's judgement of one running session: protocol state,
// heartbeats, step deadline, line rate, kept entries, and the first stop.
// Once stopped, every later fault, entry or time check changes nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/crash_record.h"
#include "core/protocol/messages.h"
#include "core/session/session_types.h"

namespace quarnel::core {

struct WatchLimits {
    std::uint32_t hello_wait_ms = 10000;
    std::uint32_t heartbeat_timeout_ms = 5000;
    std::uint32_t step_limit_ms = 0;
    std::uint64_t run_limit_ms = 7200000;
    std::uint32_t shutdown_grace_ms = 5000;
    std::uint64_t system_free_min_bytes = 0;
    std::uint64_t job_memory_max_bytes = 0;
    std::uint32_t max_processes = 32;
    std::uint32_t max_lines_per_second = 5000;
};

enum class TrackerState : std::uint32_t { before_hello = 0, working = 1, idle = 2, shutdown_sent = 3 };

inline constexpr std::size_t kMaxKeptEntries = 200;
inline constexpr std::size_t kMaxDataEntries = 20000;
inline constexpr std::uint64_t kMaxDataBytes = 134217728;

std::string format_megabytes(std::uint64_t bytes);

// The stop and the runner's kept words are public parts the session loop and
// the result read.
class SessionTracker : public SessionStop, public SessionReceived {
public:
    SessionTracker(const WatchLimits& limits, std::uint64_t now);

    void stop(SessionOutcome outcome, std::string_view code, std::string_view message);
    void on_line(std::string_view line, std::uint64_t now);
    // Bytes of the runner arrived (a whole line or part of one): a sign of
    // life, as a heartbeat is.
    void on_bytes(std::uint64_t now);
    void on_message(const protocol::RunnerMessage& message, std::uint64_t now);
    void command_sent(std::string_view command, std::uint32_t limit_ms, std::uint64_t now);
    void shutdown_sent(std::uint64_t now);
    void on_runner_exit(std::uint32_t exit_code, std::uint64_t now);
    void tick(std::uint64_t now);

    void stop_cancelled(std::uint64_t now);
    void stop_crashed(const protocol::CrashInfo& crash, std::uint64_t now);
    void stop_host_error(std::string_view text);
    void stop_job_memory(std::uint64_t peak_bytes, std::uint64_t now);
    void stop_process_limit(std::uint32_t active, std::uint64_t now);
    void stop_too_many_processes(std::uint32_t active, std::uint64_t now);
    void stop_line_too_long(std::uint64_t now);
    void stop_system_memory(std::uint64_t available, std::uint64_t now);

    void keep_text_entry(std::vector<TextEntry>& list, TextEntry entry);
    void keep_result_entry(ResultEntry entry);

    // Read by the session loop and the result.
    WatchLimits limits;
    TrackerState state = TrackerState::before_hello;
    bool stopped = false;
    std::uint64_t started_at = 0;
    // The last sign of life after hello: a heartbeat, any other message, or
    // bytes of a line still arriving. A runner busy writing a long record
    // sends its heartbeat only after it, yet it is alive all the while.
    std::uint64_t last_heartbeat_at = 0;
    std::uint64_t unit_started_at = 0;
    // When a heartbeat last saw a unit of work end.
    std::uint64_t unit_ended_at = 0;
    std::uint64_t shutdown_sent_at = 0;
    std::uint64_t command_sent_at = 0;
    bool awaiting_result = false;
    bool heartbeat_seen = false;
    std::uint64_t last_seq = 0;
    std::uint64_t unit = 0;
    std::uint64_t last_unit = 0;
    std::string current_call;
    // The stop's call is the crash record's (which may name none).
    bool call_from_record = false;
    // The last sign that work goes on: a call that returned or began, a
    // call of another name, a step of a test, or the command itself. A step
    // limit reached with such a sign within the stall window is a test out
    // of time, not a hang.
    std::uint64_t last_progress_at = 0;
    bool call_seen = false;
    std::uint64_t current_call_ms = 0;
    // The call the heartbeats saw last is not counted yet: how long it ran
    // is read when it is seen no more.
    bool call_continues = false;
    std::uint64_t window_started_at = 0;
    std::uint32_t window_lines = 0;
    std::uint64_t data_bytes = 0;
    std::string awaited_command;
    // A command went to the runner: from then on the plug-in may have been
    // called (the first one loads it).
    bool command_ever_sent = false;

private:
    void on_hello(const protocol::RunnerMessage& message, std::uint64_t now);
    void on_heartbeat(const protocol::RunnerMessage& message, std::uint64_t now);
    void on_result(const protocol::RunnerMessage& message, std::uint64_t now);
    // The call last seen is over (or the session stops on it): counted among
    // the step's slow calls where it was slow.
    void close_seen_call();
    void stop_with(SessionOutcome outcome, std::string_view code, std::string_view message,
                   std::uint64_t limit, std::uint64_t observed);
};

}  // namespace quarnel::core
