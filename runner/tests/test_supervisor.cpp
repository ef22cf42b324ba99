#include "runner/tests/test_supervisor.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "core/platform/runner_process.h"
#include "core/platform/text.h"
#include "core/protocol/identifiers.h"

namespace quarnel::runner::testing {

using platform::to_wide;

std::string runner_exe() { return std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-runner-x64.exe"; }
std::string plugin_bundle(const std::string& name) { return std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3"; }
std::string plugin_path(const std::string& name) {
    return plugin_bundle(name) + "\\Contents\\x86_64-win\\" + name + ".vst3";
}
std::string gain_plugin() { return plugin_path("QuarnelGain"); }
std::string json_quote(const std::string& text) {
    std::string out;
    json::append_string_literal(out, text);
    return out;
}

TestSupervisor::TestSupervisor() {
    std::random_device rd;
    std::mt19937_64 gen(rd() ^ static_cast<std::uint64_t>(GetTickCount64()) ^ GetCurrentProcessId());
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) session_.push_back(hex[gen() % 16]);
    sandbox = std::string(QUARNEL_TEST_TMP_DIR) + "\\runner-" + session_.substr(0, 8);
    CreateDirectoryW(to_wide(sandbox).c_str(), nullptr);
    for (const char* sub : {"evidence", "snapshot", "inputs"})
        CreateDirectoryW(to_wide(sandbox + "\\" + sub).c_str(), nullptr);
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TestSupervisor::~TestSupervisor() {
    if (process_) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            quarnel::platform::wait_until_started(process_, 10000);
            TerminateProcess(process_, 0x7E1A9D);
        }
        WaitForSingleObject(process_, 5000);
        CloseHandle(process_);
    }
    SetEvent(stop_event_);
    if (reader_.joinable()) reader_.join();
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (view_) UnmapViewOfFile(view_);
    for (HANDLE h : {mapping_, crash_event_, ack_event_, stop_event_})
        if (h) CloseHandle(h);
}

bool TestSupervisor::start(const std::vector<std::string>& extra, const std::string& session_override) {
    const core::protocol::ChannelNames names = core::protocol::runner_channel_names(session_);
    pipe_ = CreateNamedPipeW(to_wide(names.pipe).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                  to_wide(names.crash_mapping).c_str());
    if (!mapping_) return false;
    view_ = static_cast<std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
    crash_event_ = CreateEventW(nullptr, TRUE, FALSE, to_wide(names.crash_event).c_str());
    ack_event_ = CreateEventW(nullptr, TRUE, FALSE, to_wide(names.crash_ack).c_str());
    if (!view_ || !crash_event_ || !ack_event_) return false;
    std::string command = "\"" + runner_exe() + "\" --session=" + (session_override.empty() ? session_ : session_override);
    for (const std::string& a : extra) command += " \"" + a + "\"";
    std::wstring wide = to_wide(command);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, to_wide(sandbox).c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    reader_ = std::thread([this] { reader(); });
    return true;
}

void TestSupervisor::reader() {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool connected = ConnectNamedPipe(pipe_, &ov) != FALSE;
    if (!connected) {
        const DWORD e = GetLastError();
        if (e == ERROR_PIPE_CONNECTED) connected = true;
        else if (e == ERROR_IO_PENDING) {
            HANDLE waits[3] = {ov.hEvent, stop_event_, process_};
            const DWORD r = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
            DWORD n = 0;
            connected = r == WAIT_OBJECT_0 && GetOverlappedResult(pipe_, &ov, &n, FALSE);
            if (!connected) CancelIoEx(pipe_, &ov);
        }
    }
    std::string pending;
    char buffer[16384];
    while (connected) {
        ResetEvent(ov.hEvent);
        DWORD n = 0;
        BOOL ok = ReadFile(pipe_, buffer, sizeof buffer, nullptr, &ov);
        if (!ok && GetLastError() != ERROR_IO_PENDING) break;
        HANDLE waits[2] = {ov.hEvent, stop_event_};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIoEx(pipe_, &ov);
            GetOverlappedResult(pipe_, &ov, &n, TRUE);
            break;
        }
        if (!GetOverlappedResult(pipe_, &ov, &n, FALSE) || n == 0) break;
        if (const std::uint32_t pause = read_pause_ms.load()) Sleep(pause);
        pending.append(buffer, n);
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (GetEnvironmentVariableA("QUARNEL_TEST_TRACE", nullptr, 0) > 0) std::fprintf(stderr, "<< %s\n", line.substr(0, 300).c_str());
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::move(line));
            cv_.notify_all();
        }
    }
    CloseHandle(ov.hEvent);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cv_.notify_all();
}

void TestSupervisor::send(const std::string& line) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string data = line;
    if (data.empty() || data.back() != '\n') data.push_back('\n');
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(65536, data.size() - done));
        if (!WriteFile(pipe_, data.data() + done, piece, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) break;
        if (!GetOverlappedResult(pipe_, &ov, &n, TRUE) || n == 0) break;
        done += n;
    }
    CloseHandle(ov.hEvent);
}

std::optional<std::string> TestSupervisor::next_line(std::uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !lines_.empty() || ended_; }))
        return std::nullopt;
    if (lines_.empty()) return std::nullopt;
    std::string l = std::move(lines_.front());
    lines_.pop_front();
    return l;
}

std::optional<json::Json> TestSupervisor::next_message(std::uint32_t timeout_ms) {
    const std::uint64_t end = GetTickCount64() + timeout_ms;
    for (;;) {
        const std::uint64_t now = GetTickCount64();
        if (now >= end) return std::nullopt;
        auto line = next_line(static_cast<std::uint32_t>(end - now));
        if (!line) return std::nullopt;
        auto v = json::parse(*line);
        if (!v) return json::Json(*line);
        if ((*v)["type"] == "heartbeat") {
            std::lock_guard<std::mutex> lock(mutex_);
            heartbeats_.push_back(*v);
            continue;
        }
        return v;
    }
}

std::optional<json::Json> TestSupervisor::until_result(std::uint32_t timeout_ms, std::vector<json::Json>* seen) {
    const std::uint64_t end = GetTickCount64() + timeout_ms;
    for (;;) {
        const std::uint64_t now = GetTickCount64();
        if (now >= end) return std::nullopt;
        auto m = next_message(static_cast<std::uint32_t>(end - now));
        if (!m) return std::nullopt;
        if (m->is_object() && (*m)["type"] == "result") return m;
        if (seen) seen->push_back(*m);
    }
}

std::vector<json::Json> TestSupervisor::heartbeats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heartbeats_;
}

std::optional<DWORD> TestSupervisor::wait_exit(std::uint32_t timeout_ms) {
    if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

bool TestSupervisor::wait_crash(std::uint32_t timeout_ms) { return WaitForSingleObject(crash_event_, timeout_ms) == WAIT_OBJECT_0; }
void TestSupervisor::acknowledge_crash() { SetEvent(ack_event_); }
void TestSupervisor::close_pipe() {
    SetEvent(stop_event_);
    if (reader_.joinable()) reader_.join();
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
}

}  // namespace quarnel::runner::testing
