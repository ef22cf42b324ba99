// The runner's process object: one contained child with every operating-
// system object of its session, each held by the unit that owns it (the pipe,
// the crash channel, the Job; the start of the process itself). This unit
// puts them in the order the launch needs (pipe and, for an uncontained
// runner, crash channel first, then the Job, the connect, the suspended
// process, its assignment, the container check, the contained crash channel,
// and only then the first instruction), turns their signals into one stream
// of events, writes dumps of the process and ends them all in one place.
// Its callers (the runner's sessions and the outside tools run contained)
// see only RunnerProcess and start_runner_process.
#include "core/platform/runner_process.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/platform/crash_channel.h"
#include "core/platform/files.h"
#include "core/platform/platform_texts.h"
#include "core/platform/runner_job.h"
#include "core/platform/runner_launch.h"
#include "core/platform/runner_objects.h"
#include "core/platform/runner_pipe.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kAdminUnread = "実行役のトークンを読めないので、外れたかを確かめられない";
constexpr const char* kAdminStillEnabled = "外したトークンを渡したが、実行役のトークンでは有効のまま";
constexpr const char* kAdminEnabledUnrestricted = "実行役のトークンで有効のまま（監督役が管理者の権限で動いていない）";
constexpr const char* kAdminNothingToDrop = "監督役が管理者の権限で動いていないので、外すものがない";
constexpr const char* kAssignFailed = "実行役を Job Object に入れられない";
constexpr const char* kNotContained = "実行役が AppContainer の中に入っていない（OS で確かめた）";
constexpr const char* kResumeFailed = "実行役を動かせない";
constexpr const char* kWaitFailed = "待ち受けに失敗した";
constexpr const char* kDumpFileFailed = "ダンプのファイルを作れない";
constexpr const char* kDumpFailed = "ダンプを書けない";

constexpr DWORD kDumpType = 0x1060;
constexpr DWORD kExitDrainMs = 500;
constexpr int kDumpAttempts = 3;
constexpr DWORD kDumpRetryPauseMs = 250;
constexpr DWORD kSliceMs = 50;

class Win32RunnerProcess final : public RunnerProcess {
public:
    Win32RunnerProcess() = default;
    ~Win32RunnerProcess() override { close(); }

    bool launch(const RunnerLaunchOptions& options, std::string& error);

    std::uint32_t process_id() const override { return process_id_; }
    std::uint64_t creation_time() const override { return creation_time_; }
    RunnerEvent wait_event(std::uint32_t timeout_ms) override;
    bool send(std::string_view bytes, std::string& error) override { return pipe_.send(bytes, error, end_notes_); }
    std::vector<std::uint8_t> crash_record() const override { return crash_.record(); }
    bool write_dump(std::string_view path, std::uint32_t thread_id, std::uint64_t exception_pointers,
                    std::string& error) override;
    void acknowledge_crash() override { crash_.acknowledge(); }
    void terminate(std::uint32_t exit_code) override { job_.end(exit_code, end_notes_); }
    std::vector<std::string> close() override;
    bool wait_until_empty(std::uint32_t timeout_ms) override;
    JobCounters job_counters() const override { return job_.counters(); }
    JobSnapshot job_snapshot() const override { return job_.snapshot(process_id_); }
    std::vector<std::uint32_t> job_process_ids() const override { return job_.process_ids(); }
    RunnerIsolation isolation() const override { return isolation_; }

private:
    bool launch_contained_process(const RunnerLaunchOptions& options, std::string& error);
    RunnerEvent pop() {
        RunnerEvent event = std::move(queue_.front());
        queue_.pop_front();
        return event;
    }
    void handle_exit();

    RunnerPipe pipe_;
    CrashChannel crash_;
    RunnerJob job_;
    HANDLE process_ = nullptr;
    bool contained_ = false;
    RunnerIsolation isolation_;
    std::uint32_t process_id_ = 0;
    std::uint64_t creation_time_ = 0;
    bool exit_reported_ = false;
    std::deque<RunnerEvent> queue_;
    bool closed_ = false;
    std::vector<std::string> end_notes_;
};

