#include "runner/supervisor_link.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/platform/text.h"
#include "runner/runner_messages.h"

namespace quarnel::runner {
namespace {

constexpr DWORD kReadBytes = 16384;
constexpr std::size_t kWritePiece = 65536;
constexpr std::uint64_t kHeartbeatMs = core::protocol::kHeartbeatIntervalMs;

// A long record takes seconds to arrive through a pipe on a busy PC; the
// tests of that moment slow every piece written down by this switch instead
// of needing a PC that busy.
constexpr wchar_t kWritePauseSwitch[] = L"QUARNEL_TEST_WRITE_PAUSE_MS";
constexpr unsigned long kWritePauseMaxMs = 1000;

unsigned long write_pause_ms() {
    wchar_t text[16] = {};
    const DWORD n = GetEnvironmentVariableW(kWritePauseSwitch, text, 16);
    if (n == 0 || n >= 16) return 0;
    unsigned long ms = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return 0;
        ms = std::min<unsigned long>(kWritePauseMaxMs, ms * 10 + static_cast<unsigned long>(text[i] - L'0'));
    }
    return ms;
}

}  // namespace

SupervisorLink::SupervisorLink() = default;

SupervisorLink::~SupervisorLink() {
    stop_.store(true);
    if (wake_event_) SetEvent(wake_event_);
    if (thread_) {
        WaitForSingleObject(thread_, 2000);
        CloseHandle(thread_);
    }
    for (void* h : {read_event_, write_event_, wake_event_, command_event_, flushed_event_, reply_event_})
        if (h) CloseHandle(h);
    if (pipe_ && pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
}

bool SupervisorLink::connect(const core::protocol::ChannelNames& names, std::string& error) {
    // Overlapped, with the identification-level quality of service: the
    // supervisor may identify the runner but never act in its name.
    HANDLE pipe = CreateFileW(platform::to_wide(names.pipe).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0x40110000, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        error = "監視役のパイプにつなげない（番号 " + std::to_string(GetLastError()) + "）";
        return false;
    }
    pipe_ = pipe;
    write_pause_ms_ = write_pause_ms();
    read_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    command_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    flushed_event_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    reply_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!read_event_ || !write_event_ || !wake_event_ || !command_event_ || !flushed_event_ || !reply_event_) {
        error = "イベントを作れない";
        return false;
    }
    return true;
}

bool SupervisorLink::start_io_thread(CallRecord& main_record) {
    main_record_ = &main_record;
    thread_ = CreateThread(nullptr, 0, &SupervisorLink::thread_main, this, 0, nullptr);
    return thread_ != nullptr;
}

unsigned long __stdcall SupervisorLink::thread_main(void* self) {
    static_cast<SupervisorLink*>(self)->io_loop();
    return 0;
}

void SupervisorLink::send(std::string line) {
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        send_queue_.push_back(std::move(line));
        ResetEvent(flushed_event_);
    }
    SetEvent(wake_event_);
}

void SupervisorLink::terminate_on_pipe_loss() {
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(INFINITE);
}

bool SupervisorLink::write_line(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const DWORD piece = static_cast<DWORD>(std::min(kWritePiece, line.size() - done));
        OVERLAPPED ov{};
        ResetEvent(write_event_);
        ov.hEvent = write_event_;
        DWORD written = 0;
        if (!WriteFile(pipe_, line.data() + done, piece, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
            return false;
        if (!GetOverlappedResult(pipe_, &ov, &written, TRUE) || written == 0) return false;
        done += written;
        if (write_pause_ms_ != 0) Sleep(write_pause_ms_);
    }
    return true;
}

void SupervisorLink::flush_sends() {
    for (;;) {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(send_mutex_);
            if (send_queue_.empty()) {
                SetEvent(flushed_event_);
                return;
            }
            line = std::move(send_queue_.front());
            send_queue_.pop_front();
        }
        if (!write_line(line)) terminate_on_pipe_loss();
        // A long run of queued lines (a scan record of many parameters) can
        // take seconds to write on a busy PC: heartbeats go out between them.
        heartbeat_if_due();
    }
}

void SupervisorLink::heartbeat_if_due() {
    const std::uint64_t now = GetTickCount64();
    if (now < next_heartbeat_) return;
    send_heartbeat(now);
    next_heartbeat_ = now + kHeartbeatMs;
}

void SupervisorLink::send_heartbeat(std::uint64_t now) {
    ++heartbeat_seq_;
    const CallSnapshot main = snapshot(*main_record_);
    std::optional<std::string> call;
    std::uint64_t call_ms = 0;
    std::uint64_t started = 0;
    if (main.valid && main.active) {
        call = main.name;
        started = main.started_ms;
        call_ms = now > main.started_ms ? now - main.started_ms : 0;
    }
    if (CallRecord* audio_record = audio_record_.load()) {
        const CallSnapshot audio = snapshot(*audio_record);
        if (audio.valid && audio.active && (!call || audio.started_ms < started)) {
            call = audio.name;
            call_ms = now > audio.started_ms ? now - audio.started_ms : 0;
        }
    }
    std::optional<std::string_view> name;
    if (call) name = *call;
    if (!write_line(heartbeat_message(heartbeat_seq_, main.current_unit, name, call_ms))) terminate_on_pipe_loss();
}

