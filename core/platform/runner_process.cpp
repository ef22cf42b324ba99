#include "core/platform/runner_process.h"

#include <windows.h>
#include <dbghelp.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <system_error>
#include <thread>

#include "core/platform/containment.h"
#include "core/platform/files.h"
#include "core/platform/platform_texts.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

// Launch.
constexpr const char* kPipeDescriptorFailed = "パイプの権限の設定を作れない";
constexpr const char* kPipeFailed = "パイプを作れない";
constexpr const char* kEventFailed = "イベントを作れない";
constexpr const char* kContainerPathFailed = "AppContainer の名前の場所が分からない";
constexpr const char* kCrashDescriptorFailed = "落ちたときの記録の権限の設定を作れない";
constexpr const char* kMappingFailed = "落ちたときの記録の場所を作れない";
constexpr const char* kViewFailed = "落ちたときの記録の場所を開けない";
constexpr const char* kCrashEventFailed = "落ちた知らせのイベントを作れない";
constexpr const char* kCrashAckFailed = "落ちた知らせへの返事のイベントを作れない";
constexpr const char* kJobFailed = "Job Object を作れない";
constexpr const char* kPortFailed = "Job の通知の受け口を作れない";
constexpr const char* kLimitsFailed = "Job Object に上限をかけられない";
constexpr const char* kPortAssociationFailed = "Job の通知を受けられない";
constexpr const char* kListenerFailed = "Job の通知を待つスレッドを作れない";
constexpr const char* kConnectFailed = "パイプの接続を待てない";
constexpr const char* kPathsFailed = "実行役のパスを変換できない";
constexpr const char* kOutputFailed = "出力のファイルを作れない";
constexpr const char* kSidFailed = "AppContainer の SID がおかしい";
constexpr const char* kAttributeListFailed = "起動の設定を作れない";
constexpr const char* kContainerAttributeFailed = "AppContainer の設定を作れない";
constexpr const char* kHandleAttributeFailed = "受け継がせるハンドルの設定を作れない";
constexpr const char* kRestrictedTokenFailed = "管理者のグループを外したトークンを作れない";
constexpr const char* kAdminUnread = "実行役のトークンを読めないので、外れたかを確かめられない";
constexpr const char* kAdminStillEnabled = "外したトークンを渡したが、実行役のトークンでは有効のまま";
constexpr const char* kAdminEnabledUnrestricted = "実行役のトークンで有効のまま（監督役が管理者の権限で動いていない）";
constexpr const char* kAdminNothingToDrop = "監督役が管理者の権限で動いていないので、外すものがない";
constexpr const char* kCreateProcessFailed = "実行役を起動できない";
constexpr const char* kAssignFailed = "実行役を Job Object に入れられない";
constexpr const char* kNotContained = "実行役が AppContainer の中に入っていない（OS で確かめた）";
constexpr const char* kResumeFailed = "実行役を動かせない";
// Operations.
constexpr const char* kWaitFailed = "待ち受けに失敗した";
constexpr const char* kForeignClient = "パイプにつないできた相手が、起動した実行役ではない";
constexpr const char* kNotConnected = "パイプがつながっていない";
constexpr const char* kSendFailed = "実行役に送れない";
constexpr const char* kSendStalled = "実行役が読まないので、送るのをやめた";
constexpr const char* kSendZero = "実行役に送れない（0 バイト）";
constexpr const char* kDumpFileFailed = "ダンプのファイルを作れない";
constexpr const char* kDumpFailed = "ダンプを書けない";
// What the end could not close in time: left to the system, never waited for.
constexpr const char* kListenerLeft =
    "Job の通知を待つスレッドが、決めた時間のうちに終わらなかった（待たずに、そのままにした）";
constexpr const char* kPipeReadLeft =
    "実行役のパイプの読み取りが、取り消したあと決めた時間のうちに終わらなかった（待たずに、そのままにした）";
constexpr const char* kPipeWriteLeft =
    "実行役のパイプへの書き込みが、取り消したあと決めた時間のうちに終わらなかった（待たずに、そのままにした）";
constexpr const char* kStillStarting =
    "起動の途中のプロセスが、決めた時間のうちに起動を終えなかった（そのまま Job を終わらせた）";

constexpr DWORD kPipeOpenMode = 0x40080003;  // duplex, first instance, overlapped
constexpr DWORD kPipeMode = 8;               // byte stream, reject remote clients
constexpr DWORD kPipeBuffer = 65536;
constexpr std::size_t kSendChunk = 65536;
constexpr DWORD kSendTimeoutMs = 5000;
constexpr DWORD kJobLimitFlags = 0x2608;
constexpr std::size_t kMaxNotifications = 4096;
constexpr std::size_t kMaxKeptProcesses = 256;
constexpr DWORD kCreationFlags = 0x440C;
constexpr DWORD kDumpType = 0x1060;
constexpr DWORD kExitDrainMs = 500;
constexpr DWORD kErrorInternal = 1359;
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryPauseMs = 250;
constexpr int kDumpAttempts = 3;
constexpr DWORD kDumpRetryPauseMs = 250;
constexpr DWORD kSliceMs = 50;
// Bounds of the end: the wait for processes still starting, the listener's
// end and a cancelled pipe operation's end.
constexpr DWORD kSettleMs = 10000;
constexpr DWORD kListenerEndMs = 2000;
constexpr DWORD kCancelledIoMs = 2000;

