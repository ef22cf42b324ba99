#include <windows.h>

#include <algorithm>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/scan/scan_report.h"

namespace quarnel::core {

namespace {

bool sheet_id_less(const SheetResult& a, const SheetResult& b) {
    return std::lexicographical_compare(a.sheet_id.begin(), a.sheet_id.end(), b.sheet_id.begin(), b.sheet_id.end(),
                                        [](char x, char y) {
                                            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                        });
}

void write_scan_file(PluginScanReport& report, std::uint64_t started_tick) {
    std::stable_sort(report.results.begin(), report.results.end(), sheet_id_less);
    report.duration_ms = GetTickCount64() - started_tick;
    const auto& work = report.inspection.work_folder;
    if (!work || work->path.empty()) return;
    const std::string file = join_path(work->path, "scan.json");
    std::string error;
    if (platform::write_file(file, write_scan_json(report), error)) {
        report.scan_file = file;
    } else {
        report.scan_file_error = "scan.json を書けない（" + file + "）: " + error;
    }
}

}  // namespace

int scan_exit_code(const PluginScanReport& report) {
    if (!report.scan_file_error.empty()) return 3;
    if (!report.session_attempted) return static_exit_code(report.inspection);
    // The contained part reports through the session judgements.
    for (const SheetResult& r : report.results)
        if (r.verdict == Verdict::fail || r.verdict == Verdict::crashed) return 1;
    return 0;
}

PluginScanReport run_plugin_scan(const std::string& path, const PluginScanOptions& options) {
    PluginScanReport report;
    const std::uint64_t started_tick = GetTickCount64();
    report.started_at = platform::local_time_iso_text();
    report.system = read_scan_system();
    IntakeOptions intake;
    intake.data_folder = options.data_dir;
    report.inspection = inspect_plugin(path, intake);
    report.results = report.inspection.results;
    const StaticInspection& s = report.inspection;
    const bool contained = !options.static_only && s.accepted && s.error.empty() && s.work_folder &&
                           !s.module_path.empty();
    (void)contained;
    write_scan_file(report, started_tick);
    return report;
}

ScanSystem read_scan_system() {
    ScanSystem system;
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    system.logical_processors = info.dwNumberOfProcessors;
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) system.total_memory_bytes = memory.ullTotalPhys;
    return system;
}

}  // namespace quarnel::core