void SupervisorLink::io_loop() {
    std::vector<char> buffer(kReadBytes);
    OVERLAPPED ov{};
    bool pending = false;
    next_heartbeat_ = GetTickCount64();
    while (!stop_.load()) {
        if (!pending) {
            ResetEvent(read_event_);
            ov = OVERLAPPED{};
            ov.hEvent = read_event_;
            DWORD got = 0;
            if (ReadFile(pipe_, buffer.data(), kReadBytes, &got, &ov)) {
                // Completed at once; the count is fetched from the overlapped result.
                if (!GetOverlappedResult(pipe_, &ov, &got, FALSE) || got == 0) terminate_on_pipe_loss();
                on_bytes(buffer.data(), got);
                continue;
            }
            if (GetLastError() != ERROR_IO_PENDING) terminate_on_pipe_loss();
            pending = true;
        }
        flush_sends();
        const std::uint64_t now = GetTickCount64();
        if (now < next_heartbeat_) {
            HANDLE waits[2] = {read_event_, wake_event_};
            const DWORD r = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(next_heartbeat_ - now));
            if (r == WAIT_OBJECT_0) {
                DWORD got = 0;
                if (!GetOverlappedResult(pipe_, &ov, &got, FALSE) || got == 0) terminate_on_pipe_loss();
                pending = false;
                on_bytes(buffer.data(), got);
            }
            continue;
        }
        heartbeat_if_due();
    }
    CancelIoEx(pipe_, nullptr);
}

void SupervisorLink::update_reply_event_locked() {
    if (checkpoint_replies_.empty() && capture_replies_.empty()) ResetEvent(reply_event_);
}

void SupervisorLink::on_bytes(const char* bytes, std::size_t n) {
    std::vector<std::string> lines;
    if (!assembler_.feed(std::string_view(bytes, n), lines)) terminate_on_pipe_loss();
    for (const std::string& line : lines) {
        SupervisorMessage message;
        core::protocol::ProtocolError error;
        if (!read_supervisor_message(line, message, error)) {
            send(error_message("bad_command", "読めない指示が届いた: " + error.message));
            continue;
        }
        using Kind = SupervisorMessage::Kind;
        if (message.kind == Kind::checkpoint_done || message.kind == Kind::capture_done) {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            // A full list drops its oldest unclaimed reply, so the newest
            // reply (the one a test may be waiting for) is always kept.
            if (message.kind == Kind::checkpoint_done) {
                if (checkpoint_replies_.size() >= kMaxReplies) {
                    checkpoint_replies_.pop_front();
                    dropped_replies_.fetch_add(1);
                }
                checkpoint_replies_.push_back(message.name);
            } else {
                if (capture_replies_.size() >= kMaxReplies) {
                    capture_replies_.pop_front();
                    dropped_replies_.fetch_add(1);
                }
                capture_replies_.push_back(std::move(message));
            }
            SetEvent(reply_event_);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            commands_.push_back(std::move(message));
        }
        SetEvent(command_event_);
    }
}

std::optional<SupervisorMessage> SupervisorLink::next_command(std::uint32_t ms) {
    const std::uint64_t start = GetTickCount64();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            if (!commands_.empty()) {
                SupervisorMessage m = std::move(commands_.front());
                commands_.pop_front();
                return m;
            }
        }
        const std::uint64_t elapsed = GetTickCount64() - start;
        if (elapsed >= ms) return std::nullopt;
        WaitForSingleObject(command_event_, static_cast<DWORD>(ms - elapsed));
    }
}

bool SupervisorLink::take_checkpoint_done(std::string_view name) {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    bool found = false;
    for (auto it = checkpoint_replies_.begin(); it != checkpoint_replies_.end(); ++it)
        if (*it == name) {
            checkpoint_replies_.erase(it);
            found = true;
            break;
        }
    update_reply_event_locked();
    return found;
}

std::optional<SupervisorMessage> SupervisorLink::take_capture_done(std::string_view file) {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    std::optional<SupervisorMessage> out;
    for (auto it = capture_replies_.begin(); it != capture_replies_.end(); ++it)
        if (it->file == file) {
            out = *it;
            capture_replies_.erase(it);
            break;
        }
    update_reply_event_locked();
    return out;
}

void SupervisorLink::wait_flushed(std::uint32_t ms) { WaitForSingleObject(flushed_event_, ms); }

}  // namespace quarnel::runner