std::string with_os(const char* message, DWORD code) {
    return std::string(message) + ": " + os_error_text(code);
}

bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
void close_handle(HANDLE& h) {
    if (valid(h)) CloseHandle(h);
    h = nullptr;
}

using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using NtSuspendProcessFn = LONG(NTAPI*)(HANDLE);
using GetNamedObjectPathFn = BOOL(WINAPI*)(HANDLE, PSID, ULONG, PWSTR, PULONG);

NtQueryInformationProcessFn query_process_function() {
    static const auto fn = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<NtQueryInformationProcessFn>(
                                      GetProcAddress(ntdll, "NtQueryInformationProcess"));
    }();
    return fn;
}

NtSuspendProcessFn suspend_process_function() {
    static const auto fn = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<NtSuspendProcessFn>(GetProcAddress(ntdll, "NtSuspendProcess"));
    }();
    return fn;
}

GetNamedObjectPathFn named_object_path_function() {
    for (const wchar_t* name : {L"kernelbase.dll", L"kernel32.dll"}) {
        HMODULE module = GetModuleHandleW(name);
        if (module == nullptr) continue;
        if (auto fn = reinterpret_cast<GetNamedObjectPathFn>(
                GetProcAddress(module, "GetAppContainerNamedObjectPath")))
            return fn;
    }
    return nullptr;
}

// Granting all access to the current user only (and to the AppContainer when
// given, with a low label and no-write-up). Freed by the caller with LocalFree.
PSECURITY_DESCRIPTOR runner_security_descriptor(const std::string& app_container_sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    alignas(8) unsigned char buffer[256];
    DWORD length = 0;
    const BOOL got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
    CloseHandle(token);
    if (!got) return nullptr;
    wchar_t* user_sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user_sid))
        return nullptr;
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(user_sid) + L")";
    LocalFree(user_sid);
    if (!app_container_sid.empty()) {
        try {
            sddl += L"(A;;GA;;;" + to_wide(app_container_sid) + L")S:(ML;;NW;;;LW)";
        } catch (...) {
            return nullptr;
        }
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

std::wstring_view entry_key(std::wstring_view entry) {
    const std::size_t from = (!entry.empty() && entry[0] == L'=') ? 1 : 0;
    const std::size_t eq = entry.find(L'=', from);
    return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

int compare_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE);
}

// ProcessBasicInformation as ntdll fills it.
struct BasicProcessInformation {
    LONG exit_status;
    PVOID peb;
    ULONG_PTR affinity;
    LONG base_priority;
    ULONG_PTR process_id;
    ULONG_PTR parent_process_id;
};

struct Notification {
    std::uint32_t message;
    std::uint32_t value;
};

// What the Job's listener thread shares with the process object. It is owned
// by both, so a listener that does not end in time can be left running
// without touching freed memory.
struct ListenerShared {
    HANDLE port = nullptr;
    HANDLE notify_event = nullptr;
    HANDLE done_event = nullptr;
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<Notification> incoming;
    std::uint64_t dropped = 0;
    ~ListenerShared() {
        close_handle(port);
        close_handle(notify_event);
        close_handle(done_event);
    }
};

// An overlapped pipe operation with its buffer. When a cancelled operation
// does not finish in time, the system may still write into it, so it is then
// left allocated for good.
struct PipeOperation {
    OVERLAPPED overlapped{};
    std::vector<char> buffer;
};

// Waits at most `timeout_ms` for a cancelled operation to finish; true when
// it did (its record may then be freed).
bool finish_cancelled(HANDLE file, PipeOperation& op, DWORD timeout_ms) {
    if (WaitForSingleObject(op.overlapped.hEvent, timeout_ms) != WAIT_OBJECT_0) return false;
    DWORD ignored = 0;
    GetOverlappedResult(file, &op.overlapped, &ignored, FALSE);
    return true;
}

std::vector<std::uint32_t> process_ids_of_job(HANDLE job) {
    std::vector<std::uint32_t> ids;
    if (!valid(job)) return ids;
    constexpr std::size_t kRoom = 257;
    std::vector<ULONG_PTR> buffer(2 + kRoom);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                   static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return ids;
    const std::size_t n = std::min<std::size_t>({list->NumberOfProcessIdsInList, kRoom, 256});
    for (std::size_t i = 0; i < n; ++i) ids.push_back(static_cast<std::uint32_t>(list->ProcessIdList[i]));
    return ids;
}

// A process reads a PEB address of 0 until it has finished starting; on
// Windows that is never seen, under Wine it is until its first thread has
// reached the Wine server. `parent` is the id of the process that started it.
bool still_starting(HANDLE process, std::uint32_t* parent = nullptr) {
    const auto query = query_process_function();
    if (query == nullptr) return false;
    BasicProcessInformation basic{};
    if (query(process, 0, &basic, sizeof basic, nullptr) < 0) return false;
    if (parent != nullptr) *parent = static_cast<std::uint32_t>(basic.parent_process_id);
    return basic.peb == nullptr;
}

