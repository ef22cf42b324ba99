#include "core/platform/system_info.h"

#include <windows.h>
#include <dxgi.h>
#include <shellscalingapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/runner_process.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const wchar_t* kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* kCpuKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr std::size_t kMaxGpus = 16;
constexpr std::size_t kMaxMonitors = 16;
constexpr std::string_view kListingHead = "quarnel-gpus 1";
constexpr std::string_view kListingEnd = "end";
// A whole listing of 16 adapters is far below this; more is no listing.
constexpr std::size_t kMaxListingBytes = 64 * 1024;
constexpr std::size_t kMaxNameHexDigits = 1024;
// PROC_THREAD_ATTRIBUTE_JOB_LIST, missing from older MinGW headers.
constexpr DWORD_PTR kListerJobListAttribute = 0x2000D;
constexpr DWORD kListingPollMs = 20;
constexpr DWORD kListerSettleMs = 5000;
// Why a listing gave no adapters: they are then unknown, never "none".
constexpr const char* kListerMissing = "GPU の一覧を出すプログラムがない";
constexpr const char* kListerNotStarted = "GPU の一覧を出すプログラムを起動できない: ";
constexpr const char* kListerTooSlowOpen = "GPU の一覧を出すプログラムが、";
constexpr const char* kListerTooSlowClose = " 秒たっても終わらないので止めた";
constexpr const char* kListingCutOpen = "GPU の一覧を出すプログラムが、一覧を最後まで出さずに終わった（終了コード ";

std::uint32_t read_registry_dword(const wchar_t* value) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kVersionKey, value, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
        return 0;
    return data;
}

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using SetThreadDpiFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

struct MonitorWalk {
    std::vector<MonitorInfo>* list;
    GetDpiForMonitorFn dpi;
};