std::vector<std::string> Win32RunnerProcess::close() {
    if (closed_) return {};
    closed_ = true;
    job_.end(1, end_notes_);
    // Whatever is asked after this finds nothing to wait for.
    pipe_.stop();
    crash_.mark_reported();
    exit_reported_ = true;
    job_.stop_listener(end_notes_);
    crash_.close();
    pipe_.close(end_notes_);
    close_handle(process_);
    job_.close();
    return std::move(end_notes_);
}

bool Win32RunnerProcess::launch(const RunnerLaunchOptions& options, std::string& error) {
    crash_.set_record_size(options.crash_record_size);
    contained_ = !options.app_container_sid.empty();
    if (!pipe_.create(options, error)) return false;
    if (!contained_ && !crash_.create(options, false, error)) return false;
    if (!job_.create(options, error)) return false;
    if (!pipe_.start_connect(error)) return false;
    return launch_contained_process(options, error);
}

bool Win32RunnerProcess::launch_contained_process(const RunnerLaunchOptions& options, std::string& error) {
    SuspendedRunner started;
    if (!create_suspended_process(options, contained_, job_.handle(), started, error)) return false;
    process_ = started.process;
    process_id_ = started.id;
    creation_time_ = started.creation_time;
    pipe_.expect_client(process_id_);

    if (const DWORD code = job_.holds(process_) ? ERROR_SUCCESS : job_.assign(process_); code != ERROR_SUCCESS) {
        settle_process(process_, kSettleMs);
        TerminateProcess(process_, 1);
        CloseHandle(started.thread);
        error = with_os(kAssignFailed, code);
        return false;
    }
    bool admin_groups_read = false;
    read_token_facts(process_, isolation_, admin_groups_read);
    const AdminClaim claim = admin_claim(started.restricted_token_given, admin_groups_read, isolation_.admin_enabled);
    isolation_.admin_dropped = claim.dropped;
    isolation_.admin_reason = claim.reason;
    if (contained_) {
        if (!(isolation_.checked && isolation_.app_container)) {
            job_.end(1, end_notes_);
            CloseHandle(started.thread);
            error = kNotContained;
            return false;
        }
        if (!crash_.create(options, true, error)) {
            job_.end(1, end_notes_);
            CloseHandle(started.thread);
            return false;
        }
    }
    if (ResumeThread(started.thread) == 0xFFFFFFFFu) {
        const DWORD code = GetLastError();
        job_.end(1, end_notes_);
        CloseHandle(started.thread);
        error = with_os(kResumeFailed, code);
        return false;
    }
    CloseHandle(started.thread);
    return true;
}

void Win32RunnerProcess::handle_exit() {
    exit_reported_ = true;
    pipe_.read_remaining(kExitDrainMs, kSliceMs, queue_);
    RunnerEvent event;
    event.kind = RunnerEventKind::exited;
    event.process_id = process_id_;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) code = 0;
    event.exit_code = code;
    queue_.push_back(std::move(event));
}

RunnerEvent Win32RunnerProcess::wait_event(std::uint32_t timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        if (!queue_.empty()) return pop();
        job_.drain(process_id_, queue_);
        pipe_.read_when_due(queue_);
        if (!queue_.empty()) return pop();

        enum Role { notification, read, crash, exit_role };
        HANDLE handles[4];
        Role roles[4];
        DWORD count = 0;
        if (HANDLE h = job_.notification_signal()) {
            handles[count] = h;
            roles[count++] = notification;
        }
        if (HANDLE h = pipe_.pending_signal()) {
            handles[count] = h;
            roles[count++] = read;
        }
        if (HANDLE h = crash_.pending_signal()) {
            handles[count] = h;
            roles[count++] = crash;
        }
        if (!exit_reported_ && valid(process_)) {
            handles[count] = process_;
            roles[count++] = exit_role;
        }
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG remaining = deadline > now ? deadline - now : 0;
        const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(remaining, kSliceMs));
        if (count == 0) {
            if (remaining == 0) return RunnerEvent{};
            Sleep(slice);
            continue;
        }
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, slice);
        if (result == WAIT_TIMEOUT) {
            if (remaining > 0 && GetTickCount64() < deadline) continue;
            job_.drain(process_id_, queue_);
            if (!queue_.empty()) continue;
            return RunnerEvent{};
        }
        if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
            switch (roles[result - WAIT_OBJECT_0]) {
            case read:
                pipe_.complete(queue_);
                break;
            case crash: {
                crash_.mark_reported();
                RunnerEvent event;
                event.kind = RunnerEventKind::crashed;
                event.process_id = process_id_;
                queue_.push_back(std::move(event));
                break;
            }
            case exit_role:
                handle_exit();
                break;
            case notification:
                break;
            }
            continue;
        }
        RunnerEvent event;
        event.kind = RunnerEventKind::host_error;
        event.text = with_os(kWaitFailed, GetLastError());
        queue_.push_back(std::move(event));
    }
}