// Under Wine 8 a process ended while it is still starting crashes the Wine
// server, and every program of the prefix then blocks in its next system
// call or ends with exit code 0. So before a Job is ended, the processes in
// it that have started are suspended (which stops one that keeps starting
// copies of itself) and the end waits, bounded, until none is still
// starting. A process whose starter was suspended in the middle of starting
// it may never start: after a shorter wait it counts as ended already. On
// Windows no process is ever seen starting, so the Job ends after the first
// pass. False when the wait ran out.
bool settle_job(HANDLE job, DWORD timeout_ms) {
    if (!valid(job)) return true;
    constexpr ULONGLONG kOrphanMs = 3000;
    const auto suspend = suspend_process_function();
    const ULONGLONG begin = GetTickCount64();
    std::vector<std::uint32_t> suspended;
    std::vector<std::pair<std::uint32_t, ULONGLONG>> first_seen;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        bool starting = false;
        for (const std::uint32_t id : process_ids_of_job(job)) {
            HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_SUSPEND_RESUME, FALSE, id);
            if (h == nullptr) continue;
            // The id may have been given to another process since the list
            // was read: only a process of this Job is touched.
            BOOL in_job = FALSE;
            std::uint32_t parent = 0;
            if (IsProcessInJob(h, job, &in_job) && in_job) {
                if (still_starting(h, &parent)) {
                    auto seen = std::find_if(first_seen.begin(), first_seen.end(),
                                             [&](const auto& s) { return s.first == id; });
                    if (seen == first_seen.end()) seen = first_seen.insert(first_seen.end(), {id, now});
                    const bool orphan = std::find(suspended.begin(), suspended.end(), parent) != suspended.end() &&
                                        now - seen->second >= kOrphanMs;
                    if (!orphan) starting = true;
                } else if (suspend != nullptr &&
                           std::find(suspended.begin(), suspended.end(), id) == suspended.end()) {
                    suspend(h);
                    suspended.push_back(id);
                }
            }
            CloseHandle(h);
        }
        if (!starting) return true;
        if (now - begin >= timeout_ms) return false;
        Sleep(10);
    }
}

// The same for one process outside any Job (a start that failed halfway).
void settle_process(HANDLE process, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (still_starting(process) && GetTickCount64() < deadline) Sleep(10);
}

// The Job's notifications, queued for the owner until the stop key comes.
void listen_to_job(std::shared_ptr<ListenerShared> shared) {
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        if (!GetQueuedCompletionStatus(shared->port, &bytes, &key, &overlapped, INFINITE)) {
            if (overlapped == nullptr) break;
            continue;
        }
        if (key == kJobListenerStopKey) break;
        if (key != kJobNotificationKey) continue;
        AcquireSRWLockExclusive(&shared->lock);
        if (shared->incoming.size() >= kMaxNotifications)
            ++shared->dropped;
        else
            shared->incoming.push_back({bytes, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(overlapped))});
        ReleaseSRWLockExclusive(&shared->lock);
        SetEvent(shared->notify_event);
    }
    SetEvent(shared->done_event);
}

class Win32RunnerProcess final : public RunnerProcess {
public:
    Win32RunnerProcess() { read_->buffer.resize(kPipeBuffer); }
    ~Win32RunnerProcess() override { close(); }

    bool launch(const RunnerLaunchOptions& options, std::string& error);

    std::uint32_t process_id() const override { return process_id_; }
    std::uint64_t creation_time() const override { return creation_time_; }
    RunnerEvent wait_event(std::uint32_t timeout_ms) override;
    bool send(std::string_view bytes, std::string& error) override;
    std::vector<std::uint8_t> crash_record() const override;
    bool write_dump(std::string_view path, std::uint32_t thread_id, std::uint64_t exception_pointers,
                    std::string& error) override;
    void acknowledge_crash() override {
        if (valid(crash_ack_)) SetEvent(crash_ack_);
    }
    void terminate(std::uint32_t exit_code) override { end_job(exit_code); }
    std::vector<std::string> close() override;
    bool wait_until_empty(std::uint32_t timeout_ms) override;
    JobCounters job_counters() const override;
    JobSnapshot job_snapshot() const override { return snapshot_job_processes(job_, process_id_); }
    std::vector<std::uint32_t> job_process_ids() const override;
    RunnerIsolation isolation() const override { return isolation_; }

private:
    bool create_runner_pipe(const RunnerLaunchOptions& options, std::string& error);
    bool create_crash_channel(const RunnerLaunchOptions& options, std::string& error);
    bool create_runner_job(const RunnerLaunchOptions& options, std::string& error);
    bool launch_contained_process(const RunnerLaunchOptions& options, std::string& error);
    void read_token_facts();
    void end_job(std::uint32_t exit_code);

    void queue(RunnerEventKind kind) {
        RunnerEvent event;
        event.kind = kind;
        queue_.push_back(std::move(event));
    }
    RunnerEvent pop() {
        RunnerEvent event = std::move(queue_.front());
        queue_.pop_front();
        return event;
    }
    void drain_notifications();
    void issue_read();
    void complete_pipe_operation();
    void deliver(DWORD count);
    bool client_is_runner(std::uint32_t& client) const;
    void refuse_client(std::uint32_t client);
    void end_pipe();
    void handle_exit();

