#include "core/platform/job_observation.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kNoJob = "Job がない";
constexpr const char* kNoList = "Job の中のプロセスの一覧を取れない";
constexpr const char* kOutOfMemory = "測る途中で、メモリが足りなくなった";

constexpr std::size_t kMaxProcesses = 64;
constexpr std::size_t kMaxWindows = 64;
constexpr std::uint32_t kMaxWindowWalk = 100000;
constexpr std::size_t kMaxOrigins = 32;
constexpr ULONG kThreadQuerySetWin32StartAddress = 9;

using NtQueryInformationThreadFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

NtQueryInformationThreadFn query_thread_function() {
    static std::atomic<NtQueryInformationThreadFn> cached{nullptr};
    static std::atomic<bool> resolved{false};
    if (!resolved.load(std::memory_order_acquire)) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        cached.store(ntdll == nullptr ? nullptr
                                      : reinterpret_cast<NtQueryInformationThreadFn>(
                                            GetProcAddress(ntdll, "NtQueryInformationThread")),
                     std::memory_order_release);
        resolved.store(true, std::memory_order_release);
    }
    return cached.load(std::memory_order_acquire);
}

struct WindowWalk {
    DWORD runner = 0;
    std::uint32_t count = 0;
    std::vector<WindowInfo>* list = nullptr;
    bool truncated = false;
};

void record_window(HWND window, bool message_only, WindowWalk& walk) {
    ++walk.count;
    if (walk.list->size() >= kMaxWindows) {
        walk.truncated = true;
        return;
    }
    WindowInfo info;
    info.visible = IsWindowVisible(window) != FALSE;
    wchar_t buffer[128] = {};
    int n = GetClassNameW(window, buffer, 128);
    if (n >= 1) info.class_name = utf16_to_utf8_or_empty(buffer, static_cast<std::size_t>(n));
    std::fill(std::begin(buffer), std::end(buffer), L'\0');
    n = GetWindowTextW(window, buffer, 128);
    if (n >= 1) info.title = utf16_to_utf8_or_empty(buffer, static_cast<std::size_t>(n));
    info.message_only = message_only;
    walk.list->push_back(std::move(info));
}

BOOL CALLBACK top_level_window(HWND window, LPARAM parameter) {
    auto& walk = *reinterpret_cast<WindowWalk*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == walk.runner) record_window(window, false, walk);
    return walk.count < kMaxWindowWalk;
}

bool same_prefix_ignoring_case(const std::wstring& path, const std::wstring& folder) {
    return CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}


// The Windows folder without a trailing separator; empty when unknown.
std::wstring windows_folder_path() {
    std::wstring folder(32768, L'\0');
    const UINT n = GetSystemWindowsDirectoryW(folder.data(), 32768);
    if (n == 0 || n >= 32768) return {};
    folder.resize(n);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

struct DeviceName {
    std::wstring device;  // "\Device\HarddiskVolume1"
    std::wstring drive;   // "C:"
};

std::vector<DeviceName> device_names() {
    std::vector<DeviceName> out;
    wchar_t target[1024];
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const wchar_t drive[3] = {letter, L':', 0};
        const DWORD n = QueryDosDeviceW(drive, target, 1024);
        if (n > 0) out.push_back({std::wstring(target), std::wstring(drive)});
    }
    return out;
}

// The file of the image mapped at the base, as a path with a drive letter;
// empty when the system does not say.
// The device table is read only when a device path needs it.
std::wstring mapped_image_path(HANDLE process, void* base, std::optional<std::vector<DeviceName>>& devices) {
    std::wstring name(32768, L'\0');
    const DWORD n = K32GetMappedFileNameW(process, base, name.data(), 32768);
    if (n == 0) return {};
    name.resize(n);
    if (name.rfind(L"\\??\\", 0) == 0) return name.substr(4);
    if (!devices) devices = device_names();
    for (const DeviceName& d : *devices) {
        if (name.size() > d.device.size() && name[d.device.size()] == L'\\' &&
            CompareStringOrdinal(name.c_str(), static_cast<int>(d.device.size()), d.device.c_str(),
                                 static_cast<int>(d.device.size()), TRUE) == CSTR_EQUAL)
            return d.drive + name.substr(d.device.size());
    }
    return {};
}

}  // namespace

std::string utf16_to_utf8_or_empty(const wchar_t* text, std::size_t length) {
    try {
        return to_utf8(std::wstring_view(text, length));
    } catch (...) {
        return {};
    }
}

