#pragma once
// One runner session as its callers see it: the request with its steps, the
// snapshot handed to the observer about once a second, and the result.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/attribution/attribution.h"
#include "core/protocol/crash_record.h"
#include "core/session/limits.h"
#include "core/session/observation.h"
#include "core/session/runner_process_port.h"
#include "core/words/session_outcome.h"

namespace quarnel::core {

class Sandbox;
class PendingDumps;
class RunnerAheadSlot;
struct LateConnectionSamples;

struct SessionStep {
    std::string command;
    std::string line;
    std::uint32_t kind = 0;  // 1 load/unload, 2 scan, 3 one test, other: self-test
    bool stop_on_failure = false;
    std::uint32_t limit_ms = 0;
    std::string label;
};

struct SessionWatch {
    std::uint64_t job_memory_bytes = 0;
    std::uint64_t job_memory_max_bytes = 0;
    std::uint32_t processes = 0;
    std::uint32_t max_processes = 0;
    std::uint64_t available_bytes = 0;
    std::uint64_t free_min_bytes = 0;
};

struct ResultEntry {
    std::string command;
    bool ok = false;
    std::string message;
    std::string data;
    std::uint64_t elapsed_ms = 0;
};

struct TextEntry {
    std::string first;   // level of a log, code of a runner error
    std::string second;  // message
};

struct DataEntry {
    std::string kind;
    std::string payload;
};

struct CheckpointSnapshot {
    std::uint64_t step = 0;
    std::string test;
    std::string class_id;
    std::string name;
    std::uint64_t at_ms = 0;
    port::JobSnapshot snapshot;
};

// Starts the runner; null with the error text set when it cannot.
using RunnerStarter =
    std::function<std::unique_ptr<port::RunnerProcess>(const port::RunnerLaunchOptions&, std::string&)>;

struct SessionRequest {
    std::string runner_path;
    std::vector<std::string> runner_arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string data_dir;
    std::string work_folder;
    std::vector<SessionStep> steps;
    LimitRequest limits;
    std::uint32_t kind = 0;
    bool dumps = true;
    Sandbox* sandbox = nullptr;
    std::string work_dir;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t)> on_step;
    // Called with a step's index just before it is sent: what the caller
    // checks there happened before the runner had that step.
    std::function<void(std::uint64_t)> before_step;
    std::function<void(const SessionWatch&)> on_watch;
    // The process starter; empty means the platform's own launch.
    RunnerStarter starter;
    // Where a crashed runner's dump is written beside the next sessions;
    // empty means the session writes it itself before it returns.
    PendingDumps* pending_dumps = nullptr;
    // A runner started ahead for sessions like this one: the session takes
    // it when its launch is the same (else ends it and starts its own).
    RunnerAheadSlot* ahead = nullptr;
    // The connection readings still being read as the session ends are left
    // to `settle_connection_samples` instead of being waited for.
    bool samples_settled_later = false;
};

RunnerLimits default_session_limits();

// How the session ended: the first stop the tracker saw (completed while
// there was none) with what the runner's exit and a crash told of it.
struct SessionStop {
    SessionOutcome outcome = SessionOutcome::completed;
    std::string code;
    std::string message;
    std::string call;
    std::uint32_t exception_code = 0;
    std::uint64_t exception_address = 0;
    std::string module;
    std::uint32_t access_kind = 0;
    std::uint64_t access_address = 0;
    std::uint32_t guard_side = 0;
    std::uint32_t guard_tag = 0;
    // What a crash record told besides: the faulting thread, what its call
    // was, and the process's heaps (with the call after which they were
    // found damaged).
    protocol::CrashThread crash_thread = protocol::CrashThread::untold;
    protocol::CrashCall call_kind = protocol::CrashCall::none;
    protocol::HeapState heap = protocol::HeapState::unchecked;
    std::string heap_call;
    bool exit_seen = false;
    std::uint32_t exit_code = 0;
    std::uint64_t limit = 0;
    std::uint64_t observed = 0;
    // The plug-in's slow calls the heartbeats saw in the step that was in
    // progress when the session stopped (each as long as it had run when
    // last seen).
    SlowCalls slow_calls;
};

// What the runner said during the session, as far as it is kept.
struct SessionReceived {
    std::string runner_version;
    std::uint64_t heartbeats = 0;
    std::vector<ResultEntry> results;
    std::vector<TextEntry> logs;
    std::vector<TextEntry> runner_errors;
    std::vector<DataEntry> data;
};

// The tracker holds the same two parts while the session runs; the result
// takes them over as they stand when it ends, each member by its name (a
// member added to either part travels once the session's end names it).
// What the end of the runner gave: its dump and the end of its Job. A
// session fills it when it writes the dump itself; the pending dumps fill
// it for a runner handed over (take_runner_end names each member it
// carries: a member added here is filled there only once named).
struct SessionEnd {
    std::string dump;
    std::string dump_error;
    std::uint64_t peak_job_memory_bytes = 0;
    std::uint32_t processes_created = 0;
    std::uint32_t processes_at_end = 0;
    std::uint32_t processes_left = 0;
    bool all_exited = false;
    // What the end of the runner's processes could not close in time.
    std::vector<std::string> end_notes;
};

struct SessionResult : SessionStop, SessionReceived, SessionEnd {
    std::vector<std::string> errors;
    RunnerLimits limits = default_session_limits();
    std::uint32_t kind_limit_ms = 0;
    std::string work_folder;
    std::string runner_path;
    std::uint32_t process_id = 0;
    std::uint64_t creation_time = 0;
    // The runner was started ahead of the session, which took it.
    bool started_ahead = false;
    std::string location;
    // Not 0 while the dump (and the end of the Job) is still being written
    // by the pending dumps: the fields of its SessionEnd are final only
    // once the ticket's outcome is filled in.
    std::uint64_t dump_ticket = 0;
    std::uint64_t duration_ms = 0;
    std::uint64_t pending_ms = 0;
    std::uint64_t total_memory_bytes = 0;
    std::uint64_t available_at_start_bytes = 0;
    std::uint64_t lowest_available_bytes = 0;
    std::vector<CheckpointSnapshot> checkpoints;
    std::uint64_t checkpoints_dropped = 0;
    Observation observation;
    // Readings asked for before the end and not read yet: the observation is
    // whole once `settle_connection_samples` took them.
    std::shared_ptr<LateConnectionSamples> late_samples;
    bool contained = false;
    std::string sandbox_path;
    port::RunnerIsolation isolation;
    std::uint32_t captures_done = 0;
    std::uint32_t captures_refused = 0;
};

}  // namespace quarnel::core