    HANDLE job_ = nullptr;
    std::vector<std::pair<std::uint32_t, HANDLE>> kept_;
    HANDLE process_ = nullptr;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE read_event_ = nullptr;
    HANDLE write_event_ = nullptr;
    HANDLE mapping_ = nullptr;
    HANDLE crash_event_ = nullptr;
    HANDLE crash_ack_ = nullptr;
    void* view_ = nullptr;
    std::uint64_t crash_record_size_ = 0;
    bool contained_ = false;
    std::wstring container_path_;
    RunnerIsolation isolation_;
    bool admin_groups_read_ = false;
    std::uint32_t process_id_ = 0;
    std::uint64_t creation_time_ = 0;
    std::unique_ptr<PipeOperation> read_ = std::make_unique<PipeOperation>();
    bool connected_ = false;
    // Under Wine the client's id reads 0 until its first bytes arrive, so a
    // connect whose id cannot be read yet is checked again on the first data;
    // no byte reaches the caller before the client is known to be the runner.
    bool client_verified_ = false;
    bool pending_ = false;
    bool read_again_ = false;
    bool pipe_closed_ = false;
    bool crash_reported_ = false;
    bool exit_reported_ = false;
    std::deque<RunnerEvent> queue_;
    std::thread listener_;
    std::shared_ptr<ListenerShared> shared_;
    std::vector<Notification> drained_;
    bool closed_ = false;
    bool write_abandoned_ = false;
    std::vector<std::string> end_notes_;
};

void Win32RunnerProcess::end_job(std::uint32_t exit_code) {
    if (!valid(job_)) return;
    if (!settle_job(job_, kSettleMs) &&
        std::find(end_notes_.begin(), end_notes_.end(), kStillStarting) == end_notes_.end())
        end_notes_.push_back(kStillStarting);
    TerminateJobObject(job_, exit_code);
}

std::vector<std::string> Win32RunnerProcess::close() {
    if (closed_) return {};
    closed_ = true;
    end_job(1);
    // Whatever is asked after this finds nothing to wait for.
    pipe_closed_ = true;
    connected_ = false;
    crash_reported_ = true;
    exit_reported_ = true;
    if (listener_.joinable()) {
        PostQueuedCompletionStatus(shared_->port, 0, kJobListenerStopKey, nullptr);
        if (WaitForSingleObject(shared_->done_event, kListenerEndMs) == WAIT_OBJECT_0) {
            listener_.join();
        } else {
            // It holds its own share of what it uses.
            listener_.detach();
            end_notes_.push_back(kListenerLeft);
        }
    }
    shared_.reset();
    if (view_ != nullptr) UnmapViewOfFile(view_);
    view_ = nullptr;
    close_handle(mapping_);
    close_handle(crash_event_);
    close_handle(crash_ack_);
    if (valid(pipe_)) {
        CancelIoEx(pipe_, nullptr);
        // The cancelled operation must finish before its record goes away;
        // when it does not in time, the record and its event stay.
        if (pending_ && !finish_cancelled(pipe_, *read_, kCancelledIoMs)) {
            static_cast<void>(read_.release());
            read_event_ = nullptr;
            end_notes_.push_back(kPipeReadLeft);
        }
        close_handle(pipe_);
    }
    close_handle(read_event_);
    if (!write_abandoned_) close_handle(write_event_);
    close_handle(process_);
    for (auto& kept : kept_) close_handle(kept.second);
    kept_.clear();
    close_handle(job_);
    return std::move(end_notes_);
}

bool Win32RunnerProcess::launch(const RunnerLaunchOptions& options, std::string& error) {
    crash_record_size_ = options.crash_record_size;
    contained_ = !options.app_container_sid.empty();
    if (!create_runner_pipe(options, error)) return false;
    if (!contained_ && !create_crash_channel(options, error)) return false;
    if (!create_runner_job(options, error)) return false;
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
    return launch_contained_process(options, error);
}

bool Win32RunnerProcess::create_runner_pipe(const RunnerLaunchOptions& options, std::string& error) {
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

bool Win32RunnerProcess::create_crash_channel(const RunnerLaunchOptions& options, std::string& error) {
    if (contained_) {
        PSID sid = nullptr;
        std::wstring sid_text;
        try {
            sid_text = to_wide(options.app_container_sid);
        } catch (...) {
        }
        const auto get_path = named_object_path_function();
        wchar_t path[260] = {};
        ULONG length = 0;
        bool ok = !sid_text.empty() && ConvertStringSidToSidW(sid_text.c_str(), &sid);
        if (ok) {
            if (get_path == nullptr) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                ok = false;
            } else {
                ok = get_path(nullptr, sid, 260, path, &length) != FALSE;
            }
        }
        const DWORD code = GetLastError();
        if (sid != nullptr) LocalFree(sid);
        if (!ok) {
            error = with_os(kContainerPathFailed, code);
            return false;
        }
        container_path_ = path;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    SECURITY_ATTRIBUTES* security = nullptr;
    if (contained_) {
        descriptor = runner_security_descriptor(options.app_container_sid);
        if (descriptor == nullptr) {
            error = with_os(kCrashDescriptorFailed, GetLastError());
            return false;
        }
        attributes.lpSecurityDescriptor = descriptor;
        security = &attributes;
    }
    struct Free {
        PSECURITY_DESCRIPTOR d;
        ~Free() {
            if (d != nullptr) LocalFree(d);
        }
    } free_descriptor{descriptor};

    auto object_name = [&](const std::string& name) {
        std::wstring wide;
        try {
            wide = to_wide(name);
        } catch (...) {
            return std::wstring();
        }
        if (contained_ && wide.rfind(L"Local\\", 0) == 0) wide = container_path_ + L"\\" + wide.substr(6);
        return wide;
    };
    const std::wstring mapping_name = object_name(options.crash_mapping_name);
    const std::wstring event_name = object_name(options.crash_event_name);
    const std::wstring ack_name = object_name(options.crash_ack_event_name);

    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(crash_record_size_ & 0xFFFFFFFFu),
                                  mapping_name.empty() ? nullptr : mapping_name.c_str());
    DWORD code = GetLastError();
    if (mapping_ == nullptr || code == ERROR_ALREADY_EXISTS) {
        error = with_os(kMappingFailed, mapping_ == nullptr ? code : ERROR_ALREADY_EXISTS);
        return false;
    }
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                          static_cast<SIZE_T>(crash_record_size_));
    if (view_ == nullptr) {
        error = with_os(kViewFailed, GetLastError());
        return false;
    }
    std::memset(view_, 0, static_cast<std::size_t>(crash_record_size_));
    crash_event_ = CreateEventW(security, TRUE, FALSE, event_name.c_str());
    code = GetLastError();
    if (crash_event_ == nullptr || code == ERROR_ALREADY_EXISTS) {
        error = with_os(kCrashEventFailed, crash_event_ == nullptr ? code : ERROR_ALREADY_EXISTS);
        return false;
    }
    crash_ack_ = CreateEventW(security, TRUE, FALSE, ack_name.c_str());
    code = GetLastError();
    if (crash_ack_ == nullptr || code == ERROR_ALREADY_EXISTS) {
        error = with_os(kCrashAckFailed, crash_ack_ == nullptr ? code : ERROR_ALREADY_EXISTS);
        return false;
    }
    return true;
}