BOOL CALLBACK monitor_found(HMONITOR monitor, HDC, LPRECT, LPARAM parameter) {
    auto& walk = *reinterpret_cast<MonitorWalk*>(parameter);
    if (walk.list->size() >= kMaxMonitors) return FALSE;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    MonitorInfo m;
    m.width = info.rcMonitor.right - info.rcMonitor.left;
    m.height = info.rcMonitor.bottom - info.rcMonitor.top;
    m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    UINT x = 0, y = 0;
    if (walk.dpi != nullptr && SUCCEEDED(walk.dpi(monitor, 0 /* effective */, &x, &y))) m.dpi = x;
    walk.list->push_back(m);
    return walk.list->size() < kMaxMonitors;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly eight upper-case hexadecimal digits.
std::optional<std::uint32_t> read_hex32(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<GpuInfo> read_gpu_line(std::string_view line) {
    const std::vector<std::string_view> f = split(line, '\t');
    if (f.size() != 6 || f[0] != "gpu" || (f[3] != "0" && f[3] != "1")) return std::nullopt;
    const auto vendor = read_hex32(f[1]);
    const auto device = read_hex32(f[2]);
    if (!vendor || !device || f[4].size() >= 48 || f[5].size() % 2 != 0 || f[5].size() > kMaxNameHexDigits)
        return std::nullopt;
    for (char c : f[4])
        if ((c < '0' || c > '9') && c != '.') return std::nullopt;
    GpuInfo gpu;
    gpu.vendor_id = *vendor;
    gpu.device_id = *device;
    gpu.software = f[3] == "1";
    gpu.driver_version = std::string(f[4]);
    for (std::size_t i = 0; i < f[5].size(); i += 2) {
        const int high = hex_digit(f[5][i]), low = hex_digit(f[5][i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        gpu.name.push_back(static_cast<char>(high << 4 | low));
    }
    return gpu;
}

}  // namespace

std::string read_registry_string(const std::wstring& key, const std::wstring& value) {
    unsigned char buffer[512] = {};
    DWORD size = 510;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return {};
    const auto* text = reinterpret_cast<const wchar_t*>(buffer);
    try {
        return to_utf8(std::wstring_view(text, wcsnlen(text, 255)));
    } catch (...) {
        return {};
    }
}

std::string corrected_os_name(const std::string& name, const std::string& build) {
    unsigned long number = 0;
    std::size_t digits = 0;
    while (digits < build.size() && build[digits] >= '0' && build[digits] <= '9' && digits < 9)
        number = number * 10 + static_cast<unsigned long>(build[digits++] - '0');
    if (digits > 0 && number >= 22000 && name.size() >= 10 && name.compare(0, 10, "Windows 10") == 0)
        return "Windows 11" + name.substr(10);
    return name;
}

std::vector<GpuInfo> list_gpus() {
    std::vector<GpuInfo> gpus;
    IDXGIFactory1* factory = nullptr;
    using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
    // DXGI brings the whole graphics stack with it (under Wine wined3d,
    // opengl32 and the host's GL): held only while the adapters are read and
    // released before the facts are returned, so that a program that makes
    // no capture carries none of it to its end.
    HMODULE dxgi = LoadLibraryExW(L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dxgi == nullptr) return gpus;
    struct Release {
        HMODULE module;
        ~Release() { FreeLibrary(module); }
    } release{dxgi};
    const auto create_factory =
        reinterpret_cast<CreateFactoryFn>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    if (create_factory == nullptr || FAILED(create_factory(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory))))
        return gpus;
    for (UINT i = 0; i < kMaxGpus; ++i) {
        IDXGIAdapter1* adapter = nullptr;
        if (FAILED(factory->EnumAdapters1(i, &adapter)) || adapter == nullptr) break;
        DXGI_ADAPTER_DESC1 desc{};
        if (SUCCEEDED(adapter->GetDesc1(&desc))) {
            GpuInfo gpu;
            try {
                gpu.name = to_utf8(std::wstring_view(desc.Description, wcsnlen(desc.Description, 128)));
            } catch (...) {
            }
            gpu.vendor_id = desc.VendorId;
            gpu.device_id = desc.DeviceId;
            gpu.software = (desc.Flags & 2) != 0;
            LARGE_INTEGER version{};
            if (SUCCEEDED(adapter->CheckInterfaceSupport(IID_IDXGIDevice, &version))) {
                char text[48];
                const auto v = static_cast<unsigned long long>(version.QuadPart);
                std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(v >> 48),
                              static_cast<unsigned>((v >> 32) & 0xFFFF), static_cast<unsigned>((v >> 16) & 0xFFFF),
                              static_cast<unsigned>(v & 0xFFFF));
                gpu.driver_version = text;
            }
            gpus.push_back(std::move(gpu));
        }
        adapter->Release();
    }
    factory->Release();
    return gpus;
}

std::string gpu_listing_text(const std::vector<GpuInfo>& gpus) {
    // The name travels as hexadecimal digits of its UTF-8 bytes, so that no
    // byte of it can end its field or its line.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(kListingHead);
    text += '\n';
    for (const GpuInfo& g : gpus) {
        char ids[40];
        std::snprintf(ids, sizeof ids, "gpu\t%08X\t%08X\t%c\t", static_cast<unsigned>(g.vendor_id),
                      static_cast<unsigned>(g.device_id), g.software ? '1' : '0');
        text += ids;
        text += g.driver_version;
        text += '\t';
        for (unsigned char c : g.name) {
            text += kDigits[c >> 4];
            text += kDigits[c & 0xF];
        }
        text += '\n';
    }
    text += kListingEnd;
    text += '\n';
    return text;
}

std::optional<std::vector<GpuInfo>> read_gpu_listing(std::string_view text) {
    if (text.size() > kMaxListingBytes || !text.ends_with('\n')) return std::nullopt;
    text.remove_suffix(1);
    std::vector<std::string_view> lines = split(text, '\n');
    // A lister that writes through a C runtime's text mode ends its lines
    // with a carriage return too.
    for (std::string_view& line : lines)
        if (line.ends_with('\r')) line.remove_suffix(1);
    if (lines.size() < 2 || lines.front() != kListingHead || lines.back() != kListingEnd ||
        lines.size() - 2 > kMaxGpus)
        return std::nullopt;
    std::vector<GpuInfo> gpus;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::optional<GpuInfo> gpu = read_gpu_line(lines[i]);
        if (!gpu) return std::nullopt;
        gpus.push_back(std::move(*gpu));
    }
    return gpus;
}

