#include "runner/own_cpu.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace quarnel::runner {
namespace {

std::uint64_t filetime_ticks(FILETIME f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; }
std::uint64_t filetime_us(FILETIME f) { return filetime_ticks(f) / 10; }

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

namespace {

// The indices in `all` of the processes that descend from `self`, by the
// rule `count_descendants` says.
std::vector<std::size_t> descendants_of(std::uint32_t self, std::uint64_t self_created,
                                        const std::vector<ProcessEntry>& all) {
    struct Member {
        std::uint32_t id;
        std::uint64_t created;
    };
    std::vector<Member> family{{self, self_created}};
    std::vector<std::size_t> found;
    std::vector<bool> taken(all.size(), false);
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const ProcessEntry& p = all[i];
            if (taken[i] || p.id == 0 || p.id == self) continue;
            const auto parent =
                std::find_if(family.begin(), family.end(), [&](const Member& m) { return m.id == p.parent; });
            if (parent == family.end()) continue;
            // Unknown creation times count (a child the runner cannot open
            // is still its child); the parent's time is then the floor.
            if (p.created && *p.created < parent->created) continue;
            taken[i] = true;
            family.push_back({p.id, p.created.value_or(parent->created)});
            found.push_back(i);
            grew = true;
        }
    }
    return found;
}

}  // namespace

std::uint64_t count_descendants(std::uint32_t self, std::uint64_t self_created, const std::vector<ProcessEntry>& all) {
    return descendants_of(self, self_created, all).size();
}

std::uint64_t descendant_processes() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    HANDLE table = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (table == INVALID_HANDLE_VALUE) return 0;
    std::vector<ProcessEntry> all;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(table, &entry); more; more = Process32NextW(table, &entry))
        all.push_back({entry.th32ProcessID, entry.th32ParentProcessID, std::nullopt});
    CloseHandle(table);
    const DWORD self = GetCurrentProcessId();
    const std::uint64_t self_created = filetime_ticks(created);
    // Only the processes that descend from this one by their parents' ids
    // alone need a creation time: opening every process of the system
    // would cost more than the reading.
    for (std::size_t i : descendants_of(self, self_created, all)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, all[i].id);
        if (process == nullptr) continue;
        FILETIME c, e, k, u;
        if (GetProcessTimes(process, &c, &e, &k, &u)) all[i].created = filetime_ticks(c);
        CloseHandle(process);
    }
    return count_descendants(self, self_created, all);
}

}  // namespace quarnel::runner