bool Win32RunnerProcess::create_runner_job(const RunnerLaunchOptions& options, std::string& error) {
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_ == nullptr) {
        error = with_os(kJobFailed, GetLastError());
        return false;
    }
    try {
        shared_ = std::make_shared<ListenerShared>();
    } catch (...) {
        error = kListenerFailed;
        return false;
    }
    shared_->port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (shared_->port == nullptr) {
        error = with_os(kPortFailed, GetLastError());
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kJobLimitFlags;
    limits.BasicLimitInformation.ActiveProcessLimit = options.max_processes;
    limits.JobMemoryLimit = static_cast<SIZE_T>(options.job_memory_max_bytes);
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = with_os(kLimitsFailed, GetLastError());
        return false;
    }
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = reinterpret_cast<PVOID>(kJobNotificationKey);
    association.CompletionPort = shared_->port;
    if (!SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association)) {
        error = with_os(kPortAssociationFailed, GetLastError());
        return false;
    }
    shared_->notify_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    shared_->done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (shared_->notify_event == nullptr || shared_->done_event == nullptr) {
        error = with_os(kEventFailed, GetLastError());
        return false;
    }
    try {
        shared_->incoming.reserve(kMaxNotifications);
        drained_.reserve(kMaxNotifications);
        listener_ = std::thread(listen_to_job, shared_);
    } catch (...) {
        error = kListenerFailed;
        return false;
    }
    return true;
}

std::wstring build_block_or_throw(const std::vector<std::pair<std::string, std::string>>& overrides);