GpuListing::GpuListing(const std::string& program, const std::string& command_line) {
    if (program.empty()) {
        failure_ = kListerMissing;
        return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, static_cast<DWORD>(kMaxListingBytes))) {
        failure_ = kListerNotStarted + os_error_text(GetLastError());
        return;
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    // The child lives in a Job that ends it when the Job closes: with us,
    // should we die before it ends (a lister that never answers would
    // otherwise stay for ever).
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        job = nullptr;
    }
    // The child inherits the pipe's writing end and nothing else of ours.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    bool started = false;
    DWORD error = ERROR_INVALID_PARAMETER;
    if (size > 0 && InitializeProcThreadAttributeList(list, 2, 0, &size)) {
        // Born in the Job where the system allows it, so that no moment
        // lies between its start and its joining.
        HANDLE jobs[1] = {job};
        if (job != nullptr)
            UpdateProcThreadAttribute(list, 0, kListerJobListAttribute, jobs, sizeof jobs, nullptr, nullptr);
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &write, sizeof write, nullptr,
                                       nullptr)) {
            error = GetLastError();
        } else {
            STARTUPINFOEXW si{};
            si.StartupInfo.cb = sizeof si;
            si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            si.StartupInfo.hStdOutput = write;
            si.lpAttributeList = list;
            PROCESS_INFORMATION pi{};
            try {
                const std::wstring path = to_wide(program);
                std::wstring line = to_wide(command_line);
                started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                         EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                                         &si.StartupInfo, &pi) != FALSE;
                if (!started) error = GetLastError();
            } catch (...) {
                error = ERROR_NO_UNICODE_TRANSLATION;
            }
            if (started) {
                CloseHandle(pi.hThread);
                process_ = pi.hProcess;
            }
        }
        DeleteProcThreadAttributeList(list);
    } else if (size > 0) {
        error = GetLastError();
    }
    // Ours closed, the pipe ends when the child's end closes with it.
    CloseHandle(write);
    if (started) output_ = read;
    else CloseHandle(read);
    if (!started) failure_ = kListerNotStarted + os_error_text(error);
    if (started && job != nullptr) {
        BOOL in_job = FALSE;
        if ((IsProcessInJob(process_, job, &in_job) && in_job) || AssignProcessToJobObject(job, process_)) job_ = job;
        else CloseHandle(job);
    } else if (job != nullptr) {
        CloseHandle(job);
    }
}

GpuListing::~GpuListing() {
    if (process_ != nullptr) finish(0);
}

void GpuListing::drain() {
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return;
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(output_, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, &got, nullptr) || got == 0)
            return;
        // Past the limit the text stays one byte too long: no listing.
        text_.append(buffer, got);
        if (text_.size() > kMaxListingBytes) text_.resize(kMaxListingBytes + 1);
    }
}

void GpuListing::close() {
    if (output_ != nullptr) CloseHandle(output_);
    if (process_ != nullptr) CloseHandle(process_);
    if (job_ != nullptr) CloseHandle(job_);
    output_ = process_ = job_ = nullptr;
}

bool GpuListing::wait_for_end(std::uint32_t timeout_ms) {
    if (process_ == nullptr) return true;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        drain();
        if (WaitForSingleObject(process_, kListingPollMs) == WAIT_OBJECT_0) return true;
        if (GetTickCount64() >= deadline) return false;
    }
}

std::vector<GpuInfo> GpuListing::finish(std::uint32_t timeout_ms) {
    return finish_within(timeout_ms, {});
}

std::vector<GpuInfo> GpuListing::finish_now(std::string_view reason) { return finish_within(0, reason); }

std::vector<GpuInfo> GpuListing::finish_within(std::uint32_t timeout_ms, std::string_view reason) {
    if (process_ == nullptr) return {};
    if (!wait_for_end(timeout_ms)) {
        // A process Wine is still starting must not be ended yet.
        wait_until_started(process_, kListerSettleMs);
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, kListerSettleMs);
        close();
        failure_ = !reason.empty() ? std::string(reason)
                                   : kListerTooSlowOpen + std::to_string((timeout_ms + 999) / 1000) + kListerTooSlowClose;
        return {};
    }
    drain();
    DWORD code = 0;
    const bool have_code = GetExitCodeProcess(process_, &code) != FALSE;
    close();
    std::optional<std::vector<GpuInfo>> gpus = read_gpu_listing(text_);
    text_.clear();
    if (gpus) return std::move(*gpus);
    char number[16];
    std::snprintf(number, sizeof number, code >= 0xC0000000u ? "0x%08X" : "%u", static_cast<unsigned>(code));
    failure_ = kListingCutOpen + (have_code ? std::string(number) : std::string("不明")) + "）";
    return {};
}

