#include "core/platform/runner_pipe.h"

#include <algorithm>

#include "core/platform/runner_objects.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kPipeDescriptorFailed = "パイプの権限の設定を作れない";
constexpr const char* kPipeFailed = "パイプを作れない";
constexpr const char* kConnectFailed = "パイプの接続を待てない";
constexpr const char* kForeignClient = "パイプにつないできた相手が、起動した実行役ではない";
constexpr const char* kNotConnected = "パイプがつながっていない";
constexpr const char* kSendFailed = "実行役に送れない";
constexpr const char* kSendStalled = "実行役が読まないので、送るのをやめた";
constexpr const char* kSendZero = "実行役に送れない（0 バイト）";
// What the end could not close in time: left to the system, never waited for.
constexpr const char* kPipeReadLeft =
    "実行役のパイプの読み取りが、取り消したあと決めた時間のうちに終わらなかった（待たずに、そのままにした）";
constexpr const char* kPipeWriteLeft =
    "実行役のパイプへの書き込みが、取り消したあと決めた時間のうちに終わらなかった（待たずに、そのままにした）";

constexpr DWORD kPipeOpenMode = 0x40080003;  // duplex, first instance, overlapped
constexpr DWORD kPipeMode = 8;               // byte stream, reject remote clients
constexpr DWORD kPipeBuffer = 65536;
constexpr std::size_t kSendChunk = 65536;
constexpr DWORD kSendTimeoutMs = 5000;
// The bound of a cancelled operation's end.
constexpr DWORD kCancelledIoMs = 2000;

// Waits at most `timeout_ms` for a cancelled operation to finish; true when
// it did (its record may then be freed).
bool finish_cancelled(HANDLE file, PipeOperation& op, DWORD timeout_ms) {
    if (WaitForSingleObject(op.overlapped.hEvent, timeout_ms) != WAIT_OBJECT_0) return false;
    DWORD ignored = 0;
    GetOverlappedResult(file, &op.overlapped, &ignored, FALSE);
    return true;
}

void queue_kind(std::deque<RunnerEvent>& events, RunnerEventKind kind) {
    RunnerEvent event;
    event.kind = kind;
    events.push_back(std::move(event));
}

}  // namespace

RunnerPipe::RunnerPipe() { read_->buffer.resize(kPipeBuffer); }