bool snapshot_thread_origins(void* process_handle, std::uint32_t process_id, JobProcess& entry) {
    const auto query_thread = query_thread_function();
    if (query_thread == nullptr) return false;
    HANDLE process = static_cast<HANDLE>(process_handle);

    // The start address of every thread of the process.
    HANDLE table = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (table == INVALID_HANDLE_VALUE) return false;
    std::vector<std::uintptr_t> starts;
    std::uint64_t thread_cpu_us = 0;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(table, &thread); more; more = Thread32Next(table, &thread)) {
        if (thread.th32OwnerProcessID != process_id) continue;
        HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread.th32ThreadID);
        if (h == nullptr) h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread.th32ThreadID);
        if (h == nullptr) continue;
        std::uintptr_t start = 0;
        const LONG status = query_thread(h, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr);
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(h, &created, &exited, &kernel, &user))
            thread_cpu_us += ((static_cast<std::uint64_t>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime) / 10 +
                             ((static_cast<std::uint64_t>(user.dwHighDateTime) << 32) | user.dwLowDateTime) / 10;
        CloseHandle(h);
        if (status >= 0) starts.push_back(start);
    }
    CloseHandle(table);
    // Wine's process times of another process do not follow its running
    // threads (a thread that spins for seconds adds nothing), while each
    // thread's own times do. Both are lower bounds of the process's CPU
    // time; on Windows the process figure is the larger.
    if (thread_cpu_us != 0 && (!entry.cpu_time_us || *entry.cpu_time_us < thread_cpu_us))
        entry.cpu_time_us = thread_cpu_us;
    if (starts.empty()) return false;

    // Only the few modules that hold a start address are looked up: walking
    // every module of another process costs tens of milliseconds (Wine), and
    // a checkpoint snapshot blocks the test that asked for it.
    const std::wstring windows_folder = windows_folder_path();
    std::wstring main_image(32768, L'\0');
    DWORD main_length = 32768;
    if (!QueryFullProcessImageNameW(process, 0, main_image.data(), &main_length)) main_length = 0;
    main_image.resize(main_length);
    std::optional<std::vector<DeviceName>> devices;
    struct Image {
        std::uintptr_t base;
        ThreadOrigin origin;
    };
    std::vector<Image> images;
    const auto origin_of = [&](std::uintptr_t start) -> ThreadOrigin {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQueryEx(process, reinterpret_cast<void*>(start), &region, sizeof region) == 0 ||
            region.Type != MEM_IMAGE)
            return {};  // outside every module
        const auto base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
        for (const Image& i : images)
            if (i.base == base) return i.origin;
        Image image{base, {}};
        std::wstring path = mapped_image_path(process, region.AllocationBase, devices);
        if (path.empty()) {
            std::wstring name(32768, L'\0');
            const DWORD n = K32GetModuleFileNameExW(process, static_cast<HMODULE>(region.AllocationBase), name.data(), 32768);
            path.assign(name.data(), n);
        }
        if (!path.empty()) {
            const auto cut = path.find_last_of(L"\\/");
            const std::wstring file = cut == std::wstring::npos ? path : path.substr(cut + 1);
            image.origin.module = utf16_to_utf8_or_empty(file.data(), file.size());
            image.origin.path = utf16_to_utf8_or_empty(path.data(), path.size());
            image.origin.windows = !windows_folder.empty() && path.size() > windows_folder.size() &&
                                   (path[windows_folder.size()] == L'\\' || path[windows_folder.size()] == L'/') &&
                                   same_prefix_ignoring_case(path, windows_folder);
            image.origin.main = !main_image.empty() && path.size() == main_image.size() &&
                                same_prefix_ignoring_case(path, main_image);
        }
        images.push_back(image);
        return image.origin;
    };

    std::vector<ThreadOrigin> origins;
    bool truncated = false;
    for (const std::uintptr_t start : starts) {
        ThreadOrigin origin = origin_of(start);
        auto found = std::find_if(origins.begin(), origins.end(), [&](const ThreadOrigin& o) {
            return o.path == origin.path && o.module == origin.module;
        });
        if (found != origins.end()) {
            ++found->threads;
        } else if (origins.size() >= kMaxOrigins) {
            truncated = true;
        } else {
            origin.threads = 1;
            origins.push_back(std::move(origin));
        }
    }
    entry.thread_origins = std::move(origins);
    entry.thread_origins_truncated = truncated;
    return true;
}