bool Win32RunnerProcess::launch_contained_process(const RunnerLaunchOptions& options,
                                                  std::string& error) {
    const std::wstring program = full_path_wide(options.program);
    const std::wstring folder = full_path_wide(options.working_folder);
    std::wstring command;
    try {
        command = to_wide(options.command_line);
    } catch (...) {
        command.clear();
    }
    if (program.empty() || folder.empty() || command.empty()) {
        error = kPathsFailed;
        return false;
    }
    std::vector<wchar_t> command_buffer(command.begin(), command.end());
    command_buffer.push_back(L'\0');

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
    HANDLE output = nullptr;
    if (!options.output_file.empty()) {
        const std::wstring out_path = full_path_wide(options.output_file);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!out_path.empty())
            output = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out_path.empty() || output == INVALID_HANDLE_VALUE) {
            error = with_os(kOutputFailed, out_path.empty() ? ERROR_INVALID_NAME : GetLastError());
            return false;
        }
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nullptr;
        startup.StartupInfo.hStdOutput = output;
        startup.StartupInfo.hStdError = output;
    }

    PSID sid = nullptr;
    std::vector<unsigned char> attribute_memory;
    LPPROC_THREAD_ATTRIBUTE_LIST attribute_list = nullptr;
    HANDLE restricted = nullptr;
    bool restricted_token_given = false;
    SECURITY_CAPABILITIES capabilities{};
    HANDLE inherited[1] = {output};
    DWORD flags = 0;
    // Everything below is released on every path out.
    auto release = [&] {
        if (restricted != nullptr) CloseHandle(restricted);
        restricted = nullptr;
        if (attribute_list != nullptr) DeleteProcThreadAttributeList(attribute_list);
        attribute_list = nullptr;
        if (sid != nullptr) LocalFree(sid);
        sid = nullptr;
        if (output != nullptr) CloseHandle(output);
        output = nullptr;
    };

    const DWORD attribute_count = (contained_ ? 1 : 0) + (output != nullptr ? 1 : 0);
    if (attribute_count != 0) {
        if (contained_) {
            bool ok = false;
            try {
                ok = ConvertStringSidToSidW(to_wide(options.app_container_sid).c_str(), &sid) != FALSE;
            } catch (...) {
                SetLastError(ERROR_INVALID_SID);
            }
            if (!ok) {
                const DWORD code = GetLastError();
                release();
                error = with_os(kSidFailed, code);
                return false;
            }
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, attribute_count, 0, &size);
        attribute_memory.resize(size);
        attribute_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
        if (size == 0 || !InitializeProcThreadAttributeList(attribute_list, attribute_count, 0, &size)) {
            const DWORD code = GetLastError();
            attribute_list = nullptr;
            release();
            error = with_os(kAttributeListFailed, code);
            return false;
        }
        if (contained_) {
            capabilities.AppContainerSid = sid;
            capabilities.Capabilities = nullptr;
            capabilities.CapabilityCount = 0;
            if (!UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_SECURITY_CAPABILITIES,
                                           &capabilities, sizeof capabilities, nullptr, nullptr)) {
                const DWORD code = GetLastError();
                release();
                error = with_os(kContainerAttributeFailed, code);
                return false;
            }
        }
        if (output != nullptr) {
            if (!UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           inherited, sizeof inherited, nullptr, nullptr)) {
                const DWORD code = GetLastError();
                release();
                error = with_os(contained_ ? kContainerAttributeFailed : kHandleAttributeFailed, code);
                return false;
            }
        }
        startup.lpAttributeList = attribute_list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    }

    if (is_elevated()) {
        HANDLE own = nullptr;
        bool ok = OpenProcessToken(GetCurrentProcess(), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY,
                                   &own) != FALSE;
        if (ok) {
            ok = CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE | LUA_TOKEN, 0, nullptr, 0, nullptr, 0,
                                       nullptr, &restricted) != FALSE;
            const DWORD code = GetLastError();
            CloseHandle(own);
            SetLastError(code);
        }
        if (!ok) {
            const DWORD code = GetLastError();
            restricted = nullptr;
            release();
            error = with_os(kRestrictedTokenFailed, code);
            return false;
        }
        restricted_token_given = true;
    }

    std::wstring block;
    try {
        block = build_block_or_throw(options.environment);
    } catch (...) {
        release();
        error = kPathsFailed;
        return false;
    }
    flags |= kCreationFlags;
    const BOOL inherit = output != nullptr;
    PROCESS_INFORMATION info{};
    BOOL created = FALSE;
    DWORD create_code = 0;
    void* environment = block.empty() ? nullptr : block.data();
    // A busy Wine server now and then refuses a process start with
    // ERROR_INTERNAL_ERROR and accepts the same call a moment later. No
    // process exists after a refused start, so trying again changes nothing
    // else; any other refusal is reported at once.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (attempt > 0) Sleep(kStartRetryPauseMs);
        if (restricted != nullptr)
            created = CreateProcessAsUserW(restricted, program.c_str(), command_buffer.data(), nullptr, nullptr,
                                           inherit, flags, environment, folder.c_str(), &startup.StartupInfo,
                                           &info);
        else
            created = CreateProcessW(program.c_str(), command_buffer.data(), nullptr, nullptr, inherit, flags,
                                     environment, folder.c_str(), &startup.StartupInfo, &info);
        create_code = GetLastError();
        if (created || create_code != kErrorInternal) break;
    }
    release();
    if (!created) {
        error = with_os(kCreateProcessFailed, create_code);
        return false;
    }
    process_ = info.hProcess;
    process_id_ = info.dwProcessId;
    FILETIME times[4];
    if (GetProcessTimes(process_, &times[0], &times[1], &times[2], &times[3]))
        creation_time_ = (static_cast<std::uint64_t>(times[0].dwHighDateTime) << 32) | times[0].dwLowDateTime;

    if (!AssignProcessToJobObject(job_, process_)) {
        const DWORD code = GetLastError();
        settle_process(process_, kSettleMs);
        TerminateProcess(process_, 1);
        CloseHandle(info.hThread);
        error = with_os(kAssignFailed, code);
        return false;
    }
    read_token_facts();
    const AdminClaim claim = admin_claim(restricted_token_given, admin_groups_read_, isolation_.admin_enabled);
    isolation_.admin_dropped = claim.dropped;
    isolation_.admin_reason = claim.reason;
    if (contained_) {
        if (!(isolation_.checked && isolation_.app_container)) {
            end_job(1);
            CloseHandle(info.hThread);
            error = kNotContained;
            return false;
        }
        if (!create_crash_channel(options, error)) {
            end_job(1);
            CloseHandle(info.hThread);
            return false;
        }
    }
    if (ResumeThread(info.hThread) == 0xFFFFFFFFu) {
        const DWORD code = GetLastError();
        end_job(1);
        CloseHandle(info.hThread);
        error = with_os(kResumeFailed, code);
        return false;
    }
    CloseHandle(info.hThread);
    return true;
}