bool RunnerPipe::create(const RunnerLaunchOptions& options, std::string& error) {
    std::wstring name;
    try {
        name = to_wide(options.pipe_name);
    } catch (...) {
        name.clear();
    }
    PSECURITY_DESCRIPTOR descriptor = runner_security_descriptor(options.app_container_sid);
    if (descriptor == nullptr) {
        error = with_os(kPipeDescriptorFailed, GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    HANDLE pipe = CreateNamedPipeW(name.c_str(), kPipeOpenMode, kPipeMode, 1, kPipeBuffer, kPipeBuffer,
                                   0, &attributes);
    const DWORD code = GetLastError();
    LocalFree(descriptor);
    SetLastError(code);
    if (pipe == INVALID_HANDLE_VALUE) {
        error = with_os(kPipeFailed, code);
        return false;
    }
    pipe_ = pipe;
    read_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (read_event_ == nullptr || write_event_ == nullptr) {
        error = with_os(kEventFailed, GetLastError());
        return false;
    }
    return true;
}

bool RunnerPipe::start_connect(std::string& error) {
    ResetEvent(read_event_);
    read_->overlapped = OVERLAPPED{};
    read_->overlapped.hEvent = read_event_;
    if (ConnectNamedPipe(pipe_, &read_->overlapped)) {
        SetEvent(read_event_);
    } else {
        const DWORD code = GetLastError();
        if (code == ERROR_PIPE_CONNECTED) {
            SetEvent(read_event_);
        } else if (code != ERROR_IO_PENDING) {
            error = with_os(kConnectFailed, code);
            return false;
        }
    }
    pending_ = true;
    return true;
}

bool RunnerPipe::client_is_runner(std::uint32_t& client) const {
    ULONG id = 0;
    if (!GetNamedPipeClientProcessId(pipe_, &id)) id = 0;
    client = id;
    return id != 0 && id == runner_id_;
}

void RunnerPipe::refuse_client(std::uint32_t client, std::deque<RunnerEvent>& events) {
    DisconnectNamedPipe(pipe_);
    RunnerEvent event;
    event.kind = RunnerEventKind::host_error;
    event.text = kForeignClient;
    event.process_id = client;
    events.push_back(std::move(event));
    end(events);
}

void RunnerPipe::end(std::deque<RunnerEvent>& events) {
    if (closed_) return;
    closed_ = true;
    read_again_ = false;
    pending_ = false;
    queue_kind(events, RunnerEventKind::pipe_closed);
}

void RunnerPipe::deliver(DWORD count, std::deque<RunnerEvent>& events) {
    if (!client_verified_) {
        std::uint32_t client = 0;
        if (!client_is_runner(client)) {
            refuse_client(client, events);
            return;
        }
        client_verified_ = true;
    }
    RunnerEvent event;
    event.kind = RunnerEventKind::data;
    event.text.assign(read_->buffer.data(), count);
    events.push_back(std::move(event));
    read_again_ = true;
}

void RunnerPipe::complete(std::deque<RunnerEvent>& events) {
    pending_ = false;
    DWORD count = 0;
    const BOOL ok = GetOverlappedResult(pipe_, &read_->overlapped, &count, FALSE);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (connected_) {
        if (ok && count > 0)
            deliver(count, events);
        else
            end(events);
        return;
    }
    if (!ok && code != ERROR_PIPE_CONNECTED) {
        end(events);
        return;
    }
    std::uint32_t client = 0;
    if (client_is_runner(client)) {
        client_verified_ = true;
    } else if (client != 0) {
        refuse_client(client, events);
        return;
    }
    // An id of 0 is what Wine reports before the first bytes: checked then.
    connected_ = true;
    read_again_ = true;
}

void RunnerPipe::issue_read(std::deque<RunnerEvent>& events) {
    read_again_ = false;
    if (closed_) return;
    read_->overlapped = OVERLAPPED{};
    read_->overlapped.hEvent = read_event_;
    ResetEvent(read_event_);
    DWORD count = 0;
    if (ReadFile(pipe_, read_->buffer.data(), kPipeBuffer, &count, &read_->overlapped)) {
        if (count > 0)
            deliver(count, events);
        else
            end(events);
        return;
    }
    if (GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
        return;
    }
    end(events);
}

void RunnerPipe::read_remaining(DWORD limit_ms, DWORD slice_ms, std::deque<RunnerEvent>& events) {
    const ULONGLONG until = GetTickCount64() + limit_ms;
    while (!closed_ && connected_ && GetTickCount64() < until) {
        if (read_again_) {
            issue_read(events);
        } else if (pending_) {
            if (WaitForSingleObject(read_event_, slice_ms) == WAIT_OBJECT_0) complete(events);
        } else {
            break;
        }
    }
}

bool RunnerPipe::send(std::string_view bytes, std::string& error, std::vector<std::string>& notes) {
    if (closed_ || !connected_ || write_abandoned_) {
        error = kNotConnected;
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min(kSendChunk, bytes.size() - done));
        ResetEvent(write_event_);
        // Its own record and copy: a write that is cancelled and does not
        // finish in time leaves both to the system.
        auto write = std::make_unique<PipeOperation>();
        write->buffer.assign(bytes.data() + done, bytes.data() + done + chunk);
        write->overlapped.hEvent = write_event_;
        DWORD written = 0;
        if (!WriteFile(pipe_, write->buffer.data(), chunk, &written, &write->overlapped)) {
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING) {
                error = with_os(kSendFailed, code);
                return false;
            }
            if (WaitForSingleObject(write_event_, kSendTimeoutMs) != WAIT_OBJECT_0) {
                CancelIoEx(pipe_, &write->overlapped);
                if (!finish_cancelled(pipe_, *write, kCancelledIoMs)) {
                    static_cast<void>(write.release());
                    write_abandoned_ = true;
                    notes.push_back(kPipeWriteLeft);
                }
                error = kSendStalled;
                return false;
            }
        }
        if (!GetOverlappedResult(pipe_, &write->overlapped, &written, FALSE)) {
            error = with_os(kSendFailed, GetLastError());
            return false;
        }
        if (written == 0) {
            error = kSendZero;
            return false;
        }
        done += written;
    }
    return true;
}

void RunnerPipe::close(std::vector<std::string>& notes) {
    if (valid(pipe_)) {
        CancelIoEx(pipe_, nullptr);
        // The cancelled operation must finish before its record goes away;
        // when it does not in time, the record and its event stay.
        if (pending_ && !finish_cancelled(pipe_, *read_, kCancelledIoMs)) {
            static_cast<void>(read_.release());
            read_event_ = nullptr;
            notes.push_back(kPipeReadLeft);
        }
        close_handle(pipe_);
    }
    close_handle(read_event_);
    if (!write_abandoned_) close_handle(write_event_);
}

}  // namespace quarnel::platform