std::vector<MonitorInfo> list_monitors() {
    std::vector<MonitorInfo> monitors;
    SetThreadDpiFn set_awareness = nullptr;
    if (HMODULE user = GetModuleHandleW(L"user32.dll"))
        set_awareness = reinterpret_cast<SetThreadDpiFn>(GetProcAddress(user, "SetThreadDpiAwarenessContext"));
    DPI_AWARENESS_CONTEXT previous = nullptr;
    if (set_awareness != nullptr) previous = set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    GetDpiForMonitorFn dpi = nullptr;
    if (HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        dpi = reinterpret_cast<GetDpiForMonitorFn>(GetProcAddress(shcore, "GetDpiForMonitor"));
    MonitorWalk walk{&monitors, dpi};
    EnumDisplayMonitors(nullptr, nullptr, monitor_found, reinterpret_cast<LPARAM>(&walk));
    if (set_awareness != nullptr && previous != nullptr) set_awareness(previous);
    return monitors;
}

DesktopSession read_desktop_session() {
    DesktopSession session;
    DWORD id = 0;
    session.session_zero = ProcessIdToSessionId(GetCurrentProcessId(), &id) && id == 0;
    if (HWINSTA station = GetProcessWindowStation()) {
        wchar_t name[64] = {};
        DWORD needed = 0;
        if (GetUserObjectInformationW(station, UOI_NAME, name, sizeof name, &needed)) {
            name[63] = 0;
            session.interactive_station =
                CompareStringOrdinal(name, -1, L"WinSta0", -1, TRUE) == CSTR_EQUAL;
        }
    }
    if (HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS)) {
        session.input_desktop = true;
        CloseDesktop(desk);
    }
    const int count = GetSystemMetrics(SM_CMONITORS);
    session.monitor_count = count < 1 ? 0 : count;
    if (session.input_desktop && session.monitor_count > 0) {
        // Tried a few times: on a loaded machine a first window can fail
        // now and then, while a missing display refuses every one.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) Sleep(100);
            HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1,
                                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            if (probe != nullptr) {
                DestroyWindow(probe);
                session.window_opens = true;
                session.window_error = 0;
                break;
            }
            session.window_opens = false;
            session.window_error = GetLastError();
        }
    }
    return session;
}

// The times of each processor the process may run on, summed; absent when
// the system does not give them per processor.
std::optional<SystemCpuTimes> own_processors_cpu_times() {
    DWORD_PTR mine = 0, all = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) || mine == 0) return std::nullopt;
    using Query = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return std::nullopt;
    // SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION, one per processor of the group.
    struct Times {
        LARGE_INTEGER idle, kernel, user, dpc, interrupt;
        ULONG interrupts;
    };
    constexpr int kProcessorPerformance = 8;
    Times per[64];
    ULONG got = 0;
    if (query(kProcessorPerformance, per, sizeof per, &got) != 0 || got < sizeof(Times)) return std::nullopt;
    SystemCpuTimes t;
    for (std::size_t i = 0; i < got / sizeof(Times) && i < 64; ++i) {
        if ((static_cast<std::uint64_t>(mine) >> i & 1) == 0) continue;
        t.idle += static_cast<std::uint64_t>(per[i].idle.QuadPart);
        t.kernel += static_cast<std::uint64_t>(per[i].kernel.QuadPart);
        t.user += static_cast<std::uint64_t>(per[i].user.QuadPart);
        ++t.processors;
    }
    if (t.processors == 0) return std::nullopt;
    return t;
}

namespace {

std::uint64_t filetime_value(const FILETIME& f) {
    return static_cast<std::uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime;
}

std::optional<std::uint64_t> own_process_cpu() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return std::nullopt;
    const std::uint64_t used = filetime_value(kernel) + filetime_value(user);
    if (used == 0) return std::nullopt;
    return used;
}

}  // namespace

namespace {

// The moment the plug-in's side began, in FILETIME units; 0 before the mark.
std::atomic<std::uint64_t> g_plugin_side_start{0};

// The processes started by this one, or by those it started, at or after
// the mark and alive now. A process whose parent ended is no longer found
// from here: what it takes counts as outside.
std::optional<std::uint32_t> started_since_mark() {
    const std::uint64_t since = g_plugin_side_start.load();
    if (since == 0) return std::nullopt;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::pair<DWORD, DWORD>> all;  // process, parent
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        all.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    CloseHandle(snapshot);
    if (all.empty()) return std::nullopt;
    // A process id can be reused: a parent is taken as such only where the
    // child started after it.
    const auto created = [](DWORD pid) -> std::uint64_t {
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (h == nullptr) return 0;
        FILETIME c{}, e{}, k{}, u{};
        const bool ok = GetProcessTimes(h, &c, &e, &k, &u) != 0;
        CloseHandle(h);
        return ok ? filetime_value(c) : 0;
    };
    std::vector<std::pair<DWORD, std::uint64_t>> family{{GetCurrentProcessId(), 0}};
    std::uint32_t started = 0;
    for (std::size_t i = 0; i < family.size() && family.size() < 4096; ++i)
        for (const auto& [pid, parent] : all) {
            if (parent != family[i].first || pid == family[i].first) continue;
            const std::uint64_t at = created(pid);
            // What started before the mark (the system's own desktop) is
            // neither counted nor followed.
            if (at == 0 || at < family[i].second || at < since) continue;
            if (std::any_of(family.begin(), family.end(), [&](const auto& f) { return f.first == pid; })) continue;
            family.emplace_back(pid, at);
            ++started;
        }
    return started;
}

}  // namespace

