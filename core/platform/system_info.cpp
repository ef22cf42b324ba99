#include "core/platform/system_info.h"

#include <windows.h>
#include <dxgi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <cstring>

#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const wchar_t* kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* kCpuKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr std::size_t kMaxGpus = 16;
constexpr std::size_t kMaxMonitors = 16;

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
    return session;
}

std::optional<SystemCpuTimes> read_system_cpu_times() {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    const auto value = [](const FILETIME& f) {
        return static_cast<std::uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime;
    };
    SystemCpuTimes t;
    t.idle = value(idle);
    t.kernel = value(kernel);
    t.user = value(user);
    t.processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return t;
}

std::optional<std::uint32_t> busy_tenths_between(const SystemCpuTimes& a, const SystemCpuTimes& b) {
    if (b.idle < a.idle || b.kernel < a.kernel || b.user < a.user) return std::nullopt;
    const std::uint64_t idle = b.idle - a.idle;
    const std::uint64_t total = (b.kernel - a.kernel) + (b.user - a.user);
    if (total == 0 || idle > total) return std::nullopt;
    return static_cast<std::uint32_t>((total - idle) * 1000 / total);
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
    info.gpus = list_gpus();
    info.monitors = list_monitors();
    info.desktop = read_desktop_session();
    return info;
}

}  // namespace quarnel::platform

namespace quarnel::core {

DesktopCheck check_interactive_desktop(const quarnel::platform::DesktopSession& session) {
    std::vector<const char*> reasons;
    if (session.session_zero) reasons.push_back("セッション 0（サービス）で動いている");
    if (!session.interactive_station) reasons.push_back("対話のウィンドウステーション（WinSta0）にいない");
    if (!session.input_desktop)
        reasons.push_back("入力のデスクトップを開けない（画面がロックされているか、リモートの接続が切れている）");
    if (session.monitor_count == 0) reasons.push_back("モニターがない");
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
