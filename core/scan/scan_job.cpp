#include <windows.h>
// <excpt.h> (through windows.h) turns every later `exception_code` into
// `_exception_code`; the session's result has a member of that name, which the
// files compiled after this one in a unit must still see.
#undef exception_code

#include <algorithm>
#include <optional>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/system_info.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/protocol/identifiers.h"
#include "core/protocol/messages.h"
#include "core/scan/contained_scan.h"
#include "core/scan/scan_report.h"
#include "core/scan/staged_copy.h"
#include "core/session/runner_ahead.h"
#include "core/session/runner_session.h"
#include "core/session/runner_start.h"
#include "core/session/sandbox.h"
#include "core/words/exit_codes.h"

namespace quarnel::core {

namespace {

// Far beyond a listing's usual second, on a PC as busy as it may be.
constexpr std::uint32_t kGpuListingLimitMs = 30000;
constexpr const char* kListerNotOurs =
    "GPU の一覧を待たずに止めた: 一覧を出すのと同じ実行役のプログラムが、スキャンでやりとりを始めなかった（Quarnel "
    "の実行役ではないのかもしれない）";

// The session's runner never said hello, and the lister is that same
// program: waiting for its listing would only wait for its time-out.
bool lister_not_ours(const PluginScanReport& report, const std::string& lister, const PluginScanOptions& options) {
    const SessionResult& s = report.session;
    if (!report.session_attempted || s.outcome != SessionOutcome::runner_error || !s.runner_version.empty())
        return false;
    const std::string runner = runner_executable_path(options.runner_path);
    return !lister.empty() && equals_ignoring_case(platform::absolute_path(runner), platform::absolute_path(lister));
}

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
    if (platform::write_file_replacing(file, write_scan_json(report), error)) {
        report.scan_file = file;
    } else {
        report.scan_file_error = "scan.json を書けない（" + file + "）: " + error;
    }
}

}  // namespace

const ResultEntry* find_step_result(const SessionResult& session, std::string_view name) {
    for (const ResultEntry& r : session.results)
        if (r.command == name) return &r;
    return nullptr;
}

std::string load_command_for(const PluginScanReport& report, bool bare_windows) {
    const StaticInspection& s = report.inspection;
    if (!s.work_folder || s.module_path.empty()) return {};
    if (s.shape == PluginShape::bundle || s.shape == PluginShape::malformed_bundle)
        return protocol::load_command(join_relative(s.work_folder->plugin_path, s.module_path),
                                      s.work_folder->plugin_path, bare_windows);
    return protocol::load_command(s.work_folder->plugin_path, "", bare_windows);
}

int scan_exit_code(const PluginScanReport& report) {
    if (!report.scan_file_error.empty() || !report.copy_problem.empty()) return kExitInputOrToolError;
    if (!report.session_attempted) return static_exit_code(report.inspection);
    switch (report.session.outcome) {
        case SessionOutcome::crashed:
        case SessionOutcome::hung:
        case SessionOutcome::guard:
        case SessionOutcome::runner_error:
        case SessionOutcome::cancelled: return kExitStopped;
        case SessionOutcome::launch_failed:
            return report.session.code == "system_memory_low" ? kExitStopped : kExitInputOrToolError;
        default: break;
    }
    if (!report.data_error.empty()) return kExitStopped;
    for (const SheetResult& r : report.results)
        if (r.verdict == Verdict::fail || r.verdict == Verdict::crashed) return kExitFailed;
    return kExitOk;
}

std::shared_ptr<platform::GpuListing> start_gpu_listing() {
    const std::string lister = runner_executable_path("");
    return std::make_shared<platform::GpuListing>(lister,
                                                  protocol::join_command_line(lister, {platform::kListGpusArgument}));
}

PluginScanReport run_plugin_scan(const std::string& path, const PluginScanOptions& options) {
    PluginScanReport report;
    const std::uint64_t started_tick = GetTickCount64();
    report.started_at = platform::local_time_iso_text();
    // The adapters are listed while the scan goes on: the longest of the
    // scan's parts, so it is started first when no caller started it.
    const std::string lister = runner_executable_path("");
    const std::shared_ptr<platform::GpuListing> listing = options.gpus ? options.gpus : start_gpu_listing();
    platform::GpuListing& gpus = *listing;
    // The scan's runner, and those of the first sessions after it, start
    // beside the intake and the static inspection, which they do not wait
    // for: a runner is given nothing before its session begins, and its
    // session loads the plug-in only from the copy the intake verified (it
    // checks the copy again first). Runners of an input the intake refuses
    // are ended with their Job.
    EarlyPseudoUser early;
    Sandbox* given = static_cast<Sandbox*>(options.sandbox);
    if (!options.static_only && options.ahead && given && !(options.cancel && options.cancel->load())) {
        early.tried = true;
        early.vm = make_pseudo_user(*given, options, early.error);
        options.ahead->start(scan_request(options, given, early.vm, ""));
        options.ahead->fill(1 + options.runners_ahead_after);
    }
    report.system = platform::read_system_info();
    IntakeOptions intake;
    intake.data_folder = options.data_dir;
    report.inspection = inspect_plugin(path, intake);
    stamp_staged_copy(report.inspection);
    report.results = report.inspection.results;
    const StaticInspection& s = report.inspection;
    const bool contained = !options.static_only && s.accepted && s.error.empty() && s.work_folder &&
                           !s.module_path.empty();
    if (!contained && options.ahead) options.ahead->discard();
    if (contained) run_contained_scan(report, options, early);
    if (contained && options.on_session_end) options.on_session_end(report);
    if (early.vm && !report.pseudo_user) {
        platform::RemovalCounts counts;
        std::string ignored;
        platform::remove_directory_tree(early.vm->path, counts, ignored);
    }
    report.system.gpus = lister_not_ours(report, lister, options) ? gpus.finish_now(kListerNotOurs)
                                                                  : gpus.finish(kGpuListingLimitMs);
    report.system.gpus_error = gpus.failure();
    settle_connection_samples(report.session);
    write_scan_file(report, started_tick);
    return report;
}

}  // namespace quarnel::core
