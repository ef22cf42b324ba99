#include "core/platform/job_limit_probe.h"

#include <cwchar>
#include <string>
#include <vector>

#include "core/platform/runner_objects.h"

namespace quarnel::platform {
namespace {

// Far above what a suspended copy commits, far below what it can reserve.
constexpr SIZE_T kMemoryLimit = 64ull << 20;
constexpr SIZE_T kOverLimit = 256ull << 20;
// How long a refused process may take to be ended by the system.
constexpr DWORD kRefusalWaitMs = 2000;

// PROC_THREAD_ATTRIBUTE_JOB_LIST, missing from older MinGW headers.
constexpr DWORD_PTR kProbeJobListAttribute = 0x2000D;

// A copy is never meant to run: it is ended while still suspended, and a
// copy whose program died first is ended with the Job it was born in (its
// program's handle of the Job was the last). Should one run all the same
// (another program resumed it), it ends at once, before any start-up of the
// program it copies, instead of carrying on as that program without
// arguments. Every program that can make copies holds this check, since the
// trial and the check are one unit.
const bool g_copy_ends_itself = [] {
    if (GetEnvironmentVariableW(kJobTrialCopyMark, nullptr, 0) > 0) ExitProcess(0);
    return true;
}();

// This process's environment with the copies' mark added.
std::vector<wchar_t> copy_environment() {
    std::vector<wchar_t> block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        const wchar_t* begin = own;
        const wchar_t* end = own;
        while (*end != L'\0') end += wcslen(end) + 1;
        block.assign(begin, end);
        FreeEnvironmentStringsW(own);
    }
    const std::wstring mark = std::wstring(kJobTrialCopyMark) + L"=1";
    block.insert(block.end(), mark.begin(), mark.end());
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// A suspended copy of this program, born inside `job` where the system
// allows it: a copy that a program killed while it starts would otherwise
// stay suspended for ever, outside the Job whose closing ends it. Where the
// system cannot, the copy is put in the Job at once. False with the system's
// error when the copy could not be started or joined; `copy` is set once it
// was started.
bool start_suspended_copy_in(HANDLE job, HANDLE& copy, std::uint32_t& error) {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) {
        error = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    std::wstring command = L"\"" + std::wstring(path.data(), n) + L"\"";
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    const bool listed = size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size);
    HANDLE jobs[1] = {job};
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si.StartupInfo;
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    std::vector<wchar_t> environment = copy_environment();
    if (listed && UpdateProcThreadAttribute(list, 0, kProbeJobListAttribute, jobs, sizeof jobs, nullptr, nullptr)) {
        si.StartupInfo.cb = sizeof si;
        si.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    const BOOL created = CreateProcessW(path.data(), command.data(), nullptr, nullptr, FALSE, flags,
                                        environment.data(), nullptr, &si.StartupInfo, &pi);
    if (!created) error = GetLastError();
    if (listed) DeleteProcThreadAttributeList(list);
    if (!created) return false;
    CloseHandle(pi.hThread);
    copy = pi.hProcess;
    BOOL in_job = FALSE;
    if (IsProcessInJob(copy, job, &in_job) && in_job) return true;
    if (AssignProcessToJobObject(job, copy)) return true;
    error = GetLastError();
    return false;
}

void end_process(HANDLE& process) {
    if (!valid(process)) return;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, kRefusalWaitMs);
    close_handle(process);
}

// The trial's calls on this system: the copies and the Job are ended with it.
class SystemJobTrial final : public JobTrialCalls {
public:
    ~SystemJobTrial() override {
        end_process(copies_[1]);
        end_process(copies_[0]);
        close_handle(job_);
    }
    bool create_job(std::uint64_t memory_limit) override {
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (!valid(job_)) return false;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        limits.BasicLimitInformation.ActiveProcessLimit = 1;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory_limit);
        return SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    bool start_copy(int which, std::uint32_t& error) override {
        return start_suspended_copy_in(job_, copies_[which], error);
    }
    bool peak_memory(std::uint64_t& process_bytes, std::uint64_t& job_bytes) override {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION used{};
        if (!QueryInformationJobObject(job_, JobObjectExtendedLimitInformation, &used, sizeof used, nullptr))
            return false;
        process_bytes = used.PeakProcessMemoryUsed;
        job_bytes = used.PeakJobMemoryUsed;
        return true;
    }
    bool commit_in_first(std::uint64_t bytes, std::uint32_t& error) override {
        void* block = VirtualAllocEx(copies_[0], nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE | MEM_COMMIT,
                                     PAGE_READWRITE);
        if (block == nullptr) {
            error = GetLastError();
            return false;
        }
        VirtualFreeEx(copies_[0], block, 0, MEM_RELEASE);
        return true;
    }
    bool copy_ended(int which, std::uint32_t wait_ms) override {
        return WaitForSingleObject(copies_[which], wait_ms) == WAIT_OBJECT_0;
    }

private:
    HANDLE job_ = nullptr;
    HANDLE copies_[2] = {nullptr, nullptr};
};

}  // namespace

std::string held_guard_words(const JobLimitsSeen& seen) {
    std::string words;
    if (seen.memory) words += "メモリ・";
    if (seen.processes) words += "プロセスの数・";
    return words + "時間・生存の合図";
}

std::string unheld_job_limit_words(const JobLimitsSeen& seen) {
    if (!seen.memory && !seen.processes) return "メモリとプロセスの数";
    if (!seen.memory) return "メモリ";
    if (!seen.processes) return "プロセスの数";
    return {};
}

JobLimitsSeen try_job_limits(JobTrialCalls& calls) {
    JobLimitsSeen seen;
    if (!calls.create_job(kMemoryLimit)) return seen;
    std::uint32_t error = 0;
    if (!calls.start_copy(0, error)) return seen;
    // A Job that counts none of a live process's memory cannot hold it to a
    // limit; one that counts it must also refuse a commit above it.
    std::uint64_t process_bytes = 0, job_bytes = 0;
    if (calls.peak_memory(process_bytes, job_bytes) && (process_bytes > 0 || job_bytes > 0) &&
        !calls.commit_in_first(kOverLimit, error))
        seen.memory = error == ERROR_COMMITMENT_LIMIT || error == ERROR_NOT_ENOUGH_QUOTA;
    // A second process over the limit of one is refused as it is born in
    // the Job or joins it (and ended by the system); one the Job took in
    // holds only if the system ended it at once.
    if (!calls.start_copy(1, error))
        seen.processes = error == ERROR_NOT_ENOUGH_QUOTA || calls.copy_ended(1, kRefusalWaitMs);
    else
        seen.processes = calls.copy_ended(1, 0);
    return seen;
}

JobLimitsSeen job_limits_seen() {
    static const JobLimitsSeen seen = [] {
        SystemJobTrial trial;
        return try_job_limits(trial);
    }();
    return seen;
}

}  // namespace quarnel::platform
