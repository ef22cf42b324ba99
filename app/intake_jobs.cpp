// Taking a plug-in in: the static inspection on the long-job thread, then the
// contained scan; and the rescan outside the AppContainer after consent.
#include "app/app.h"
#include "core/platform/files.h"
#include "core/platform/job_limit_probe.h"
#include "core/platform/runner_process.h"
#include "core/platform/system_info.h"
#include "core/scan/scan_report.h"
#include "core/scan/static_inspection.h"
#include "core/session/limits.h"
#include "core/session/sandbox.h"
#include "core/gui_messages/intake_payloads.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kBusyIntake = "受け付けと静的チェックをしています（プラグインは動かしません）";
constexpr std::string_view kBusyScan = "スキャンしています（プラグインを、閉じ込めの中で読み込んで、クラスを取り出しています）";
constexpr std::string_view kBusyScanNoContainer =
    "スキャンしています（この PC には AppContainer がないので、閉じ込めの中では読み込めません。このあと、閉じ込めの外で読み込む承諾をお願いします）";
constexpr std::string_view kBusyRescan = "閉じ込めの外でスキャンし直しています（承諾つき。";
constexpr std::string_view kBusyKeptConsent = "前の実行と同じく、承諾つきで閉じ込めの外でスキャンしています（";

// The guards a scan outside the AppContainer keeps, closing its busy line:
// the Job's limits only where this PC was seen to enforce them.
std::string outside_busy_text(std::string_view start) {
    const platform::JobLimitsSeen seen = platform::job_limits_seen();
    const std::string unheld = platform::unheld_job_limit_words(seen);
    if (unheld.empty()) return std::string(start) + "Job と歯止めは、そのまま効いています）";
    return std::string(start) + platform::held_guard_words(seen) + "の歯止めは、そのまま効いています。Job の" + unheld +
           "の上限は、この PC の OS が守らせません）";
}
constexpr std::string_view kGateIntake = "ほかの処理の途中です。終わってから、もう一度入れてください";
constexpr std::string_view kGateRescan = "ほかの処理の途中です。終わってから、もう一度押してください";
constexpr std::string_view kNothingToRescan = "スキャンし直すプラグインがありません。先にプラグインを入れてください";
constexpr std::uint64_t kStartMemoryMargin = 268435456;  // 256 MiB above the guard

// The copy the inspection staged in a new run folder is not kept: the run
// makes its own.
void remove_staged_copy(const core::StaticInspection& inspection) {
    if (!inspection.work_folder || inspection.work_folder->path.empty()) return;
    platform::RemovalCounts counts;
    std::string ignored;
    platform::remove_directory_tree(inspection.work_folder->path, counts, ignored);
}

}  // namespace

// Free memory now and the memory a run needs to start, both 0 when unknown.
std::pair<std::uint64_t, std::uint64_t> memory_for_start() {
    const platform::MemoryStatus status = platform::read_memory_status();
    if (!status.ok) return {0, 0};
    return {status.available_bytes,
            core::guard_limits_here(status.total_bytes).system_free_min_bytes + kStartMemoryMargin};
}

void App::open_input(const std::string& path, const std::string& consented_sha256) {
    const std::string data = data_folder_;
    if (!run_long_job([this, path, data, consented_sha256] { run_intake(path, data, consented_sha256); }))
        notice(kGateIntake);
}

void App::run_intake(const std::string& path, const std::string& data_folder, const std::string& consented_sha256) {
    {
        std::lock_guard lock(scan_mutex_);
        scanned_.reset();
    }
    emit("busy", message_payload(kBusyIntake));
    core::IntakeOptions options;
    options.data_folder = data_folder;
    options.copy_folder_name = "plugin";
    const core::StaticInspection inspection = core::inspect_plugin(path, options);
    remove_staged_copy(inspection);
    emit("intake", core::gui_messages::intake_json(inspection));
    const auto [available, start] = memory_for_start();
    emit("memory", core::gui_messages::memory_json(available, start));
    if (!inspection.accepted || !inspection.error.empty() || inspection.module_path.empty()) return;
    // The consent of the run being repeated holds for the very build it was
    // given for; another file at the same place is asked about again.
    if (!consented_sha256.empty() && inspection.plugin_sha256 == consented_sha256) {
        emit("busy", message_payload(outside_busy_text(kBusyKeptConsent)));
        run_scan(path, data_folder, true, true);
        return;
    }
    run_scan(path, data_folder, false);
}

void App::run_scan(const std::string& path, const std::string& data_folder, bool uncontained, bool busy_told) {
    if (!busy_told)
        emit("busy", message_payload(uncontained                ? outside_busy_text(kBusyRescan)
                                     : app_container_offered() ? std::string(kBusyScan)
                                                               : std::string(kBusyScanNoContainer)));
    core::PluginScanOptions options;
    options.data_dir = data_folder;
    options.work_dir = settings_snapshot().work_root;
    options.uncontained = uncontained;
    options.consent = uncontained ? std::string(core::kWindowConsent) : "";
    options.cancel = &scan_cancel_;
    const core::PluginScanReport report = core::run_plugin_scan(path, options);
    remove_staged_copy(report.inspection);
    const core::ResultEntry* load = core::find_step_result(report.session, "load");
    ScannedInput input;
    input.path = path;
    input.scan = report.scan;
    input.loaded = report.session_attempted && report.session.outcome == core::SessionOutcome::completed &&
                   report.data_error.empty() && load && load->ok;
    const core::DesktopCheck desktop = core::check_interactive_desktop(report.system.desktop);
    input.desktop_ok = desktop.available;
    input.desktop_reason = desktop.reason;
    {
        std::lock_guard lock(scan_mutex_);
        scanned_ = std::move(input);
    }
    emit("scan", core::gui_messages::scan_json(report));
}

void App::rescan_uncontained() {
    std::string path;
    {
        std::lock_guard lock(scan_mutex_);
        if (scanned_) path = scanned_->path;
    }
    if (path.empty()) {
        notice(kNothingToRescan);
        return;
    }
    const std::string data = data_folder_;
    if (!run_long_job([this, path, data] { run_scan(path, data, true); })) notice(kGateRescan);
}

}  // namespace quarnel::app
