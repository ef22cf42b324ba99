#pragma once
// A runner started ahead of the session that takes it. Starting a runner (its
// Job, pipe and crash channel, the process, its libraries, its hello) takes
// a quarter of a second under Wine, and nothing of it depends on the session:
// a run starts the next session's runner while it does other work, and the
// session then begins with a runner that has said hello. The runner gets no
// command before its session begins: the plug-in is loaded then, as ever.
// Everything is done on the thread that runs the sessions.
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
    std::unique_ptr<port::RunnerProcess> take();

private:
    RunnerAhead() = default;
    std::string key_;
    std::unique_ptr<port::RunnerProcess> process_;
};

// The one runner a run keeps started ahead at a time.
class RunnerAheadSlot {
public:
    // Starts one for sessions like `request` unless one waits already.
    void start(const SessionRequest& request);
    bool waiting() const { return waiting_ != nullptr; }
    // For a session with this launch: the waiting runner when it fits and
    // its program and folder are still there; otherwise null, the waiting
    // one ended.
    std::unique_ptr<port::RunnerProcess> take(const port::RunnerLaunchOptions& launch);
    // Ends a waiting runner that no session will take.
    void discard() { waiting_.reset(); }

private:
    std::unique_ptr<RunnerAhead> waiting_;
};

}  // namespace quarnel::core
