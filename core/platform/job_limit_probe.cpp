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

JobLimitsSeen try_limits() {
    JobLimitsSeen seen;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!valid(job)) return seen;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = kMemoryLimit;
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
        valid(first = start_suspended_copy()) && AssignProcessToJobObject(job, first)) {
        // A Job that counts none of a live process's memory cannot hold it
        // to a limit; one that counts it must also refuse a commit above it.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION used{};
        if (QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &used, sizeof used, nullptr) &&
            (used.PeakProcessMemoryUsed > 0 || used.PeakJobMemoryUsed > 0)) {
            void* block = VirtualAllocEx(first, nullptr, kOverLimit, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (block != nullptr) {
                VirtualFreeEx(first, block, 0, MEM_RELEASE);
            } else {
                const DWORD error = GetLastError();
                seen.memory = error == ERROR_COMMITMENT_LIMIT || error == ERROR_NOT_ENOUGH_QUOTA;
            }
        }
        // A second process over the limit of one is refused as it joins
        // (and ended by the system).
        if (valid(second = start_suspended_copy()) && !AssignProcessToJobObject(job, second))
            seen.processes = GetLastError() == ERROR_NOT_ENOUGH_QUOTA ||
                             WaitForSingleObject(second, kRefusalWaitMs) == WAIT_OBJECT_0;
    }
    end_process(second);
    end_process(first);
    close_handle(job);
    return seen;
}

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

JobLimitsSeen job_limits_seen() {
    static const JobLimitsSeen seen = try_limits();
    return seen;
}

}  // namespace quarnel::platform
