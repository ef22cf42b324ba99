#pragma once
// Options and result of one scan, its exit code, the scan document and the
// text reports.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/scan/static_inspection.h"

namespace quarnel::core {

struct RunnerLimitRequest {
    std::optional<std::uint64_t> system_free_min_bytes;
    std::optional<std::uint64_t> job_memory_max_bytes;
    std::optional<std::uint32_t> max_processes;
    std::optional<std::uint64_t> run_limit_ms;
    std::optional<std::uint32_t> heartbeat_timeout_ms;
    std::optional<std::uint32_t> load_limit_ms;
    std::optional<std::uint32_t> scan_class_limit_ms;
    std::optional<std::uint32_t> selftest_limit_ms;
    std::optional<std::uint32_t> test_limit_ms;
    std::optional<std::uint32_t> profile_test_limit_ms;
};

struct PluginScanOptions {
    bool static_only = false;
    std::string data_dir;
    std::string runner_path;
    RunnerLimitRequest limits;
    bool dumps = true;
    bool pseudo_user = true;
    bool pseudo_user_onedrive = false;
    bool keep_vm = false;
    void* sandbox = nullptr;
    std::string work_dir;
    bool uncontained = false;
    std::string consent;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void()> on_session_start;
};

// The machine facts the scan document records.
struct ScanGpu {
    std::string name;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::string driver_version;
    bool software = false;
};
struct ScanMonitor {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t dpi = 0;
    bool primary = false;
};
struct ScanSystem {
    std::string os_name;
    std::string os_version;
    std::string os_display_version;
    std::string os_edition;
    std::string architecture = "x64";
    std::string cpu;
    std::uint32_t logical_processors = 0;
    std::uint64_t total_memory_bytes = 0;
    bool is_admin = false;
    bool desktop_available = false;
    std::string desktop_reason;
    std::vector<ScanGpu> gpus;
    std::vector<ScanMonitor> monitors;
};
ScanSystem read_scan_system();

struct PseudoUserFacts {
    std::string path;
    bool onedrive = false;
};

struct PluginScanReport {
    StaticInspection inspection;
    bool session_attempted = false;
    std::vector<SheetResult> results;
    ScanSystem system;
    std::optional<PseudoUserFacts> pseudo_user;
    std::string pseudo_user_error;
    std::string containment = "contained";
    bool app_container = true;
    std::uint32_t capabilities = 0;
    bool ui_restrictions = false;
    std::string consent;
    bool token_checked = false;
    bool token_app_container = false;
    std::string integrity;
    bool admin_enabled = false;
    bool admin_dropped = false;
    bool sandbox_path_long = false;
    std::string started_at;
    std::uint64_t duration_ms = 0;
    std::string scan_file;
    // Why "scan.json" could not be written; a scan that lost its document
    // does not end as a success.
    std::string scan_file_error;
};

int scan_exit_code(const PluginScanReport& report);
PluginScanReport run_plugin_scan(const std::string& path, const PluginScanOptions& options);

json::Json sheet_verdicts_json(const std::vector<SheetResult>& results);
json::Json scan_document_json(const PluginScanReport& report);
json::Json scan_report_json(const PluginScanReport& report);
json::Json environment_json(const PluginScanReport& report);
json::Json scan_session_json(const PluginScanReport& report);
std::string write_scan_json(const PluginScanReport& report);

std::string shape_label(PluginShape shape);
std::string static_text_report(const PluginScanReport& report);
std::string scan_text_report(const PluginScanReport& report);

}  // namespace quarnel::core
