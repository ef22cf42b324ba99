#pragma once
// The crash channel of a runner's session: the shared memory the runner
// writes its crash record into, the event by which it says it crashed and the
// event by which it is told its record was read. Owned by the runner's
// process object (runner_process.cpp), the only caller. Every object is new
// (one that exists already fails the creation, so no other process can have
// prepared it); for a contained runner the names lie in the AppContainer's
// own object folder and the objects grant access to it. The record reads as
// zeros until the runner writes it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/runner_objects.h"
#include "core/platform/runner_session_records.h"

namespace quarnel::platform {

class CrashChannel {
public:
    CrashChannel() = default;
    CrashChannel(const CrashChannel&) = delete;
    CrashChannel& operator=(const CrashChannel&) = delete;
    ~CrashChannel() { close(); }

    // The size of the record, known before the channel exists.
    void set_record_size(std::uint64_t bytes) { record_size_ = bytes; }
    // `contained`: the runner runs in the AppContainer of the options.
    bool create(const RunnerLaunchOptions& options, bool contained, std::string& error);

    // The crash event, while it has not been reported; null otherwise.
    HANDLE pending_signal() const { return !reported_ && valid(crash_event_) ? crash_event_ : nullptr; }
    void mark_reported() { reported_ = true; }
    // A copy of the record (zeros where nothing was written).
    std::vector<std::uint8_t> record() const;
    void acknowledge() {
        if (valid(crash_ack_)) SetEvent(crash_ack_);
    }
    void close();

private:
    HANDLE mapping_ = nullptr;
    HANDLE crash_event_ = nullptr;
    HANDLE crash_ack_ = nullptr;
    void* view_ = nullptr;
    std::uint64_t record_size_ = 0;
    std::wstring container_path_;
    bool reported_ = false;
};

}  // namespace quarnel::platform
