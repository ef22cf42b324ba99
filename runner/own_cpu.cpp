#include "runner/own_cpu.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "runner/editor_desk.h"

namespace quarnel::runner {
namespace {

std::uint64_t filetime_us(FILETIME f) { return ((std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10; }

}  // namespace

std::uint64_t thread_cpu_us() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    return filetime_us(kernel) + filetime_us(user);
}

std::uint64_t own_process_cpu_us() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    return filetime_us(kernel) + filetime_us(user);
}

std::uint64_t descendant_processes() {
    HANDLE table = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (table == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::pair<DWORD, DWORD>> all;  // id, parent
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(table, &entry); more; more = Process32NextW(table, &entry))
        all.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    CloseHandle(table);
    std::vector<DWORD> family{GetCurrentProcessId()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [id, parent] : all)
            if (id != 0 && std::find(family.begin(), family.end(), parent) != family.end() &&
                std::find(family.begin(), family.end(), id) == family.end()) {
                family.push_back(id);
                grew = true;
            }
    }
    return family.size() - 1;
}

std::uint64_t EditorDeskWin::spin_cpu_us(std::uint32_t ms) {
    const std::uint64_t start = thread_cpu_us();
    const std::uint64_t wall_end = GetTickCount64() + std::uint64_t(ms) * 4;
    volatile std::uint64_t x = 0;
    std::uint64_t used = 0;
    while (GetTickCount64() < wall_end) {
        // Work in short bursts with a look at the queue between them, the way
        // an editor draws on the main thread; messages stay queued.
        const std::uint64_t burst_end = GetTickCount64() + 2;
        while (GetTickCount64() < burst_end)
            for (int i = 0; i < 2000; ++i) x = x + 1;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        used = thread_cpu_us() - start;
        if (used >= std::uint64_t(ms) * 1000) break;
    }
    return used;
}

std::optional<suite::OwnCpuReading> EditorDeskWin::own_cpu() {
    // A live process has always used some CPU: 0 is the system not telling.
    const std::uint64_t cpu = own_process_cpu_us();
    if (cpu == 0) return std::nullopt;
    return suite::OwnCpuReading{cpu, GetTickCount64(), descendant_processes()};
}

}  // namespace quarnel::runner
