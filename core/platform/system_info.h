#pragma once
// Facts about the machine a check runs on, read once per scan or run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
    // A hidden window of the supervisor's own could be made: a Windows
    // without a screen to draw on (Wine without a display) gives every test
    // window the same refusal, whatever the checks above say.
    bool window_opens = true;
    std::uint32_t window_error = 0;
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
    // Why `gpus` is empty when the adapters could not be listed: they are
    // then unknown, not absent. Empty when the listing was whole.
    std::string gpus_error;
    std::vector<MonitorInfo> monitors;
    DesktopSession desktop;
};

// Every fact but `gpus`, which stays empty: listing the adapters brings the
// graphics stack into the caller (see `GpuListing`).
SystemInfo read_system_info();

// The machine's CPU times summed over the processors this process may run
// on (all of them, unless its affinity holds it to some), in 100-nanosecond
// units (kernel includes idle, as the system gives them); absent when the
// system does not give them. A process held to two processors of eight
// meets the load of those two, not the machine's average.
struct SystemCpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
    std::uint32_t processors = 0;
    // The calling process's own CPU time (kernel and user, every thread of
    // it) read with the same reading, in the same unit; absent where the
    // system does not give it (a live process has always used some).
    std::optional<std::uint64_t> own_process;
    // How many processes this one started (and they in turn) since
    // `mark_plugin_side_start` were alive at the reading: the plug-in's
    // side beside this process. Absent without a mark, or where the list of
    // processes cannot be read.
    std::optional<std::uint32_t> started_processes;
};
std::optional<SystemCpuTimes> read_system_cpu_times();
// From `at` on (a `system_time_100ns` moment, taken as the plug-in's module
// is about to be loaded; the first call holds), what this process starts is
// the plug-in's doing: a process that started earlier (the system's own,
// brought up by the process's start) is not counted among `started_processes`.
void mark_plugin_side_start(std::uint64_t at);

// The system time in 100 ns since 1601, on the clock the system stamps a
// process's creation with (it moves in the scheduler's steps on Windows): a
// moment taken with it and a creation time compare on one clock, and one
// strictly earlier than the other came before it.
std::uint64_t system_time_100ns();
// The share of those processors that were busy between two readings, in tenths
// of a per cent (0..1000); absent when no time passed or a figure went back.
std::optional<std::uint32_t> busy_tenths_between(const SystemCpuTimes& a, const SystemCpuTimes& b);
// The share of the same processors the calling process itself kept busy
// between two readings, on the same scale (at most 1000); absent when either
// reading lacks the process's figure, it went back, or no time passed.
std::optional<std::uint32_t> own_tenths_between(const SystemCpuTimes& a, const SystemCpuTimes& b);
// A string value under HKEY_LOCAL_MACHINE as UTF-8, or empty text.
std::string read_registry_string(const std::wstring& key, const std::wstring& value);
// The adapters as DXGI gives them, read in the calling process.
std::vector<GpuInfo> list_gpus();

// The argument that has quarnel-runner-x64 print `list_gpus` as
// `gpu_listing_text` on its standard output and end.
inline constexpr const char* kListGpusArgument = "--list-gpus";
// The listing as one program prints it for another, and read back: absent
// when the text is not one whole listing (its lister ended before its last
// line, or it is another program's text).
std::string gpu_listing_text(const std::vector<GpuInfo>& gpus);
std::optional<std::vector<GpuInfo>> read_gpu_listing(std::string_view text);

// `list_gpus` done in a child process: under Wine DXGI starts GL, and
// opengl32 with the host's GL libraries stay loaded to the end of the process
// that once listed the adapters, whatever it frees; a process that makes no
// picture keeps none of it this way. The child (`program`, started with
// `command_line`, its standard output a pipe of ours) is started at
// construction, so that it lists while the caller goes on, and never
// outlives the caller.
class GpuListing {
public:
    GpuListing(const std::string& program, const std::string& command_line);
    ~GpuListing();
    GpuListing(const GpuListing&) = delete;
    GpuListing& operator=(const GpuListing&) = delete;
    // Waits at most `timeout_ms` for the child's end and gives its listing;
    // empty when it could not start, gave no whole listing or took longer
    // (it is ended then). Once only: later calls give an empty list.
    std::vector<GpuInfo> finish(std::uint32_t timeout_ms);
    // The listing when the child has already ended; otherwise it is ended
    // at once and `reason` tells why.
    std::vector<GpuInfo> finish_now(std::string_view reason);
    // Waits at most `timeout_ms` for the child's end, reading what it
    // writes meanwhile: true once it has ended (`finish` then gives its
    // listing at once) or when no child runs.
    bool wait_for_end(std::uint32_t timeout_ms);
    // Why the listing gave no adapters (it could not start, ended before
    // its last line, was ended); empty after a whole listing. Later calls
    // of finish leave it as the first left it.
    const std::string& failure() const { return failure_; }

private:
    std::vector<GpuInfo> finish_within(std::uint32_t timeout_ms, std::string_view reason);
    void drain();
    void close();
    void* process_ = nullptr;
    void* output_ = nullptr;
    // The Job that ends the child when it closes, with us if we die first.
    void* job_ = nullptr;
    std::string text_;
    std::string failure_;
};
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
