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
#include "core/protocol/vm_profile.h"
#include "core/scan/scan_report.h"
#include "core/scan/staged_copy.h"
#include "core/session/runner_ahead.h"
#include "core/session/runner_session.h"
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

// The pseudo user made for the scan's runner before the session is made
// ready, so that the runner can start meanwhile: kept for the session,
// removed when it does not come to one.
struct EarlyPseudoUser {
    bool tried = false;
    std::optional<protocol::VmRoot> vm;
    std::string error;
};

// The contained half: one runner session that loads, scans and unloads the
// verified copy, then the verdicts drawn from what it reported.
void run_contained_scan(PluginScanReport& report, const PluginScanOptions& options, const EarlyPseudoUser& early);

// The pseudo user: only inside an AppContainer, where the runner cannot
// reach the real profile anyway.
std::optional<protocol::VmRoot> make_pseudo_user(const Sandbox& sandbox, const PluginScanOptions& options,
                                                 std::string& error);

// The scan's session request but for its steps and callbacks.
SessionRequest scan_request(const PluginScanOptions& options, Sandbox* sandbox,
                            const std::optional<protocol::VmRoot>& vm, const std::string& work_folder);

const ResultEntry* find_step_result(const SessionResult& session, std::string_view name) {
    for (const ResultEntry& r : session.results)
        if (r.command == name) return &r;
    return nullptr;
}

