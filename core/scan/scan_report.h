#pragma once
// Options and result of one scan, its exit code, the scan document and the
// text reports.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/json/json.h"
#include "core/platform/job_limit_probe.h"
#include "core/platform/system_info.h"
#include "core/scan/scan_data.h"
#include "core/scan/scan_verdicts.h"
#include "core/session/session_types.h"
#include "core/scan/static_inspection.h"

namespace quarnel::core {


class RunnerAheadSlot;
struct PluginScanReport;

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
    // Given with `sandbox`: the scan's runner is started beside the intake
    // and taken from here, and `runners_ahead_after` runners for the
    // sessions after the scan are started into it after it (the caller takes
    // or ends them).
    RunnerAheadSlot* ahead = nullptr;
    std::size_t runners_ahead_after = 0;
    // Called once the scan's session has ended and its data is read, while
    // the adapter listing may still be running.
    std::function<void(const PluginScanReport&)> on_session_end;
    // The adapter listing when its caller started it earlier
    // (`start_gpu_listing`); the scan starts its own without it.
    std::shared_ptr<platform::GpuListing> gpus;
};

// The adapter listing by the runner program beside this one (never a
// stand-in given for sessions: the figures are the machine's), started now
// in a process of its own; it takes longer than most of what a run does
// before its first test, so a run starts it as early as it can.
std::shared_ptr<platform::GpuListing> start_gpu_listing();


struct PseudoUserFacts {
    std::string path;
    bool onedrive = false;
};

struct PluginScanReport {
    StaticInspection inspection;
    bool session_attempted = false;
    SessionResult session;
    ScanData scan;
    std::string data_error;
    std::vector<ModuleInfoMismatch> moduleinfo_mismatches;
    std::vector<SheetResult> results;
    platform::SystemInfo system;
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
    // Why `admin_dropped` is false; empty when it is true or no runner ran.
    std::string admin_dropped_reason;
    bool sandbox_path_long = false;
    // The Job limits this PC was seen to enforce, found when a runner was
    // to start: the report promises no more than these.
    std::optional<platform::JobLimitsSeen> job_limits;
    std::string started_at;
    std::uint64_t duration_ms = 0;
    std::string scan_file;
    // Why "scan.json" could not be written; a scan that lost its document
    // does not end as a success.
    std::string scan_file_error;
    // What became of the verified copy when a session was to load it or
    // had stopped on it (staged_copy.h): the scan judged nothing of the
    // plug-in then, and ends as the tool's failure.
    std::string copy_problem;
    // The copy found changed as the session that loaded the plug-in ended
    // (the scan's own results stand; nothing more is to be loaded from the
    // copy), said of that session where it ran outside the AppContainer;
    // empty otherwise.
    std::string copy_changed_in_session;
};

int scan_exit_code(const PluginScanReport& report);
const ResultEntry* find_step_result(const SessionResult& session, std::string_view name);
// `bare_windows`: the runner times bare windows of its own before the load.
std::string load_command_for(const PluginScanReport& report, bool bare_windows = false);
PluginScanReport run_plugin_scan(const std::string& path, const PluginScanOptions& options);

json::Json sheet_verdicts_json(const std::vector<SheetResult>& results);
json::Json scan_document_json(const PluginScanReport& report);
json::Json scan_report_json(const PluginScanReport& report);
json::Json environment_json(const PluginScanReport& report);
json::Json scan_session_json(const PluginScanReport& report);
json::Json classes_json(const ClassDetail& detail);
std::string outcome_label(SessionOutcome outcome);
// Where a scan's plug-in was loaded, the one decision every view of a scan
// takes its words from (the command line's header, the window's class
// list): nowhere when no runner started, else inside or outside the
// container as the runner ran (an uncontained runner never counts as one
// inside), and whether the runner did load it.
enum class ScanLoadPlace { none, inside, outside };
struct ScanLoad {
    ScanLoadPlace place = ScanLoadPlace::none;
    bool loaded = false;
};
ScanLoad scan_load(const PluginScanReport& report);
// "none", "inside", "outside".
std::string_view scan_load_place_name(ScanLoadPlace place);
// The scan header's words on where the plug-in was loaded: inside or outside
// the container when the runner loaded it, that it was tried and not loaded,
// or that nothing was loaded because no runner started.
std::string loaded_where_text(const PluginScanReport& report);
std::vector<ScanClass>::const_iterator find_first_audio_class(const std::vector<ScanClass>& classes);
std::string write_scan_json(const PluginScanReport& report);

std::string shape_label(PluginShape shape);
// `pick` is the command line that the text of a plain folder asks the user to
// give one of the plug-ins found to.
inline constexpr std::string_view kStaticScanCommand = "quarnel-cli scan <そのパス> --static-only";
std::string static_text_report(const PluginScanReport& report, std::string_view pick = kStaticScanCommand);
std::string scan_text_report(const PluginScanReport& report, std::string_view pick = kStaticScanCommand);

}  // namespace quarnel::core
