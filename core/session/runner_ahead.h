#pragma once
// Runners started ahead of the sessions that take them. Starting a runner
// (its Job, pipe and crash channel, the process, its libraries, its hello)
// takes a quarter of a second under Wine, and nothing of it depends on the
// session: a run starts its sessions' runners while it does other work, and
// each session then begins with a runner that has said hello. A runner gets
// no command before its session begins: the plug-in is loaded then, as ever.
// A runner's start is never left to overlap a test: before a session sends
// its first test, the runners still starting are waited for.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/session/session_types.h"

namespace quarnel::core {

class RunnerAhead {
public:
    RunnerAhead(const RunnerAhead&) = delete;
    RunnerAhead& operator=(const RunnerAhead&) = delete;
    // An untaken runner is ended with its Job.
    ~RunnerAhead();

    // Starts a runner as a session of `request` would start its own: the
    // same program, sandbox, environment, arguments and limits. Null when
    // that session would not start one (its checks would refuse the start)
    // or the start fails: the session then starts its own, and meets and
    // reports the same refusal itself.
    static std::unique_ptr<RunnerAhead> start(const SessionRequest& request);

    // Whether a session with this launch can take the runner: everything but
    // the session's own id and channel names is the same.
    bool fits(const port::RunnerLaunchOptions& launch) const;
    // Reads what the runner sent until its first bytes (its hello) came or it
    // ended, waiting at most `timeout_ms`; true once it is so. What was read
    // is handed to the session that takes the runner, in order.
    bool wait_started(std::uint32_t timeout_ms);
    // Waited for once without result: not waited for again.
    bool given_up() const { return given_up_; }
    std::unique_ptr<port::RunnerProcess> take();

private:
    RunnerAhead() = default;
    std::string key_;
    std::unique_ptr<port::RunnerProcess> process_;
    std::deque<port::RunnerEvent> read_;
    bool started_ = false;
    bool given_up_ = false;
};

// The runners a run keeps started ahead, taken in the order they started.
// They are started on a thread of the slot's own, one after another, while
// the run goes on (a start is some 40 ms of the caller's time under Wine);
// every other call is made on the thread that runs the sessions, and the
// slot outlives every runner it started.
class RunnerAheadSlot {
public:
    RunnerAheadSlot() = default;
    RunnerAheadSlot(const RunnerAheadSlot&) = delete;
    RunnerAheadSlot& operator=(const RunnerAheadSlot&) = delete;
    // Waits for a start under way; the runners that wait are ended.
    ~RunnerAheadSlot();
    // Starts one for sessions like `request` unless one waits or is being
    // started already.
    void start(const SessionRequest& request);
    // Starts runners like the last `start` asked for until `count` wait.
    void fill(std::size_t count);
    // The runners that wait and those being started.
    std::size_t waiting();
    // For a session with this launch: the oldest waiting runner when it fits
    // and its program and folder are still there (the first one still being
    // started is waited for); otherwise null, and the runners that wait are
    // ended.
    std::unique_ptr<port::RunnerProcess> take(const port::RunnerLaunchOptions& launch);
    // Waits until every runner has been started and has said hello (or
    // ended), at most `timeout_ms` for the hellos in all: a runner still
    // starting is not left to compete with a test for the PC.
    void wait_started(std::uint32_t timeout_ms);
    // Ends the waiting runners that no session will take.
    void discard();

private:
    void fill_on_thread();
    // Waits until no start is under way.
    void join_filler();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<RunnerAhead>> waiting_;
    std::size_t target_ = 0;
    bool filling_ = false;
    bool stopping_ = false;
    std::thread filler_;
    // What a runner started later is started like: the launch's fields of the
    // request `start` was given.
    std::unique_ptr<SessionRequest> like_;
};

}  // namespace quarnel::core
