#pragma once
// Facts about the machine a check runs on, read once per scan or run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::platform {

struct GpuInfo {
    std::string name;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::string driver_version;
    bool software = false;
};

struct MonitorInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t dpi = 0;
    bool primary = false;
};

struct DesktopSession {
    bool session_zero = false;
    bool interactive_station = false;
    bool input_desktop = false;
    std::int32_t monitor_count = 0;
};

struct SystemInfo {
    std::string os_name;
    std::string os_version;
    std::string os_display_version;
    std::string os_edition;
    std::string cpu;
    std::uint32_t logical_processors = 0;
    std::uint64_t total_memory_bytes = 0;
    bool is_admin = false;
    std::string architecture = "x64";
    std::vector<GpuInfo> gpus;
    std::vector<MonitorInfo> monitors;
    DesktopSession desktop;
};

SystemInfo read_system_info();

// The machine's CPU times summed over all processors, in 100-nanosecond
// units (kernel includes idle, as the system gives them); absent when the
// system does not give them.
struct SystemCpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
    std::uint32_t processors = 0;
};
std::optional<SystemCpuTimes> read_system_cpu_times();
// The share of all processors that were busy between two readings, in tenths
// of a per cent (0..1000); absent when no time passed or a figure went back.
std::optional<std::uint32_t> busy_tenths_between(const SystemCpuTimes& a, const SystemCpuTimes& b);
// A string value under HKEY_LOCAL_MACHINE as UTF-8, or empty text.
std::string read_registry_string(const std::wstring& key, const std::wstring& value);
std::vector<GpuInfo> list_gpus();
std::vector<MonitorInfo> list_monitors();
DesktopSession read_desktop_session();
// The product name with "Windows 10" read as "Windows 11" from build 22000 on.
std::string corrected_os_name(const std::string& product_name, const std::string& build);

}  // namespace quarnel::platform

namespace quarnel::core {

struct DesktopCheck {
    bool available = false;
    std::string reason;
};

DesktopCheck check_interactive_desktop(const quarnel::platform::DesktopSession& session);

}  // namespace quarnel::core
