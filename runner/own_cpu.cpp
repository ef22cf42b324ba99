#include "runner/own_cpu.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <utility>
#include <vector>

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

}  // namespace quarnel::runner
