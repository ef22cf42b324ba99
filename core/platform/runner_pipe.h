#pragma once
// The server end of the runner's named pipe, owned by the runner's process
// object (runner_process.cpp), the only caller. It owns the pipe with its read
// and write events and the buffer of the one read that is ever outstanding.
// It promises: only the launched runner is served (a client whose id shows
// another process is refused and the pipe ends), no byte reaches the caller
// before the client is known to be the runner, a send never blocks longer
// than its stall limit, and close() gives back everything except an operation
// the system did not finish after cancelling it, which stays allocated.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/runner_session_records.h"

namespace quarnel::platform {

// An overlapped pipe operation with its buffer. When a cancelled operation
// does not finish in time, the system may still write into it, so it is then
// left allocated for good.
struct PipeOperation {
    OVERLAPPED overlapped{};
    std::vector<char> buffer;
};

class RunnerPipe {
public:
    RunnerPipe();
    RunnerPipe(const RunnerPipe&) = delete;
    RunnerPipe& operator=(const RunnerPipe&) = delete;
    ~RunnerPipe() {
        std::vector<std::string> ignored;
        close(ignored);
    }

    // The pipe (one instance, readable by the current user and the
    // AppContainer when given) and its events.
    bool create(const RunnerLaunchOptions& options, std::string& error);
    // Starts waiting for the client; its completion comes as a read.
    bool start_connect(std::string& error);
    // The process id the client must show.
    void expect_client(std::uint32_t process_id) { runner_id_ = process_id; }

    // What the caller waits on for the outstanding operation; null when none.
    HANDLE pending_signal() const { return !closed_ && pending_ ? read_event_ : nullptr; }
    // Starts the next read when the last one delivered.
    void read_when_due(std::deque<RunnerEvent>& events) {
        if (read_again_) issue_read(events);
    }
    // The outstanding operation has signalled: delivers its bytes or the end.
    void complete(std::deque<RunnerEvent>& events);
    // After the runner exited: reads what it wrote before, at most `limit_ms`,
    // waiting `slice_ms` at a time.
    void read_remaining(DWORD limit_ms, DWORD slice_ms, std::deque<RunnerEvent>& events);

    // A write that stalls and whose cancel does not finish in time leaves a
    // note in `notes`; the pipe then sends nothing more.
    bool send(std::string_view bytes, std::string& error, std::vector<std::string>& notes);

    // Nothing is read or waited for after this.
    void stop() {
        closed_ = true;
        connected_ = false;
    }
    void close(std::vector<std::string>& notes);

private:
    void issue_read(std::deque<RunnerEvent>& events);
    void deliver(DWORD count, std::deque<RunnerEvent>& events);
    bool client_is_runner(std::uint32_t& client) const;
    void refuse_client(std::uint32_t client, std::deque<RunnerEvent>& events);
    void end(std::deque<RunnerEvent>& events);

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE read_event_ = nullptr;
    HANDLE write_event_ = nullptr;
    std::unique_ptr<PipeOperation> read_ = std::make_unique<PipeOperation>();
    std::uint32_t runner_id_ = 0;
    bool connected_ = false;
    // Under Wine the client's id reads 0 until its first bytes arrive, so a
    // connect whose id cannot be read yet is checked again on the first data;
    // no byte reaches the caller before the client is known to be the runner.
    bool client_verified_ = false;
    bool pending_ = false;
    bool read_again_ = false;
    bool closed_ = false;
    bool write_abandoned_ = false;
};

}  // namespace quarnel::platform
