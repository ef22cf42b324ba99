#pragma once
// Runners started ahead of the sessions that take them. Starting a runner
// (its Job, pipe and crash channel, the process, its libraries, its hello)
// takes a quarter of a second under Wine, and nothing of it depends on the
// session: a run starts its sessions' runners while it does other work, and
// each session then begins with a runner that has said hello. A runner gets
// no command before its session begins: the plug-in is loaded then, as ever.
// A runner's start is never left to overlap a test: before a session sends
// its first test, the runners still starting are waited for.
// Everything is done on the thread that runs the sessions.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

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
class RunnerAheadSlot {
public:
    // Starts one for sessions like `request` unless one waits already.
    void start(const SessionRequest& request);
    // Starts runners like the last `start` asked for (or `request`) until
    // `count` wait.
    void fill(std::size_t count);
    std::size_t waiting() const { return waiting_.size(); }
    // For a session with this launch: the oldest waiting runner when it fits
    // and its program and folder are still there; otherwise null, and the
    // runners that wait are ended.
    std::unique_ptr<port::RunnerProcess> take(const port::RunnerLaunchOptions& launch);
    // Waits until every waiting runner has said hello (or ended), at most
    // `timeout_ms` in all: a runner still starting is not left to compete
    // with a test for the PC.
    void wait_started(std::uint32_t timeout_ms);
    // Ends the waiting runners that no session will take.
    void discard() { waiting_.clear(); }

private:
    std::deque<std::unique_ptr<RunnerAhead>> waiting_;
    // What a runner started later is started like: the launch's fields of the
    // request `start` was given.
    std::unique_ptr<SessionRequest> like_;
};

}  // namespace quarnel::core
