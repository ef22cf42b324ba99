#include "core/scan/contained_scan.h"

#include <memory>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/job_limit_probe.h"
#include "core/platform/text.h"
#include "core/protocol/messages.h"
#include "core/scan/framework_hints.h"
#include "core/scan/scan_verdicts.h"
#include "core/scan/staged_copy.h"
#include "core/session/runner_ahead.h"
#include "core/session/runner_session.h"
#include "core/session/runner_start.h"

namespace quarnel::core {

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

// No session runs on a copy that is not the one scanned (a runner started
// ahead for it goes unused and is ended): true when the copy is not.
bool refused_changed_copy(PluginScanReport& report) {
    report.copy_problem = staged_copy_problem(report.inspection);
    if (report.copy_problem.empty()) return false;
    report.session_attempted = true;
    report.session.outcome = SessionOutcome::launch_failed;
    report.session.code = kCopyChangedCode;
    report.session.message = report.copy_problem;
    report.session.all_exited = true;
    report.results.push_back(copy_changed_result(report.copy_problem));
    return true;
}

// The sandbox the scan's session runs in: the caller's, or one of the scan's
// own (released once the scan is done), granted the copied plug-in; none,
// with the reason, when it cannot be had.
struct ScanSandbox {
    Sandbox* sandbox = nullptr;
    std::unique_ptr<Sandbox> own;
    std::string error;
};

ScanSandbox ready_sandbox(const PluginScanOptions& options, const StaticInspection& s, const std::string& runner,
                          bool runner_found) {
    ScanSandbox ready;
    ready.sandbox = static_cast<Sandbox*>(options.sandbox);
    if (!ready.sandbox && runner_found) {
        SandboxOptions so;
        so.work_root = resolve_work_root(options.work_dir, options.data_dir);
        so.runner_source = runner;
        so.uncontained = options.uncontained;
        so.consent = options.consent;
        ready.own = create_sandbox(so, ready.error);
        if (ready.own) {
            ready.own->keep = options.keep_vm;
            ready.sandbox = ready.own.get();
        }
    }
    if (ready.sandbox) {
        std::string error;
        if (!ready.sandbox->allow_folder(join_path(s.work_folder->path, "plugin"), error)) {
            ready.error = "写したプラグインに、AppContainer の許可を足せない: " + error;
            ready.sandbox = nullptr;
        }
    }
    return ready;
}

void refuse_without_containment(PluginScanReport& report, const PluginScanOptions& options,
                                const std::string& sandbox_error) {
    report.session_attempted = true;
    report.session.outcome = SessionOutcome::launch_failed;
    report.session.code = "containment_unavailable";
    report.session.message = sandbox_failure_prefix(options.uncontained) + sandbox_error;
    report.results.push_back(judge_load_outcome(report.session, report.scan, report.data_error));
}

void note_containment(PluginScanReport& report, const Sandbox& sandbox) {
    const bool has_app_container = !sandbox.sid.empty();
    report.containment = has_app_container ? "contained" : "uncontained";
    report.app_container = has_app_container;
    report.consent = sandbox.consent;
    report.sandbox_path_long = sandbox.path_long;
    report.job_limits = platform::job_limits_seen();
}

// The pseudo user made ahead is the session's when the session runs in the
// sandbox it was made for.
std::optional<protocol::VmRoot> session_pseudo_user(PluginScanReport& report, const PluginScanOptions& options,
                                                    const EarlyPseudoUser& early, Sandbox* sandbox) {
    std::optional<protocol::VmRoot> vm;
    if (early.tried && sandbox == static_cast<Sandbox*>(options.sandbox)) {
        vm = early.vm;
        report.pseudo_user_error = early.error;
    } else if (sandbox) {
        vm = make_pseudo_user(*sandbox, options, report.pseudo_user_error);
    }
    if (vm) report.pseudo_user = PseudoUserFacts{vm->path, vm->onedrive};
    return vm;
}

// The request's steps; the session takes the runner started ahead for it.
void add_scan_steps(SessionRequest& request, const PluginScanReport& report, const PluginScanOptions& options) {
    request.steps.push_back({"load", load_command_for(report), 1, true, 0, ""});
    request.steps.push_back({"scan", protocol::scan_command(), 2, false, 0, ""});
    request.steps.push_back({"unload", protocol::unload_command(), 1, false, 0, ""});
    request.ahead = options.ahead;
}

void run_scan_session(PluginScanReport& report, const PluginScanOptions& options, const SessionRequest& request) {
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
}

void read_session_data(PluginScanReport& report) {
    for (const DataEntry& entry : report.session.data) {
        std::string error;
        if (!read_scan_data(entry.kind, entry.payload, report.scan, error)) {
            report.data_error = "「" + core::truncate_utf8(entry.kind, 32) + "」: " + error;
            break;
        }
    }
}

// A load that failed or a session that stopped on a copy that is no longer
// the verified one says nothing of the plug-in.
void check_copy_after_session(PluginScanReport& report, bool loaded) {
    const StaticInspection& s = report.inspection;
    // The plug-in's code ran in a session whose load got as far as the
    // plug-in's own code, or that the plug-in stopped in its load; a load
    // the system refused (another build's module in our copy) ran none.
    const bool ran = plugin_code_ran_in_load(load_reach(report.session), stopped_by_plugin(report.session.outcome));
    if (!loaded) {
        const std::string change = staged_copy_change(s);
        report.copy_problem = change.empty() || !copy_change_may_be_plugins(ran, report.session.contained)
                                  ? staged_copy_problem(s)
                                  : copy_changed_in_session(s, "スキャンのセッション", change);
    } else if (const std::string change = staged_copy_change(s, false); !change.empty()) {
        // Outside the AppContainer the plug-in ran with the right to write
        // its own bundle.
        report.copy_changed_in_session = report.session.contained
                                             ? staged_copy_problem(s)
                                             : copy_changed_in_session(s, "スキャンのセッション", change);
    }
}

SheetResult load_verdict(const PluginScanReport& report, const ResultEntry* load, bool has_app_container) {
    const StaticInspection& s = report.inspection;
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
    return load01;
}

// What the session reported, read and judged: LOAD-01, the factory's sheet,
// and LOAD-12 held against the classes the plug-in made.
void judge_session(PluginScanReport& report, bool has_app_container) {
    read_session_data(report);
    const ResultEntry* load = find_step_result(report.session, "load");
    const bool loaded = report.session.outcome == SessionOutcome::completed && report.data_error.empty() &&
                        load != nullptr && load->ok;
    if (loaded) report.moduleinfo_mismatches = check_against_moduleinfo(report.scan);
    check_copy_after_session(report, loaded);
    report.results.push_back(load_verdict(report, load, has_app_container));
    report.results.push_back(judge_factory_info(report.scan, report.moduleinfo_mismatches, loaded));
    for (SheetResult& r : report.results) {
        if (r.sheet_id != "LOAD-12") continue;
        SheetResult compared = compare_moduleinfo(r, report.scan, report.moduleinfo_mismatches, loaded);
        // The session read moduleinfo.json from our copy while the copy
        // changed: a file it could not read, or read other than it was
        // verified, says nothing sure of the plug-in's own file.
        if (r.verdict == Verdict::pass && compared.verdict != Verdict::pass && !report.copy_changed_in_session.empty()) {
            compared = copy_changed_result(report.copy_changed_in_session);
            compared.sheet_id = "LOAD-12";
        }
        r = std::move(compared);
    }
}

void remove_pseudo_user(const protocol::VmRoot& vm) {
    platform::RemovalCounts counts;
    std::string ignored;
    platform::remove_directory_tree(vm.path, counts, ignored);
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
    // Settled before the scan's document is written.
    request.samples_settled_later = true;
    return request;
}

void run_contained_scan(PluginScanReport& report, const PluginScanOptions& options, const EarlyPseudoUser& early) {
    const StaticInspection& s = report.inspection;
    if (options.on_session_start) options.on_session_start();
    if (refused_changed_copy(report)) return;
    const std::string runner = runner_executable_path(options.runner_path);
    const bool runner_found = !runner.empty() && platform::path_kind(runner) == platform::PathKind::file;
    ScanSandbox ready = ready_sandbox(options, s, runner, runner_found);
    auto release = [&] {
        if (ready.own) release_sandbox(*ready.own);
    };
    Sandbox* sandbox = ready.sandbox;
    if (!sandbox && runner_found) {
        refuse_without_containment(report, options, ready.error);
        release();
        return;
    }
    const bool has_app_container = sandbox != nullptr && !sandbox->sid.empty();
    if (sandbox) note_containment(report, *sandbox);
    const std::optional<protocol::VmRoot> vm = session_pseudo_user(report, options, early, sandbox);
    SessionRequest request = scan_request(options, sandbox, vm, s.work_folder->path);
    add_scan_steps(request, report, options);
    run_scan_session(report, options, request);
    if (vm && !options.keep_vm) remove_pseudo_user(*vm);
    judge_session(report, has_app_container);
    release();
}

}  // namespace quarnel::core