JobSnapshot snapshot_job_processes(void* job_handle, std::uint32_t runner_id) {
    JobSnapshot snapshot;
    if (job_handle == nullptr) {
        snapshot.error = kNoJob;
        return snapshot;
    }
    HANDLE job = static_cast<HANDLE>(job_handle);
    try {
        alignas(8) unsigned char buffer[528] = {};
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer);
        if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, sizeof buffer, nullptr) &&
            GetLastError() != ERROR_MORE_DATA) {
            snapshot.error = kNoList;
            return snapshot;
        }
        snapshot.job_processes = list->NumberOfAssignedProcesses;
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                      sizeof accounting, nullptr))
            snapshot.job_cpu_time_us = static_cast<std::uint64_t>(accounting.TotalUserTime.QuadPart +
                                                                  accounting.TotalKernelTime.QuadPart) /
                                       10;
        std::vector<std::uint32_t> ids;
        const std::size_t listed = std::min<std::size_t>(
            {static_cast<std::size_t>(list->NumberOfProcessIdsInList), kMaxProcesses,
             (sizeof buffer - offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList)) /
                 sizeof(ULONG_PTR)});
        for (std::size_t i = 0; i < listed; ++i)
            ids.push_back(static_cast<std::uint32_t>(list->ProcessIdList[i]));
        std::stable_partition(ids.begin(), ids.end(),
                              [&](std::uint32_t id) { return id == runner_id; });

        struct TableEntry {
            std::uint32_t id, threads;
            std::string image;
        };
        std::vector<TableEntry> table;
        HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (processes != INVALID_HANDLE_VALUE) {
            PROCESSENTRY32W entry{};
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32FirstW(processes, &entry); more;
                 more = Process32NextW(processes, &entry)) {
                if (std::find(ids.begin(), ids.end(), entry.th32ProcessID) == ids.end()) continue;
                const std::size_t n = wcsnlen(entry.szExeFile, 260);
                table.push_back({entry.th32ProcessID, entry.cntThreads,
                                 utf16_to_utf8_or_empty(entry.szExeFile, n)});
            }
            CloseHandle(processes);
        }

        for (std::uint32_t id : ids) {
            JobProcess p;
            p.process_id = id;
            p.runner = id == runner_id;
            for (const TableEntry& t : table) {
                if (t.id == id) {
                    p.threads = t.threads;
                    p.image = t.image;
                }
            }
            HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
            if (h == nullptr) h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
            if (h != nullptr) {
                SetLastError(0);
                DWORD gdi = GetGuiResources(h, GR_GDIOBJECTS);
                if (gdi != 0 || GetLastError() == 0) p.gdi_objects = gdi;
                SetLastError(0);
                DWORD user = GetGuiResources(h, GR_USEROBJECTS);
                if (user != 0 || GetLastError() == 0) p.user_objects = user;
                PROCESS_MEMORY_COUNTERS_EX memory{};
                memory.cb = sizeof memory;
                // A live process always has private commit and handles: a 0
                // is a figure the system does not report (Wine), never a
                // measurement. PagefileUsage is the same commit charge.
                if (K32GetProcessMemoryInfo(h, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                            sizeof memory)) {
                    const SIZE_T commit = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
                    if (commit != 0) p.private_bytes = commit;
                }
                DWORD handles = 0;
                if (GetProcessHandleCount(h, &handles) && handles != 0) p.handles = handles;
                FILETIME created, exited, kernel, user_time;
                if (GetProcessTimes(h, &created, &exited, &kernel, &user_time)) {
                    const auto k = (static_cast<std::uint64_t>(kernel.dwHighDateTime) << 32) |
                                   kernel.dwLowDateTime;
                    const auto u = (static_cast<std::uint64_t>(user_time.dwHighDateTime) << 32) |
                                   user_time.dwLowDateTime;
                    p.cpu_time_us = k / 10 + u / 10;
                }
                if (p.runner) snapshot_thread_origins(h, id, p);
                CloseHandle(h);
            }
            snapshot.processes.push_back(std::move(p));
        }
        // A Job that accounts no time while its processes report some does
        // not keep the figure (Wine): the processes' sum is used instead.
        if (snapshot.job_cpu_time_us && *snapshot.job_cpu_time_us == 0) {
            for (const JobProcess& p : snapshot.processes) {
                if (p.cpu_time_us && *p.cpu_time_us != 0) {
                    snapshot.job_cpu_time_us.reset();
                    break;
                }
            }
        }

        WindowWalk top{runner_id, 0, &snapshot.windows, false};
        if (EnumWindows(top_level_window, reinterpret_cast<LPARAM>(&top)) || top.count >= kMaxWindowWalk)
            snapshot.top_level_windows = top.count;
        WindowWalk message{runner_id, 0, &snapshot.windows, false};
        for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr);
             w != nullptr && message.count < kMaxWindowWalk;
             w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == runner_id) record_window(w, true, message);
        }
        snapshot.message_windows = message.count;
        snapshot.windows_truncated = top.truncated || message.truncated;
        snapshot.ok = true;
    } catch (const std::bad_alloc&) {
        JobSnapshot failed;
        failed.error = kOutOfMemory;
        return failed;
    }
    return snapshot;
}

}  // namespace quarnel::platform