void Win32RunnerProcess::read_token_facts() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process_, TOKEN_QUERY, &token)) return;
    DWORD length = 0;
    DWORD is_container = 0;
    const bool container_ok =
        GetTokenInformation(token, TokenIsAppContainer, &is_container, sizeof is_container, &length) != FALSE;
    isolation_.app_container = container_ok && is_container != 0;

    isolation_.integrity = "unknown";
    alignas(8) unsigned char label[128];
    const bool integrity_ok =
        GetTokenInformation(token, TokenIntegrityLevel, label, sizeof label, &length) != FALSE;
    if (integrity_ok) {
        PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label)->Label.Sid;
        const DWORD count = *GetSidSubAuthorityCount(sid);
        if (count > 0) {
            const DWORD level = *GetSidSubAuthority(sid, count - 1);
            isolation_.integrity = level < 0x1000   ? "untrusted"
                                   : level < 0x2000 ? "low"
                                   : level < 0x3000 ? "medium"
                                   : level < 0x4000 ? "high"
                                                    : "system";
        }
    }

    alignas(8) unsigned char admins[SECURITY_MAX_SID_SIZE];
    DWORD admins_size = sizeof admins;
    const bool sid_ok = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) != FALSE;
    bool groups_ok = false;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &length);
    if (length > 0) {
        std::vector<unsigned char> groups(length);
        if (GetTokenInformation(token, TokenGroups, groups.data(), length, &length)) {
            groups_ok = true;
            const auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
            for (DWORD i = 0; sid_ok && i < list->GroupCount; ++i)
                if (EqualSid(list->Groups[i].Sid, admins) && (list->Groups[i].Attributes & SE_GROUP_ENABLED))
                    isolation_.admin_enabled = true;
        }
    }
    length = 0;
    GetTokenInformation(token, TokenCapabilities, nullptr, 0, &length);
    if (length > 0) {
        std::vector<unsigned char> caps(length);
        if (GetTokenInformation(token, TokenCapabilities, caps.data(), length, &length))
            isolation_.capabilities = reinterpret_cast<TOKEN_GROUPS*>(caps.data())->GroupCount;
    }
    admin_groups_read_ = sid_ok && groups_ok;
    isolation_.checked = container_ok && integrity_ok && sid_ok && groups_ok;
    CloseHandle(token);
}

void Win32RunnerProcess::drain_notifications() {
    if (!shared_ || shared_->notify_event == nullptr) return;
    AcquireSRWLockExclusive(&shared_->lock);
    shared_->incoming.swap(drained_);
    const std::uint64_t dropped = shared_->dropped;
    shared_->dropped = 0;
    ReleaseSRWLockExclusive(&shared_->lock);
    for (const Notification& n : drained_) {
        RunnerEvent event;
        event.process_id = n.value;
        switch (n.message) {
        case JOB_OBJECT_MSG_ACTIVE_PROCESS_LIMIT:
            event.kind = RunnerEventKind::process_limit;
            break;
        case JOB_OBJECT_MSG_NEW_PROCESS:
            event.kind = RunnerEventKind::process_started;
            if (n.value != 0 && n.value != process_id_) {
                HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, n.value);
                if (h != nullptr) {
                    std::vector<wchar_t> image(32768);
                    DWORD size = 32768;
                    if (QueryFullProcessImageNameW(h, 0, image.data(), &size))
                        event.image = utf16_to_utf8_or_empty(image.data(), size);
                    if (const auto query = query_process_function()) {
                        BasicProcessInformation basic{};
                        if (query(h, 0, &basic, sizeof basic, nullptr) >= 0)
                            event.parent_process_id = static_cast<std::uint32_t>(basic.parent_process_id);
                    }
                    if (kept_.size() < kMaxKeptProcesses)
                        kept_.emplace_back(n.value, h);
                    else
                        CloseHandle(h);
                }
            }
            break;
        case JOB_OBJECT_MSG_EXIT_PROCESS:
        case JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS: {
            event.kind = RunnerEventKind::process_ended;
            auto kept = std::find_if(kept_.begin(), kept_.end(),
                                     [&](const auto& k) { return k.first == n.value; });
            if (kept != kept_.end()) {
                DWORD code = 0;
                if (GetExitCodeProcess(kept->second, &code) && code != STILL_ACTIVE) {
                    event.exit_code = code;
                    event.exit_code_known = true;
                }
                CloseHandle(kept->second);
                kept_.erase(kept);
            }
            break;
        }
        case JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT:
        case JOB_OBJECT_MSG_JOB_MEMORY_LIMIT:
            event.kind = RunnerEventKind::memory_limit;
            break;
        default:
            continue;
        }
        queue_.push_back(std::move(event));
    }
    drained_.clear();
    if (dropped != 0) queue(RunnerEventKind::process_started);
}

bool Win32RunnerProcess::client_is_runner(std::uint32_t& client) const {
    ULONG id = 0;
    if (!GetNamedPipeClientProcessId(pipe_, &id)) id = 0;
    client = id;
    return id != 0 && id == process_id_;
}

void Win32RunnerProcess::refuse_client(std::uint32_t client) {
    DisconnectNamedPipe(pipe_);
    RunnerEvent event;
    event.kind = RunnerEventKind::host_error;
    event.text = kForeignClient;
    event.process_id = client;
    queue_.push_back(std::move(event));
    end_pipe();
}

void Win32RunnerProcess::end_pipe() {
    if (pipe_closed_) return;
    pipe_closed_ = true;
    read_again_ = false;
    pending_ = false;
    queue(RunnerEventKind::pipe_closed);
}

void Win32RunnerProcess::deliver(DWORD count) {
    if (!client_verified_) {
        std::uint32_t client = 0;
        if (!client_is_runner(client)) {
            refuse_client(client);
            return;
        }
        client_verified_ = true;
    }
    RunnerEvent event;
    event.kind = RunnerEventKind::data;
    event.text.assign(read_->buffer.data(), count);
    queue_.push_back(std::move(event));
    read_again_ = true;
}

