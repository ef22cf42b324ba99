#pragma once
// The Job of a runner's session: the Job Object every process of the session
// runs in, with its limits, its completion port and the thread that listens
// to it, and a handle to each process it reports started (so that its exit
// code can still be read after it ended). Owned by the runner's process
// object (runner_process.cpp), the only caller. It promises: the limits are
// in force before the runner is assigned; the Job's notifications arrive in
// order as events (process started, ended, limits reached), at most a bounded
// number between two drains, a surplus read as one more start; no process of
// the Job is ended while one is still starting (see settle_process); and
// closing it ends every process that is left.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/job_observation.h"
#include "core/platform/runner_session_records.h"

namespace quarnel::platform {

// One notification of the Job as its port delivered it.
struct JobNotification {
    std::uint32_t message;
    std::uint32_t value;
    // The system time (100 ns since 1601) the listener took it from the
    // port: no earlier than what it tells of.
    std::uint64_t seen = 0;
};
struct ListenerShared;

class RunnerJob {
public:
    RunnerJob() = default;
    RunnerJob(const RunnerJob&) = delete;
    RunnerJob& operator=(const RunnerJob&) = delete;
    ~RunnerJob();

    // The Job with the limits of the options, its port and its listener.
    bool create(const RunnerLaunchOptions& options, std::string& error);
    // ERROR_SUCCESS, or the system's code when the process cannot join.
    DWORD assign(HANDLE process);
    // Whether the process is in this Job already (it may be created there).
    bool holds(HANDLE process) const;
    HANDLE handle() const { return job_; }

    // Signalled when notifications wait to be drained; null once stopped.
    HANDLE notification_signal() const;
    // The notifications that came, as events; `runner_id` is the runner's own
    // process, which is not opened again.
    void drain(std::uint32_t runner_id, std::deque<RunnerEvent>& events);

    // Ends every process of the Job, once none is still starting or after a
    // bounded wait (noted in `notes`).
    void end(std::uint32_t exit_code, std::vector<std::string>& notes);
    // False when processes are still active at `deadline` (a tick count).
    bool wait_until_empty(ULONGLONG deadline) const;
    JobCounters counters() const;
    JobSnapshot snapshot(std::uint32_t runner_id) const;
    std::vector<std::uint32_t> process_ids() const;

    // Stops the listener, waiting a bounded time; one that does not end in
    // time is left running on its own share (noted in `notes`).
    void stop_listener(std::vector<std::string>& notes);
    // Gives back the kept process handles and the Job itself.
    void close();

private:
    HANDLE job_ = nullptr;
    std::vector<std::pair<std::uint32_t, HANDLE>> kept_;
    std::thread listener_;
    std::shared_ptr<ListenerShared> shared_;
    std::vector<JobNotification> drained_;
};

// Waits, at most `timeout_ms`, until a process outside any Job (a start that
// failed halfway) has finished starting: ending it before that crashes a
// Wine 8 server.
void settle_process(HANDLE process, DWORD timeout_ms);

}  // namespace quarnel::platform
