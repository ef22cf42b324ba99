#pragma once
// A small supervisor for the runner's own end-to-end tests: it creates the
// session's pipe, crash mapping and events under the protocol's channel
// names, starts the real runner program and talks to it line by line.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.h"

namespace quarnel::runner::testing {

class TestSupervisor {
public:
    TestSupervisor();
    ~TestSupervisor();
    // Starts the runner with --session= and the extra arguments.
    bool start(const std::vector<std::string>& extra = {}, const std::string& session_override = {});
    void send(const std::string& line);
    // The next line, or nothing after the time-out or when the pipe ended.
    std::optional<std::string> next_line(std::uint32_t timeout_ms);
    // The next line that is not a heartbeat (heartbeats are kept apart).
    std::optional<json::Json> next_message(std::uint32_t timeout_ms);
    // Reads messages until a "result" arrives; every message on the way is kept.
    std::optional<json::Json> until_result(std::uint32_t timeout_ms, std::vector<json::Json>* seen = nullptr);
    std::vector<json::Json> heartbeats();
    // Exit code, or nothing while the runner still runs after the time-out.
    std::optional<DWORD> wait_exit(std::uint32_t timeout_ms);
    bool wait_crash(std::uint32_t timeout_ms);
    void acknowledge_crash();
    const std::uint8_t* crash_view() const { return view_; }
    void close_pipe();
    std::string sandbox;
    // A pause after every piece read, for a supervisor slow to read (a busy
    // PC): the runner's writes then wait on the pipe.
    std::atomic<std::uint32_t> read_pause_ms{0};

private:
    void reader();
    std::string session_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    std::uint8_t* view_ = nullptr;
    HANDLE crash_event_ = nullptr;
    HANDLE ack_event_ = nullptr;
    HANDLE process_ = nullptr;
    HANDLE stop_event_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
    std::vector<json::Json> heartbeats_;
    bool ended_ = false;
};

std::string runner_exe();
std::string gain_plugin();
std::string plugin_path(const std::string& name);
std::string plugin_bundle(const std::string& name);
std::string json_quote(const std::string& text);

}  // namespace quarnel::runner::testing