void mark_plugin_side_start(std::uint64_t at) {
    std::uint64_t expected = 0;
    g_plugin_side_start.compare_exchange_strong(expected, at);
}

std::uint64_t system_time_100ns() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return filetime_value(now);
}

std::optional<SystemCpuTimes> read_system_cpu_times() {
    std::optional<SystemCpuTimes> t = own_processors_cpu_times();
    if (!t) {
        FILETIME idle{}, kernel{}, user{};
        if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
        t = SystemCpuTimes{};
        t->idle = filetime_value(idle);
        t->kernel = filetime_value(kernel);
        t->user = filetime_value(user);
        t->processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    }
    t->own_process = own_process_cpu();
    t->started_processes = started_since_mark();
    return t;
}

std::optional<std::uint32_t> busy_tenths_between(const SystemCpuTimes& a, const SystemCpuTimes& b) {
    if (b.idle < a.idle || b.kernel < a.kernel || b.user < a.user) return std::nullopt;
    const std::uint64_t idle = b.idle - a.idle;
    const std::uint64_t total = (b.kernel - a.kernel) + (b.user - a.user);
    if (total == 0 || idle > total) return std::nullopt;
    return static_cast<std::uint32_t>((total - idle) * 1000 / total);
}

std::optional<std::uint32_t> own_tenths_between(const SystemCpuTimes& a, const SystemCpuTimes& b) {
    if (!a.own_process || !b.own_process || *b.own_process < *a.own_process) return std::nullopt;
    if (b.kernel < a.kernel || b.user < a.user) return std::nullopt;
    const std::uint64_t total = (b.kernel - a.kernel) + (b.user - a.user);
    if (total == 0) return std::nullopt;
    // The two figures are read a moment apart: a share a hair above the
    // whole is the whole.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(1000, (*b.own_process - *a.own_process) * 1000 / total));
}

SystemInfo read_system_info() {
    SystemInfo info;
    const std::uint32_t major = read_registry_dword(L"CurrentMajorVersionNumber");
    const std::uint32_t minor = read_registry_dword(L"CurrentMinorVersionNumber");
    const std::string build = read_registry_string(kVersionKey, L"CurrentBuildNumber");
    const std::uint32_t update = read_registry_dword(L"UBR");
    info.os_version = std::to_string(major) + "." + std::to_string(minor) + "." + (build.empty() ? "0" : build) +
                      "." + std::to_string(update);
    info.os_display_version = read_registry_string(kVersionKey, L"DisplayVersion");
    info.os_edition = read_registry_string(kVersionKey, L"EditionID");
    info.os_name = corrected_os_name(read_registry_string(kVersionKey, L"ProductName"), build);
    info.cpu = read_registry_string(kCpuKey, L"ProcessorNameString");
    while (!info.cpu.empty() && info.cpu.back() == ' ') info.cpu.pop_back();
    info.logical_processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) info.total_memory_bytes = memory.ullTotalPhys;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        TOKEN_ELEVATION elevation{};
        DWORD length = 0;
        info.is_admin = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length) &&
                        elevation.TokenIsElevated != 0;
        CloseHandle(token);
    }
    info.monitors = list_monitors();
    info.desktop = read_desktop_session();
    return info;
}

}  // namespace quarnel::platform

namespace quarnel::core {

DesktopCheck check_interactive_desktop(const quarnel::platform::DesktopSession& session) {
    std::vector<std::string> reasons;
    if (session.session_zero) reasons.push_back("セッション 0（サービス）で動いている");
    if (!session.interactive_station) reasons.push_back("対話のウィンドウステーション（WinSta0）にいない");
    if (!session.input_desktop)
        reasons.push_back("入力のデスクトップを開けない（画面がロックされているか、リモートの接続が切れている）");
    if (session.monitor_count == 0) reasons.push_back("モニターがない");
    if (!session.window_opens)
        reasons.push_back("ウィンドウを作れない（描く画面につながっていない" +
                          (session.window_error != 0
                               ? "。CreateWindowExW のエラー " + std::to_string(session.window_error)
                               : std::string()) +
                          "）");
    DesktopCheck check;
    check.available = reasons.empty();
    if (!check.available) {
        check.reason = "画面のある環境ではない（";
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            if (i > 0) check.reason += "、";
            check.reason += reasons[i];
        }
        check.reason += "）";
    }
    return check;
}

}  // namespace quarnel::core
