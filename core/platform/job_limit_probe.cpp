#include "core/platform/job_limit_probe.h"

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

HANDLE start_suspended_copy() {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return nullptr;
    std::wstring command = L"\"" + std::wstring(path.data(), n) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path.data(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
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
    bool start_copy(int which) override { return valid(copies_[which] = start_suspended_copy()); }
    bool assign_copy(int which, std::uint32_t& error) override {
        if (AssignProcessToJobObject(job_, copies_[which])) return true;
        error = GetLastError();
        return false;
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
    if (!calls.start_copy(0) || !calls.assign_copy(0, error)) return seen;
    // A Job that counts none of a live process's memory cannot hold it to a
    // limit; one that counts it must also refuse a commit above it.
    std::uint64_t process_bytes = 0, job_bytes = 0;
    if (calls.peak_memory(process_bytes, job_bytes) && (process_bytes > 0 || job_bytes > 0) &&
        !calls.commit_in_first(kOverLimit, error))
        seen.memory = error == ERROR_COMMITMENT_LIMIT || error == ERROR_NOT_ENOUGH_QUOTA;
    // A second process over the limit of one is refused as it joins (and
    // ended by the system).
    if (calls.start_copy(1) && !calls.assign_copy(1, error))
        seen.processes = error == ERROR_NOT_ENOUGH_QUOTA || calls.copy_ended(1, kRefusalWaitMs);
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
