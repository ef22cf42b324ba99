#pragma once
// The dumps of crashed runners, written beside the sessions that follow. A
// dump takes Wine longer than a whole session, so a crashed runner, still
// waiting in its crash filter for the acknowledgement, is handed over here
// with its Job, and the next session starts at once. The Job of a runner
// handed over is its own, so the runner counts against no later session and
// no later session ends it. The worker writes the dump, acknowledges the
// crash and ends the Job exactly as the session would have, and keeps what
// that end measured for the result it belongs to.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/session/runner_process_port.h"
#include "core/session/session_types.h"

namespace quarnel::core {

// What the end of a handed-over runner gave: the dump's fields and the
// Job's end, as a session fills them when it writes the dump itself.
using DumpOutcome = SessionEnd;

class PendingDumps {
public:
    PendingDumps();
    // Waits for every dump still pending.
    ~PendingDumps();
    PendingDumps(const PendingDumps&) = delete;
    PendingDumps& operator=(const PendingDumps&) = delete;

    // Takes over a crashed runner that waits for its acknowledgement and
    // returns the ticket of its dump (never 0). The runner waits a limited
    // time, so a runner is never kept waiting behind a long queue: while
    // another one already waits for the worker, this call waits its turn.
    std::uint64_t hand_over(std::unique_ptr<port::RunnerProcess> process, std::string file, std::uint32_t thread_id,
                            std::uint64_t exception_pointers, std::uint32_t end_code);
    // Waits until the dump of the ticket is done and returns its outcome
    // (an empty outcome for a ticket that is not known).
    DumpOutcome wait(std::uint64_t ticket);
    // Waits until every dump handed over is done.
    void wait_all();
    std::size_t held() const;

private:
    struct Job {
        std::uint64_t ticket = 0;
        std::unique_ptr<port::RunnerProcess> process;
        std::string file;
        std::uint32_t thread_id = 0;
        std::uint64_t exception_pointers = 0;
        std::uint32_t end_code = 0;
    };
    void work();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::map<std::uint64_t, DumpOutcome> done_;
    std::uint64_t next_ticket_ = 1;
    bool busy_ = false;
    bool ending_ = false;
    std::thread worker_;
};

// Writes the dump of a crashed runner, acknowledges the crash and ends its
// Job (end_runner_job); the worker's end of a runner handed over.
DumpOutcome end_crashed_runner(port::RunnerProcess& process, const std::string& file, std::uint32_t thread_id,
                               std::uint64_t exception_pointers, std::uint32_t end_code);

// Ends the runner's Job and fills what that end measured into `end`: the
// counters before and after, whether every process went, what could not be
// closed. The dump's fields are left as they are. A session ends its own
// runner so after the loop, the pending dumps a runner handed over.
void end_runner_job(port::RunnerProcess& process, std::uint32_t end_code, SessionEnd& end);

// Puts the end a handed-over runner gave into its session's result, member
// by member: the result holds far more than that end, and only the members
// named here are the pending dumps' to fill.
void take_runner_end(SessionResult& result, const DumpOutcome& end);

}  // namespace quarnel::core