bool Win32RunnerProcess::write_dump(std::string_view path, std::uint32_t thread_id,
                                    std::uint64_t exception_pointers, std::string& error) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    HANDLE file = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = with_os(kDumpFileFailed, GetLastError());
        return false;
    }
    const auto type = static_cast<MINIDUMP_TYPE>(kDumpType);
    BOOL written = FALSE;
    DWORD code = 0;
    const auto restart_file = [&] {
        LARGE_INTEGER zero{};
        SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    };
    // Without a symbol session of its own, the dump writer opens one that
    // reads the symbols of every module of the process (Wine's reads the
    // debug information of the runner and the plug-in: seconds on every
    // crash, with the runner waiting) though a dump holds none of them: the
    // session is opened here without reading any module, and closed after.
    // The symbol functions serve one caller at a time.
    static std::mutex symbol_session;
    std::lock_guard<std::mutex> hold(symbol_session);
    const bool symbols = SymInitializeW(process_, nullptr, FALSE) != FALSE;
    // The runner waits in its crash filter while the dump is written, so a
    // refusal (a busy Wine answers "access denied" now and then while it
    // walks the threads) is tried again as long as the runner is still there.
    for (int attempt = 0; attempt < kDumpAttempts && !written; ++attempt) {
        if (attempt > 0) {
            if (WaitForSingleObject(process_, kDumpRetryPauseMs) != WAIT_TIMEOUT) break;
            restart_file();
        }
        if (thread_id != 0 && exception_pointers != 0) {
            MINIDUMP_EXCEPTION_INFORMATION info{};
            info.ThreadId = thread_id;
            info.ExceptionPointers = reinterpret_cast<PEXCEPTION_POINTERS>(exception_pointers);
            info.ClientPointers = TRUE;
            written = MiniDumpWriteDump(process_, process_id_, file, type, &info, nullptr, nullptr);
        }
        if (!written) {
            restart_file();
            written = MiniDumpWriteDump(process_, process_id_, file, type, nullptr, nullptr, nullptr);
            if (!written) code = GetLastError();
        }
    }
    if (symbols) SymCleanup(process_);
    if (!written) {
        CloseHandle(file);
        DeleteFileW(p.c_str());
        error = with_os(kDumpFailed, code);
        return false;
    }
    CloseHandle(file);
    return true;
}

bool Win32RunnerProcess::wait_until_empty(std::uint32_t timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    if (!job_.wait_until_empty(deadline)) return false;
    if (valid(process_)) {
        const ULONGLONG now = GetTickCount64();
        const DWORD rest = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(process_, rest) != WAIT_OBJECT_0) return false;
    }
    return true;
}

}  // namespace

AdminClaim admin_claim(bool restricted_token_given, bool groups_read, bool admin_enabled) {
    if (!groups_read) return {false, kAdminUnread};
    if (admin_enabled) return {false, restricted_token_given ? kAdminStillEnabled : kAdminEnabledUnrestricted};
    if (!restricted_token_given) return {false, kAdminNothingToDrop};
    return {true, ""};
}

std::unique_ptr<RunnerProcess> start_runner_process(const RunnerLaunchOptions& options, std::string& error) {
    auto process = std::make_unique<Win32RunnerProcess>();
    if (!process->launch(options, error)) return nullptr;
    return process;
}

MemoryStatus read_memory_status() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    MemoryStatus out;
    if (!GlobalMemoryStatusEx(&status)) return out;
    out.ok = true;
    out.total_bytes = status.ullTotalPhys;
    out.available_bytes = status.ullAvailPhys;
    return out;
}

std::uint64_t tick_count_ms() { return GetTickCount64(); }

std::wstring build_environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
    return environment_block(overrides);
}

void wait_until_started(void* process, std::uint32_t timeout_ms) {
    settle_process(static_cast<HANDLE>(process), timeout_ms);
}

}  // namespace quarnel::platform