std::string load_command_for(const PluginScanReport& report) {
    const StaticInspection& s = report.inspection;
    if (!s.work_folder || s.module_path.empty()) return {};
    if (s.shape == PluginShape::bundle || s.shape == PluginShape::malformed_bundle)
        return protocol::load_command(join_relative(s.work_folder->plugin_path, s.module_path),
                                      s.work_folder->plugin_path);
    return protocol::load_command(s.work_folder->plugin_path, "");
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

PluginScanReport run_plugin_scan(const std::string& path, const PluginScanOptions& options) {
    PluginScanReport report;
    const std::uint64_t started_tick = GetTickCount64();
    report.started_at = platform::local_time_iso_text();
    // The adapters are listed by the runner program beside this one (never a
    // stand-in given for sessions: the figures are the machine's), in its own
    // process, while the scan goes on: the longest of the scan's parts, so it
    // is started first.
    const std::string lister = runner_executable_path("");
    platform::GpuListing gpus(lister, protocol::join_command_line(lister, {platform::kListGpusArgument}));
    report.system = platform::read_system_info();
    IntakeOptions intake;
    intake.data_folder = options.data_dir;
    report.inspection = inspect_plugin(path, intake);
    stamp_staged_copy(report.inspection);
    report.results = report.inspection.results;
    const StaticInspection& s = report.inspection;
    const bool contained = !options.static_only && s.accepted && s.error.empty() && s.work_folder &&
                           !s.module_path.empty();
    // The scan's runner starts while the session is made ready (the copy
    // checked, the folders granted, the Job's limits probed), in the
    // caller's sandbox. Not before the intake has verified the copy: a
    // runner is there only once there is a verified copy for it to load
    // (the intake does not notice its own copy going while it inspects it).
    EarlyPseudoUser early;
    Sandbox* given = static_cast<Sandbox*>(options.sandbox);
    if (contained && options.ahead && given && !(options.cancel && options.cancel->load())) {
        early.tried = true;
        early.vm = make_pseudo_user(*given, options, early.error);
        options.ahead->start(scan_request(options, given, early.vm, ""));
    }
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
    write_scan_file(report, started_tick);
    return report;
}


namespace {

// LOAD-01 of a scan whose copy was not the verified one when its session was
// to load it, or after the session stopped on it: nothing of the plug-in is
// judged.
SheetResult copy_changed_result(const std::string& problem) {
    SheetResult r;
    r.sheet_id = "LOAD-01";
    r.verdict = Verdict::not_run;
    r.code = kCopyChangedCode;
    r.message = problem;
    return r;
}

}  // namespace

std::optional<protocol::VmRoot> make_pseudo_user(const Sandbox& sandbox, const PluginScanOptions& options,
                                                 std::string& error) {
    if (!options.pseudo_user || sandbox.sid.empty()) return std::nullopt;
    const protocol::VmRoot root = protocol::make_vm_root(sandbox.subfolder_path("vm"), options.pseudo_user_onedrive);
    for (const std::string& folder : protocol::vm_profile_folders(root)) {
        std::string made_error;
        if (!platform::create_directories(folder, made_error)) {
            error = "仮のユーザーを作れない: " + made_error;
            return std::nullopt;
        }
    }
    return root;
}

SessionRequest scan_request(const PluginScanOptions& options, Sandbox* sandbox,
                            const std::optional<protocol::VmRoot>& vm, const std::string& work_folder) {
    SessionRequest request;
    if (vm) {
        request.environment = protocol::vm_environment(*vm);
        request.runner_arguments = protocol::vm_runner_arguments(*vm);
    }
    request.runner_path = options.runner_path;
    request.work_folder = work_folder;
    request.data_dir = options.data_dir;
    request.work_dir = options.work_dir;
    request.sandbox = sandbox;
    request.limits = options.limits;
    request.dumps = options.dumps;
    request.cancel = options.cancel;
    request.kind = 2;
    return request;
}

void run_contained_scan(PluginScanReport& report, const PluginScanOptions& options, const EarlyPseudoUser& early) {
    const StaticInspection& s = report.inspection;
    if (options.on_session_start) options.on_session_start();
    report.copy_problem = staged_copy_problem(s);
    if (!report.copy_problem.empty()) {
        // No session runs on a copy that is not the one scanned (a runner
        // started ahead for it goes unused and is ended).
        report.session_attempted = true;
        report.session.outcome = SessionOutcome::launch_failed;
        report.session.code = kCopyChangedCode;
        report.session.message = report.copy_problem;
        report.session.all_exited = true;
        report.results.push_back(copy_changed_result(report.copy_problem));
        return;
    }
    const std::string runner = runner_executable_path(options.runner_path);
    const bool runner_found = !runner.empty() && platform::path_kind(runner) == platform::PathKind::file;

    Sandbox* sandbox = static_cast<Sandbox*>(options.sandbox);
    std::unique_ptr<Sandbox> own;
    std::string sandbox_error;
    if (!sandbox && runner_found) {
        SandboxOptions so;
        so.work_root = resolve_work_root(options.work_dir, options.data_dir);
        so.runner_source = runner;
        so.uncontained = options.uncontained;
        so.consent = options.consent;
        own = create_sandbox(so, sandbox_error);
        if (own) {
            own->keep = options.keep_vm;
            sandbox = own.get();
        }
    }
    if (sandbox) {
        std::string error;
        if (!sandbox->allow_folder(join_path(s.work_folder->path, "plugin"), error)) {
            sandbox_error = "写したプラグインに、AppContainer の許可を足せない: " + error;
            sandbox = nullptr;
        }
    }
    auto release = [&] {
        if (own) release_sandbox(*own);
    };
    if (!sandbox && runner_found) {
        report.session_attempted = true;
        report.session.outcome = SessionOutcome::launch_failed;
        report.session.code = "containment_unavailable";
        report.session.message = sandbox_failure_prefix(options.uncontained) + sandbox_error;
        report.results.push_back(judge_load_outcome(report.session, report.scan, report.data_error));
        release();
        return;
    }
    const bool has_app_container = sandbox != nullptr && !sandbox->sid.empty();
    if (sandbox) {
        report.containment = has_app_container ? "contained" : "uncontained";
        report.app_container = has_app_container;
        report.consent = sandbox->consent;
        report.sandbox_path_long = sandbox->path_long;
        report.job_limits = platform::job_limits_seen();
    }

    std::optional<protocol::VmRoot> vm;
    if (early.tried && sandbox == static_cast<Sandbox*>(options.sandbox)) {
        vm = early.vm;
        report.pseudo_user_error = early.error;
    } else if (sandbox) {
        vm = make_pseudo_user(*sandbox, options, report.pseudo_user_error);
    }
    if (vm) report.pseudo_user = PseudoUserFacts{vm->path, vm->onedrive};

    SessionRequest request = scan_request(options, sandbox, vm, s.work_folder->path);
    request.steps.push_back({"load", load_command_for(report), 1, true, 0, ""});
    request.steps.push_back({"scan", protocol::scan_command(), 2, false, 0, ""});
    request.steps.push_back({"unload", protocol::unload_command(), 1, false, 0, ""});
    if (options.ahead) {
        request.ahead = options.ahead;
        // The scan step goes out once the plug-in loaded: the next session's
        // runner starts while this one scans and unloads it.
        if (options.ahead_after_load)
            request.on_step = [&options, &request](std::uint64_t index) {
                if (index == 1) options.ahead->start(request);
            };
    }

    report.session_attempted = true;
    if (options.cancel && options.cancel->load()) {
        report.session.outcome = SessionOutcome::cancelled;
        report.session.code = "cancelled";
        report.session.message = "使う人が止めた";
        report.session.all_exited = true;
    } else {
        report.session = run_runner_session(request);
    }
    const auto& iso = report.session.isolation;
    report.capabilities = iso.capabilities;
    report.token_checked = iso.checked;
    report.token_app_container = iso.app_container;
    report.integrity = iso.integrity;
    report.admin_enabled = iso.admin_enabled;
    report.admin_dropped = iso.admin_dropped;
    report.admin_dropped_reason = iso.admin_reason;

    if (vm && !options.keep_vm) {
        platform::RemovalCounts counts;
        std::string ignored;
        platform::remove_directory_tree(vm->path, counts, ignored);
    }

    for (const DataEntry& entry : report.session.data) {
        std::string error;
        if (!read_scan_data(entry.kind, entry.payload, report.scan, error)) {
            report.data_error = "「" + core::truncate_utf8(entry.kind, 32) + "」: " + error;
            break;
        }
    }
    const ResultEntry* load = find_step_result(report.session, "load");
    const bool loaded = report.session.outcome == SessionOutcome::completed && report.data_error.empty() &&
                        load != nullptr && load->ok;
    if (loaded) report.moduleinfo_mismatches = check_against_moduleinfo(report.scan);

    // A load that failed or a session that stopped on a copy that is no
    // longer the verified one says nothing of the plug-in.
    // The plug-in's code ran in a session whose load has a result or that
    // the plug-in stopped.
    const SessionOutcome ended = report.session.outcome;
    const bool ran = load != nullptr || ended == SessionOutcome::crashed || ended == SessionOutcome::hung ||
                     ended == SessionOutcome::guard;
    if (!loaded) {
        const std::string change = staged_copy_change(s);
        report.copy_problem = change.empty() || !ran || report.session.contained
                                  ? staged_copy_problem(s)
                                  : copy_changed_in_session(s, "スキャンのセッション", change);
    } else if (const std::string change = staged_copy_change(s, false); !change.empty()) {
        // Outside the AppContainer the plug-in ran with the right to write
        // its own bundle.
        report.copy_changed_in_session = report.session.contained
                                             ? staged_copy_problem(s)
                                             : copy_changed_in_session(s, "スキャンのセッション", change);
    }
    SheetResult load01 = report.copy_problem.empty() ? judge_load_outcome(report.session, report.scan, report.data_error)
                                                     : copy_changed_result(report.copy_problem);
    if (load01.code == "load_failed" && load != nullptr && s.pe) {
        const bool error_126 = load->message.find("（OS の番号 126）") != std::string::npos;
        load01.message += explain_missing_dlls(
            find_missing_dlls(*s.pe, dll_exists_in(platform::dll_search_folders())), error_126);
    }
    if ((load01.code == "load_failed" || load01.code == "class_failed" || load01.verdict == Verdict::crashed) &&
        s.frameworks && has_app_container)
        load01.message += pace_note(*s.frameworks);
    report.results.push_back(load01);
    report.results.push_back(judge_factory_info(report.scan, report.moduleinfo_mismatches, loaded));
    for (SheetResult& r : report.results)
        if (r.sheet_id == "LOAD-12") r = compare_moduleinfo(r, report.scan, report.moduleinfo_mismatches, loaded);
    release();
}

}  // namespace quarnel::core
