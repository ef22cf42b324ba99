#include "core/platform/runner_job.h"

#include <algorithm>

#include "core/platform/runner_objects.h"
#include "core/platform/system_info.h"

namespace quarnel::platform {
namespace {

constexpr const char* kJobFailed = "Job Object を作れない";
constexpr const char* kPortFailed = "Job の通知の受け口を作れない";
constexpr const char* kLimitsFailed = "Job Object に上限をかけられない";
constexpr const char* kPortAssociationFailed = "Job の通知を受けられない";
constexpr const char* kListenerFailed = "Job の通知を待つスレッドを作れない";
// What the end could not close in time: left to the system, never waited for.
constexpr const char* kListenerLeft =
    "Job の通知を待つスレッドが、決めた時間のうちに終わらなかった（待たずに、そのままにした）";
constexpr const char* kStillStarting =
    "起動の途中のプロセスが、決めた時間のうちに起動を終えなかった（そのまま Job を終わらせた）";

constexpr DWORD kJobLimitFlags = 0x2608;
constexpr std::size_t kMaxNotifications = 4096;
constexpr std::size_t kMaxKeptProcesses = 256;
// The bound of the listener's end.
constexpr DWORD kListenerEndMs = 2000;

using NtSuspendProcessFn = LONG(NTAPI*)(HANDLE);

// When the process was created (system time, 100 ns since 1601); 0 where it
// cannot be read.
std::uint64_t process_creation_100ns(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

NtSuspendProcessFn suspend_process_function() {
    static const auto fn = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<NtSuspendProcessFn>(GetProcAddress(ntdll, "NtSuspendProcess"));
    }();
    return fn;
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

}  // namespace

// What the Job's listener thread shares with the Job. It is owned by both, so
// a listener that does not end in time can be left running without touching
// freed memory.
struct ListenerShared {
    HANDLE port = nullptr;
    HANDLE notify_event = nullptr;
    HANDLE done_event = nullptr;
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<JobNotification> incoming;
    std::uint64_t dropped = 0;
    ~ListenerShared() {
        close_handle(port);
        close_handle(notify_event);
        close_handle(done_event);
    }
};

namespace {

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
        const std::uint64_t seen = system_time_100ns();
        AcquireSRWLockExclusive(&shared->lock);
        if (shared->incoming.size() >= kMaxNotifications)
            ++shared->dropped;
        else
            shared->incoming.push_back(
                {bytes, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(overlapped)), seen});
        ReleaseSRWLockExclusive(&shared->lock);
        SetEvent(shared->notify_event);
    }
    SetEvent(shared->done_event);
}

}  // namespace

RunnerJob::~RunnerJob() {
    std::vector<std::string> ignored;
    stop_listener(ignored);
    close();
}

bool RunnerJob::create(const RunnerLaunchOptions& options, std::string& error) {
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

DWORD RunnerJob::assign(HANDLE process) {
    return AssignProcessToJobObject(job_, process) ? ERROR_SUCCESS : GetLastError();
}

bool RunnerJob::holds(HANDLE process) const {
    BOOL in_job = FALSE;
    return job_ != nullptr && IsProcessInJob(process, job_, &in_job) && in_job;
}

HANDLE RunnerJob::notification_signal() const {
    return shared_ && shared_->notify_event != nullptr ? shared_->notify_event : nullptr;
}

void RunnerJob::drain(std::uint32_t runner_id, std::deque<RunnerEvent>& events) {
    if (!shared_ || shared_->notify_event == nullptr) return;
    AcquireSRWLockExclusive(&shared_->lock);
    shared_->incoming.swap(drained_);
    const std::uint64_t dropped = shared_->dropped;
    shared_->dropped = 0;
    ReleaseSRWLockExclusive(&shared_->lock);
    for (const JobNotification& n : drained_) {
        RunnerEvent event;
        event.process_id = n.value;
        switch (n.message) {
        case JOB_OBJECT_MSG_ACTIVE_PROCESS_LIMIT:
            event.kind = RunnerEventKind::process_limit;
            break;
        case JOB_OBJECT_MSG_NEW_PROCESS:
            event.kind = RunnerEventKind::process_started;
            event.seen_100ns = n.seen;
            if (n.value != 0 && n.value != runner_id) {
                HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, n.value);
                if (h != nullptr) {
                    event.created_100ns = process_creation_100ns(h);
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
        events.push_back(std::move(event));
    }
    drained_.clear();
    if (dropped != 0) {
        RunnerEvent event;
        event.kind = RunnerEventKind::process_started;
        events.push_back(std::move(event));
    }
}

void RunnerJob::end(std::uint32_t exit_code, std::vector<std::string>& notes) {
    if (!valid(job_)) return;
    if (!settle_job(job_, kSettleMs) && std::find(notes.begin(), notes.end(), kStillStarting) == notes.end())
        notes.push_back(kStillStarting);
    TerminateJobObject(job_, exit_code);
}

bool RunnerJob::wait_until_empty(ULONGLONG deadline) const {
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        if (valid(job_) &&
            QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting,
                                      sizeof accounting, nullptr) &&
            QueryInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                      nullptr) &&
            accounting.ActiveProcesses == 0)
            return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
}

JobCounters RunnerJob::counters() const {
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

JobSnapshot RunnerJob::snapshot(std::uint32_t runner_id) const { return snapshot_job_processes(job_, runner_id); }

std::vector<std::uint32_t> RunnerJob::process_ids() const { return process_ids_of_job(job_); }

void RunnerJob::stop_listener(std::vector<std::string>& notes) {
    if (listener_.joinable()) {
        PostQueuedCompletionStatus(shared_->port, 0, kJobListenerStopKey, nullptr);
        if (WaitForSingleObject(shared_->done_event, kListenerEndMs) == WAIT_OBJECT_0) {
            listener_.join();
        } else {
            // It holds its own share of what it uses.
            listener_.detach();
            notes.push_back(kListenerLeft);
        }
    }
    shared_.reset();
}

void RunnerJob::close() {
    for (auto& kept : kept_) close_handle(kept.second);
    kept_.clear();
    close_handle(job_);
}

void settle_process(HANDLE process, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (still_starting(process) && GetTickCount64() < deadline) Sleep(10);
}

}  // namespace quarnel::platform