void Win32RunnerProcess::complete_pipe_operation() {
    pending_ = false;
    DWORD count = 0;
    const BOOL ok = GetOverlappedResult(pipe_, &read_->overlapped, &count, FALSE);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (connected_) {
        if (ok && count > 0)
            deliver(count);
        else
            end_pipe();
        return;
    }
    if (!ok && code != ERROR_PIPE_CONNECTED) {
        end_pipe();
        return;
    }
    std::uint32_t client = 0;
    if (client_is_runner(client)) {
        client_verified_ = true;
    } else if (client != 0) {
        refuse_client(client);
        return;
    }
    // An id of 0 is what Wine reports before the first bytes: checked then.
    connected_ = true;
    read_again_ = true;
}

void Win32RunnerProcess::issue_read() {
    read_again_ = false;
    if (pipe_closed_) return;
    read_->overlapped = OVERLAPPED{};
    read_->overlapped.hEvent = read_event_;
    ResetEvent(read_event_);
    DWORD count = 0;
    if (ReadFile(pipe_, read_->buffer.data(), kPipeBuffer, &count, &read_->overlapped)) {
        if (count > 0)
            deliver(count);
        else
            end_pipe();
        return;
    }
    if (GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
        return;
    }
    end_pipe();
}

void Win32RunnerProcess::handle_exit() {
    exit_reported_ = true;
    const ULONGLONG until = GetTickCount64() + kExitDrainMs;
    while (!pipe_closed_ && connected_ && GetTickCount64() < until) {
        if (read_again_) {
            issue_read();
        } else if (pending_) {
            if (WaitForSingleObject(read_event_, kSliceMs) == WAIT_OBJECT_0) complete_pipe_operation();
        } else {
            break;
        }
    }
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
        drain_notifications();
        if (read_again_) issue_read();
        if (!queue_.empty()) return pop();

        enum Role { notification, read, crash, exit_role };
        HANDLE handles[4];
        Role roles[4];
        DWORD count = 0;
        if (shared_ && shared_->notify_event != nullptr) {
            handles[count] = shared_->notify_event;
            roles[count++] = notification;
        }
        if (!pipe_closed_ && pending_) {
            handles[count] = read_event_;
            roles[count++] = read;
        }
        if (!crash_reported_ && valid(crash_event_)) {
            handles[count] = crash_event_;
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
            drain_notifications();
            if (!queue_.empty()) continue;
            return RunnerEvent{};
        }
        if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
            switch (roles[result - WAIT_OBJECT_0]) {
            case read:
                complete_pipe_operation();
                break;
            case crash: {
                crash_reported_ = true;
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

bool Win32RunnerProcess::send(std::string_view bytes, std::string& error) {
    if (pipe_closed_ || !connected_ || write_abandoned_) {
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
                    end_notes_.push_back(kPipeWriteLeft);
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

std::vector<std::uint8_t> Win32RunnerProcess::crash_record() const {
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(crash_record_size_), 0);
    if (view_ != nullptr) std::memcpy(copy.data(), view_, copy.size());
    return copy;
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
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        if (valid(job_) &&
            QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting,
                                      sizeof accounting, nullptr) &&
            QueryInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                      nullptr) &&
            accounting.ActiveProcesses == 0)
            break;
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
    if (valid(process_)) {
        const ULONGLONG now = GetTickCount64();
        const DWORD rest = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(process_, rest) != WAIT_OBJECT_0) return false;
    }
    return true;
}

JobCounters Win32RunnerProcess::job_counters() const {
    JobCounters counters;
    if (!valid(job_)) return counters;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                   nullptr) ||
        !QueryInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr))
        return counters;
    counters.ok = true;
    counters.peak_job_memory_bytes = limits.PeakJobMemoryUsed;
    counters.active_processes = accounting.ActiveProcesses;
    counters.total_processes = accounting.TotalProcesses;
    return counters;
}

std::vector<std::uint32_t> Win32RunnerProcess::job_process_ids() const { return process_ids_of_job(job_); }

std::wstring build_block_or_throw(const std::vector<std::pair<std::string, std::string>>& overrides) {
    if (overrides.empty()) return {};
    std::vector<std::wstring> entries;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* p = strings; *p != 0; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : overrides) {
        const std::wstring wide_name = to_wide(name);
        const std::wstring entry = wide_name + L"=" + to_wide(value);
        bool matched = false;
        for (std::wstring& existing : entries) {
            if (compare_ignoring_case(entry_key(existing), wide_name) == CSTR_EQUAL) {
                existing = entry;
                matched = true;
            }
        }
        if (!matched) entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const bool a_drive = !a.empty() && a[0] == L'=';
        const bool b_drive = !b.empty() && b[0] == L'=';
        if (a_drive != b_drive) return a_drive;
        if (a_drive) return false;
        return compare_ignoring_case(entry_key(a), entry_key(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace

std::wstring build_environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
    return build_block_or_throw(overrides);
}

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

void wait_until_started(void* process, std::uint32_t timeout_ms) {
    settle_process(static_cast<HANDLE>(process), timeout_ms);
}

}  // namespace quarnel::platform
