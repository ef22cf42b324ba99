#include "core/run/run_driver.h"

#include <set>

#include "core/attribution/attribution.h"
#include "core/catalogue/effective_settings.h"
#include "core/catalogue/profile.h"
#include "core/platform/capture.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/runner_process.h"
#include "core/platform/system_info.h"
#include "core/platform/text.h"
#include "core/run/class_identity.h"
#include "core/run/earlier_build.h"
#include "core/run/finish_run.h"
#include "core/run/run_evidence.h"
#include "core/run/run_conditions.h"
#include "core/run/run_judging.h"
#include "core/run/run_profile.h"
#include "core/run/outside_tools.h"
#include "core/run/run_sessions.h"
#include "core/run/run_state.h"
#include "core/run/stop_texts.h"
#include "core/scan/scan_data.h"
#include "core/scan/staged_copy.h"
#include "core/session/limits.h"
#include "core/session/runner_start.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kBadBaseline = "基準にする実行（--baseline）を使えない: ";
constexpr const char* kOlderWithBaseline =
    "--older と --baseline は、いっしょに指定できない（--older の古い版の記録が、基準になる）";
constexpr const char* kHistoryUnusable = "履歴に保存できないので、実行していない（保存しないで実行するなら --no-save）: ";
constexpr const char* kBadOlder = "古い版（--older）を使えない: ";
constexpr const char* kOlderNoGrant = "古い版（--older）に、AppContainer の許可を足せない: ";
// A test planned to take longer than its limit (one that plays in real time
// for a set length, under a shorter limit the user set) would only be cut
// off: it is not run, and the run says so before it starts.
void refuse_tests_longer_than_limit(const PluginRunOptions& o, PluginRunReport& r, RunState& state) {
    for (std::size_t i = 0; i < r.tests.size() && i < state.plan.entries.size(); ++i) {
        const TestResult& t = r.tests[i];
        if (!t.definition || t.limit_ms == 0 || state.plan.entries[i].status != PlanStatus::pending) continue;
        const std::uint64_t planned = planned_minimum_ms(o.counts, t.definition->id);
        if (planned < t.limit_ms) continue;
        const std::string text = "このテストは、決まった長さ（少なくとも " + std::to_string(planned) +
                                 " ミリ秒）処理し続けるが、テスト 1 件の上限（" + std::to_string(t.limit_ms) +
                                 " ミリ秒）がそれより短いので、走らせなかった。上限を長くするか、テストの長さを短くすれば走る";
        state.plan.mark_not_run(i, "limit_below_plan", text);
        if (o.on_text) o.on_text(std::string(t.definition->id) + "（" + t.class_name + "）: " + text + "。");
    }
}

constexpr const char* kEditorNotice =
    "エディターのテストでは、プラグインのウィンドウが画面に出ます。終わるまで、マウスとキーボードを操作しないでください。";
constexpr const char* kRandomNotice =
    "でたらめな順番の呼び出しでは、プラグインのウィンドウが画面に出たり消えたりします。終わるまで、マウスとキーボードを操作しないでください。";
constexpr const char* kMemoryLowBeforeTests =
    "スキャンの途中で、PC の空きメモリが歯止めを切ったので、実行していない（LOAD-01 を見る。ほかのアプリを閉じて、やり直してほしい）";
constexpr const char* kLoadFailedAtScan = "スキャンで読み込めなかったので、実行していない（LOAD-01 を見る）";
// Runners started for the first test sessions beside the scan: a quick run's
// all; each an idle process until its session (some 25 MB under Wine).
constexpr std::size_t kRunnersAheadAfterScan = 4;
constexpr const char* kScanRunnerError = "スキャンで、実行役とのやりとりがおかしくなったので、実行していない";

// The folders a run makes on its way (the data folder, its "runs", the work
// root) that were not there before it: a run refused before anything of it
// is kept removes those it left empty, so that it leaves no trace behind.
void note_folders_before(RunState& state) {
    const PluginRunOptions& o = state.options;
    const std::string data = absolute_data_dir(o.data_dir);
    std::vector<std::string> candidates;
    const std::string work_root = resolve_work_root(o.work_dir, o.data_dir);
    if (!work_root.empty()) candidates.push_back(platform::absolute_path(work_root));
    if (!data.empty()) {
        candidates.push_back(join_path(data, "runs"));
        candidates.push_back(data);
    }
    for (const std::string& c : candidates)
        if (platform::path_kind(c) == platform::PathKind::missing) state.folders_made.push_back(c);
}

void remove_folders_made_for_nothing(RunState& state) {
    for (const std::string& folder : state.folders_made) {
        if (platform::path_kind(folder) != platform::PathKind::directory) continue;
        const auto entries = platform::list_directory(folder);
        if (!entries || !entries->empty()) continue;
        platform::RemovalCounts counts;
        std::string ignored;
        platform::remove_directory_tree(folder, counts, ignored);
    }
    state.folders_made.clear();
}

// Every early return: the report carries the input path and the time it took;
// the sandbox goes with the state, and so do the folders made for the run.
PluginRunReport give_back(RunState& state, const std::string& plugin_path) {
    state.report.scan.inspection.path = plugin_path;
    state.report.duration_ms = run_elapsed_ms(state);
    state.ahead.discard();
    if (state.sandbox) release_sandbox(*state.sandbox);
    remove_folders_made_for_nothing(state);
    return std::move(state.report);
}

// A refusal of the command line's own input that only the scan could find
// (a class the plug-in does not have, an earlier build that cannot be used):
// the run never began, so nothing of it stays in the data folder.
PluginRunReport refuse_after_scan(RunState& state, const std::string& plugin_path) {
    PluginRunReport& r = state.report;
    if (r.scan.inspection.work_folder) {
        platform::RemovalCounts counts;
        std::string ignored;
        platform::remove_directory_tree(r.scan.inspection.work_folder->path, counts, ignored);
        r.scan.inspection.work_folder.reset();
        // The scan's document went with the folder: no line may name it.
        r.scan.scan_file.clear();
    }
    if (r.older_inspection) r.older_inspection->work_folder.reset();
    state.current_load = {};
    state.older_load = {};
    state.current_load_bare = {};
    state.older_load_bare = {};
    return give_back(state, plugin_path);
}

PluginRunReport finish(RunState& state) {
    state.ahead.discard();
    finish_run(state);
    if (state.sandbox) release_sandbox(*state.sandbox);
    if (!state.report.planned) remove_folders_made_for_nothing(state);
    return std::move(state.report);
}

Profile effective_profile(const PluginRunOptions& o) {
    Profile p;
    p.name = o.profile_name;
    p.preset = o.selection.preset;
    p.strictness = o.strictness;
    p.seed = o.seed;
    p.thresholds = o.thresholds;
    p.thresholds_written = o.threshold_sources;
    p.counts = o.counts;
    p.counts_written = o.count_sources;
    p.limits = o.limits;
    p.dumps = o.dumps;
    p.skip_parameters = o.skip_parameters;
    p.plugin_kind = o.selection.plugin_kind;
    return p;
}

std::string older_refusal(const StaticInspection& older, const PluginRunReport& report) {
    if (!older.accepted) return "受け付けられない形（" + older.reason.message + "）";
    if (!older.error.empty()) return older.error;
    if (!older.work_folder || older.module_path.empty()) return "作業フォルダーに写せなかった";
    if (older.plugin_sha256 == report.scan.inspection.plugin_sha256) return "調べる版と同じファイル（ハッシュが同じ）";
    return {};
}

bool opens_editors_randomly(const std::vector<SelectedTest>& tests, const RunState& state) {
    for (const SelectedTest& t : tests)
        if (t.applicable && t.definition && (t.definition->run_needs & run_random_calls) &&
            random_call_plan(state.options, state.report, state.report.scan.scan, t.class_id).caps.editor)
            return true;
    return false;
}

void prepare_old_state_inputs(RunState& state) {
    PluginRunReport& r = state.report;
    const std::string inputs = state.sandbox ? state.sandbox->subfolder_path("inputs") : std::string();
    for (std::size_t i = 0; i < state.selected.size(); ++i) {
        SelectedTest& s = state.selected[i];
        if (!s.applicable || !s.definition || !(s.definition->run_needs & run_feeds_previous_state)) continue;
        auto skip = [&](std::string code, std::string message) {
            s.applicable = false;
            s.code = std::move(code);
            s.message = std::move(message);
        };
        if (!state.baseline_model) {
            skip(state.compare_code, state.compare_message);
            continue;
        }
        const CompareInput& base = *state.baseline_model;
        if (!base.scan_completed) {
            skip("previous_scan_incomplete",
                 "前の版の実行（" + base.run_id + "）のスキャンが、最後まで進んでいないので、比べられない");
            continue;
        }
        if (!find_audio_class(base, s.class_id)) {
            skip("class_not_in_previous",
                 "前の版（実行 " + base.run_id + "）に、このクラス ID のオーディオのクラスがない（STATE-05 を見る）");
            continue;
        }
        auto snapshot = state.baseline_snapshots.find(s.class_id);
        if (snapshot == state.baseline_snapshots.end()) {
            auto error = state.baseline_snapshot_errors.find(s.class_id);
            skip("no_previous_snapshot",
                 error != state.baseline_snapshot_errors.end()
                     ? "前の版のビルドの、このクラスの状態の記録を読めない: " + error->second
                     : std::string("前の版のビルドに、このクラスの状態の記録がない（かんたん確認だけだった、状態が大きすぎた、記録の前に止まった など）"));
            continue;
        }
        InputFiles files;
        std::string error;
        if (!prepare_snapshot_inputs(snapshot->second, inputs, "old", files, error)) {
            skip("inputs_not_written", "前の版の状態を、作業フォルダーの inputs に写せない: " + error);
            continue;
        }
        state.test_inputs[i] = std::move(files);
        state.input_files[i] = snapshot_input_names(snapshot->second, "old");
    }
    (void)r;
}

void stop_before_sessions(RunState& state, const std::string& code, const std::string& message) {
    state.plan.mark_rest_not_run(code, message);
    // A class test that could not be planned only because the scan found no
    // class carries the scan's own reason.
    for (PlanEntry& e : state.plan.entries)
        if (e.status == PlanStatus::not_run && e.code == "scan_incomplete") {
            e.code = code;
            e.message = message;
        }
    for (std::uint64_t index : state.supervisor_tests)
        if (index < state.report.tests.size()) mark_not_run(state.report.tests[index], code, message);
    state.supervisor_tests.clear();
}

// The run's request as the report keeps it: the counts the preset and the
// machine give, and every option the document records.
void begin_run(RunState& state) {
    PluginRunOptions& o = state.options;
    const platform::MemoryStatus memory = platform::read_memory_status();
    const std::uint64_t physical = memory.ok ? memory.total_bytes : 0;
    o.counts = effective_counts(o.counts, o.count_sources, o.selection.preset);
    state.default_counts = preset_default_counts(physical, o.selection.preset);
    o.counts.decide_editors(physical);

    PluginRunReport& r = state.report;
    note_folders_before(state);
    state.start_tick = platform::tick_count_ms();
    r.started_at = platform::local_time_iso_text();
    r.selection = o.selection;
    r.selection.class_id = ascii_upper(o.selection.class_id);
    r.selection.pluginval_given = !o.pluginval.empty();
    r.seed = o.seed;
    r.compare = o.compare;
    r.baseline = o.compare ? o.baseline : std::string();
    r.older = o.older;
    r.selection.older_given = !o.older.empty();
    r.thresholds = o.thresholds;
    r.strictness = o.strictness;
    r.normal_thresholds = o.normal_thresholds;
    r.threshold_sources = o.threshold_sources;
    r.counts = o.counts;
    r.profile_name = o.profile_name;
    r.profile_sha256 = o.profile_sha256;
}

// The refusals found before anything is made (the selection, the baseline,
// the budgets, the earlier build, the history), then the sandbox: false when
// the run is refused and goes no further.
bool prepare_run(RunState& state) {
    PluginRunOptions& o = state.options;
    PluginRunReport& r = state.report;
    {
        const TestSelection check = select_tests(r.selection, PlanScanFacts{}, false);
        if (!check.errors.empty()) {
            r.errors = check.errors;
            return false;
        }
    }
    if (o.compare && !o.baseline.empty()) {
        BaselineRun baseline;
        std::string error;
        CompareInput model;
        if (!resolve_baseline(o.baseline, o.data_dir, baseline, error) ||
            !load_run_for_compare(baseline.document, model, error)) {
            r.errors.push_back(kBadBaseline + error);
            return false;
        }
        baseline.model = std::move(model);
        state.named_baseline = std::move(baseline);
    }
    RunnerLimits limits;
    std::vector<std::string> limit_errors;
    const bool limits_ok = effective_runner_limits(o.limits, limits, limit_errors);
    r.profile_values = write_profile_json(effective_profile(o), limits, false);
    if (limits_ok) {
        std::vector<std::string> notes;
        if (!check_count_budgets(o.counts, limits.test_limit_ms, notes, o.selection.preset)) {
            r.errors = notes;
            return false;
        }
    }
    if (!o.older.empty() && !o.baseline.empty()) {
        r.errors.push_back(kOlderWithBaseline);
        return false;
    }
    // An earlier build that is not there is the command line's fault, found
    // before anything is made.
    if (!o.older.empty() && platform::path_kind(o.older) == platform::PathKind::missing) {
        const PathClass shape = classify_plugin_path(file_name_of(o.older), platform::PathKind::missing);
        r.errors.push_back(kBadOlder + ("受け付けられない形（" + shape.message + "）: ") + o.older);
        return false;
    }
    // What is left to prepare (the history, the sandbox) and the scan's
    // intake take less time than the listing: it lists beside them.
    if (!o.gpus) o.gpus = start_gpu_listing();
    // A run that could not be saved is found out now, not after its tests.
    if (o.save) {
        std::string error;
        if (!check_history_for_save(o.data_dir, state.history_at_start, error)) {
            // The history, not the command line, is what is wrong.
            r.errors.push_back(kHistoryUnusable + error);
            r.not_prepared = true;
            return false;
        }
    }
    const std::string runner = runner_executable_path(o.runner_path);
    if (!runner.empty() && platform::path_kind(runner) == platform::PathKind::file) {
        SandboxOptions so;
        so.work_root = resolve_work_root(o.work_dir, o.data_dir);
        so.runner_source = runner;
        so.uncontained = o.uncontained;
        so.consent = o.consent;
        std::string error;
        state.sandbox = create_sandbox(so, error);
        if (!state.sandbox) {
            r.errors.push_back(sandbox_failure_prefix(o.uncontained) + error);
            r.not_prepared = true;
            return false;
        }
        state.sandbox->keep = o.keep_vm;
    }
    return true;
}

// The runner sessions a plan of these scan facts has.
std::size_t sessions_in_plan(const RunState& state, const PlanScanFacts& facts, const DesktopCheck& desktop) {
    SelectionOptions selection = state.report.selection;
    selection.desktop_available = desktop.available;
    selection.desktop_reason = desktop.reason;
    const TestSelection s = select_tests(selection, facts, true);
    if (!s.errors.empty()) return 0;
    TestPlan plan = build_run_plan(s.tests, false);
    std::size_t sessions = 0;
    for (std::vector<std::size_t> batch = plan.next_session_batch(); !batch.empty();
         batch = plan.next_session_batch()) {
        ++sessions;
        abandon_stopped_groups(plan, batch.size(), false, false);
    }
    return sessions;
}

// The runner sessions the plan of this scan will have, as far as the scan
// tells (0 when it loaded nothing).
std::size_t sessions_planned_after(const RunState& state, const PluginScanReport& scan) {
    const ResultEntry* load = find_step_result(scan.session, "load");
    const bool loaded = scan.session.outcome == SessionOutcome::completed && scan.data_error.empty() && load &&
                        load->ok;
    if (!loaded) return 0;
    return sessions_in_plan(state, plan_scan_facts(scan.scan), check_interactive_desktop(scan.system.desktop));
}

// Before the scan tells: the sessions a plug-in of one stereo effect class
// with an editor would have under this selection, on a desktop. Only how
// many runners start beside the scan's: the scan's end starts any more its
// plan has, and those no session takes are ended.
std::size_t sessions_expected_before_scan(const RunState& state) {
    PlanScanFacts facts;
    const std::string& asked = state.report.selection.class_id;
    facts.classes.push_back({0, asked.empty() ? std::string(32, '0') : asked, "", "Audio Module Class", "Fx"});
    PlanClassDetail detail;
    detail.ok = true;
    detail.has_editor = true;
    detail.buses = {{"audio", "input", 2}, {"audio", "output", 2}};
    detail.parameters = {{1}};
    facts.details.push_back(std::move(detail));
    DesktopCheck desktop;
    desktop.available = true;
    return sessions_in_plan(state, facts, desktop);
}

// The scan of the plug-in, in the sandbox the test sessions reuse.
void scan_plugin(RunState& state, const std::string& plugin_path) {
    PluginRunOptions& o = state.options;
    PluginRunReport& r = state.report;
    PluginScanOptions scan;
    scan.data_dir = o.data_dir;
    scan.runner_path = o.runner_path;
    scan.limits = o.limits;
    scan.dumps = o.dumps;
    scan.pseudo_user = o.pseudo_user;
    scan.pseudo_user_onedrive = o.pseudo_user_onedrive;
    scan.work_dir = o.work_dir;
    scan.uncontained = o.uncontained;
    scan.consent = o.consent;
    scan.cancel = o.cancel;
    scan.keep_vm = true;
    scan.sandbox = state.sandbox.get();
    scan.gpus = o.gpus;
    // The scan's runner and those of the first test sessions start beside
    // the intake, one after another on a thread of their own; once the scan
    // tells how many sessions its plan has, any more of them start while
    // the adapter listing, the scan's longest part, ends.
    scan.ahead = &state.ahead;
    scan.runners_ahead_after = std::min(kRunnersAheadAfterScan, sessions_expected_before_scan(state));
    scan.on_session_end = [&state](const PluginScanReport& done) {
        state.ahead.fill(std::min(kRunnersAheadAfterScan, sessions_planned_after(state, done)));
    };
    bool session_started = false;
    scan.on_session_start = [&] {
        session_started = true;
        emit_run_event(o, r, RunEventType::stage_finished, RunStage::check);
        emit_run_event(o, r, RunEventType::stage_started, RunStage::scan);
    };
    emit_run_event(o, r, RunEventType::stage_started, RunStage::check);
    r.scan = run_plugin_scan(plugin_path, scan);
    emit_run_event(o, r, RunEventType::stage_finished, session_started ? RunStage::scan : RunStage::check);
    if (r.scan.pseudo_user) state.vm = protocol::make_vm_root(r.scan.pseudo_user->path, r.scan.pseudo_user->onedrive);
    state.current_load = load_command_for(r.scan);
    state.current_load_bare = load_command_for(r.scan, true);

    const SessionResult& scan_session = r.scan.session;
    if (!r.scan.session_attempted || scan_session.outcome == SessionOutcome::launch_failed) return;
    const ResultEntry* load = find_step_result(scan_session, "load");
    state.scan_loaded = scan_session.outcome == SessionOutcome::completed && r.scan.data_error.empty() && load &&
                        load->ok;
    if (!state.scan_loaded) {
        // A stop on a copy that changed under the scan is not the plug-in's.
        state.scan_stopped_by_plugin = stopped_by_plugin(scan_session.outcome) && r.scan.copy_problem.empty();
        state.scan_memory_low = stop_for_pcs_memory({scan_session.outcome, scan_session.code,
                                                     scan_session.available_at_start_bytes,
                                                     scan_session.limits.system_free_min_bytes,
                                                     scan_session.peak_job_memory_bytes});
    }
}

// How a stage of the run ends: the run goes on, is refused after the scan
// (it leaves nothing behind), or ends with what it has.
enum class StageEnd { go_on, refuse, finish };

// The earlier build the run compares against, copied beside the scanned one.
StageEnd take_older_build(RunState& state) {
    PluginRunOptions& o = state.options;
    PluginRunReport& r = state.report;
    const std::string run_folder =
        r.scan.inspection.work_folder ? r.scan.inspection.work_folder->path : std::string();
    if (!o.older.empty()) {
        IntakeOptions intake;
        intake.data_folder = o.data_dir;
        intake.work_folder = run_folder;
        intake.copy_folder_name = "older";
        r.older_inspection = inspect_plugin(o.older, intake);
        stamp_staged_copy(*r.older_inspection);
        const std::string reason = older_refusal(*r.older_inspection, r);
        if (!reason.empty()) {
            r.errors.push_back(kBadOlder + reason + ": " + o.older);
            return StageEnd::refuse;
        }
        std::string error;
        if (state.sandbox && !state.sandbox->allow_folder(join_path(run_folder, "older"), error)) {
            r.errors.push_back(kOlderNoGrant + error);
            return StageEnd::finish;
        }
        PluginScanReport older;
        older.inspection = *r.older_inspection;
        state.older_load = load_command_for(older);
        state.older_load_bare = load_command_for(older, true);
    }
    return StageEnd::go_on;
}

// The tests of the run, one entry each, and the kinds of its classes: false
// when the selection is refused.
bool plan_tests(RunState& state) {
    PluginRunOptions& o = state.options;
    PluginRunReport& r = state.report;
    emit_run_event(o, r, RunEventType::stage_started, RunStage::plan);
    const DesktopCheck desktop = check_interactive_desktop(r.scan.system.desktop);
    r.selection.desktop_available = desktop.available;
    r.selection.desktop_reason = desktop.reason;
    TestSelection selection = select_tests(r.selection, plan_scan_facts(r.scan.scan), state.scan_loaded);
    if (!selection.errors.empty()) {
        r.errors = selection.errors;
        return false;
    }
    r.planned = true;
    state.selected = std::move(selection.tests);
    if (state.scan_loaded) {
        for (const ScanClass& c : r.scan.scan.classes) {
            if (!is_audio_module_class(c.category)) continue;
            PluginKindDecision d = decide_kind_adjustments(c.sub_categories, r.selection.plugin_kind);
            d.class_id = c.cid;
            d.class_name = c.name;
            r.kinds.push_back(std::move(d));
        }
    }
    for (std::size_t i = 0; i < state.selected.size(); ++i) {
        const SelectedTest& s = state.selected[i];
        TestResult t;
        t.definition = s.definition;
        t.class_id = s.class_id;
        t.class_name = s.class_name;
        t.limit_ms = s.definition ? test_limit_for(o, r, *s.definition, s.class_id) : 0;
        r.tests.push_back(std::move(t));
        if (s.applicable && s.definition && s.definition->supervisor) state.supervisor_tests.push_back(i);
    }
    return true;
}

// The capture is made ready where a test needs the desktop, and the user is
// told what will show on it.
void prepare_desktop(RunState& state) {
    const PluginRunOptions& o = state.options;
    const bool desktop_tests = selection_needs_desktop(state.selected);
    if (desktop_tests) platform::warm_up_capture();
    if (o.on_text) {
        if (desktop_tests) o.on_text(kEditorNotice);
        else if (opens_editors_randomly(state.selected, state)) o.on_text(kRandomNotice);
    }
}

// The earlier run to compare against, its snapshots and the inputs made
// from them.
void prepare_comparison(RunState& state) {
    PluginRunOptions& o = state.options;
    PluginRunReport& r = state.report;
    const std::uint64_t compare_start = platform::tick_count_ms();
    begin_compare(state);
    std::set<std::string> snapshot_classes;
    for (const SelectedTest& s : state.selected)
        if (s.definition && !s.class_id.empty() &&
            (s.definition->run_needs & run_opens_previous_snapshots))
            snapshot_classes.insert(s.class_id);
    if (state.baseline_model) {
        HistorySnapshots history = open_history_for_run(o.data_dir, state.baseline_model->plugin_hash, snapshot_classes);
        state.baseline_snapshots = std::move(history.snapshots);
        state.baseline_snapshot_errors = std::move(history.errors);
    }
    r.compare_ms = platform::tick_count_ms() - compare_start;
    prepare_old_state_inputs(state);
}

// The plan as the front ends show it, and the tests it leaves unrun.
void announce_plan(RunState& state) {
    PluginRunOptions& o = state.options;
    PluginRunReport& r = state.report;
    const RunEstimate estimate =
        estimate_run_time(state.selected, o.counts, scan_test_limit_ms(r), o.selection.preset);
    // The tests the plan leaves unrun for a reason of their own (the
    // selection's, or no earlier build's state to feed them): the plan's
    // message names them, so that a stop asked for meanwhile can tell these
    // from the tests the stop itself leaves unrun.
    std::vector<std::uint64_t> own_reason;
    for (std::size_t i = 0; i < state.selected.size() && i < r.tests.size(); ++i)
        if (!state.selected[i].applicable && r.tests[i].code.empty()) own_reason.push_back(i);
    emit_run_event(o, r, RunEventType::plan_ready, RunStage::plan, 0, 0, &own_reason, &estimate);
    emit_run_event(o, r, RunEventType::stage_finished, RunStage::plan);
    emit_run_event(o, r, RunEventType::stage_started, RunStage::run);
    state.plan = build_run_plan(state.selected, state.scan_stopped_by_plugin);
    refuse_tests_longer_than_limit(o, r, state);
}

// The runner sessions and the outside tools, then what no test reached and
// the notes that only the whole run can give.
void run_tests(RunState& state) {
    PluginRunOptions& o = state.options;
    PluginRunReport& r = state.report;
    const SessionResult& scan_session = r.scan.session;
    if (is_cancelled(o) || scan_session.outcome == SessionOutcome::cancelled) {
        mark_cancelled(state);
    } else if (!r.scan.copy_problem.empty()) {
        stop_before_sessions(state, kCopyChangedCode, r.scan.copy_problem);
    } else if (!r.scan.copy_changed_in_session.empty()) {
        r.copy_problem = r.scan.copy_changed_in_session;
        stop_before_sessions(state, kCopyChangedCode, r.copy_problem);
    } else if (state.scan_memory_low) {
        stop_before_sessions(state, "system_memory_low", kMemoryLowBeforeTests);
    } else if (!state.scan_loaded && !state.scan_stopped_by_plugin) {
        if (scan_session.outcome != SessionOutcome::completed || !r.scan.data_error.empty())
            stop_before_sessions(state, "scan_runner_error", kScanRunnerError);
        else
            stop_before_sessions(state, "load_failed", kLoadFailedAtScan);
    }
    run_test_sessions(state);
    run_outside_tool_tests(state);
    emit_run_event(o, r, RunEventType::stage_finished, RunStage::run);
    if (state.sandbox) {
        const std::string inputs = state.sandbox->subfolder_path("inputs");
        if (platform::path_kind(inputs) == platform::PathKind::directory) {
            platform::RemovalCounts counts;
            std::string ignored;
            platform::remove_directory_tree(inputs, counts, ignored);
        }
    }
    for (std::size_t i = 0; i < state.plan.entries.size() && i < r.tests.size(); ++i) {
        const PlanEntry& e = state.plan.entries[i];
        if (e.status == PlanStatus::not_run) mark_not_run(r.tests[i], e.code, e.message);
        else if (e.status == PlanStatus::pending) mark_not_run(r.tests[i], "not_reached", "ここまで進まなかった");
    }
    apply_run_notes(r.tests);
}

}  // namespace

bool selection_needs_desktop(const std::vector<SelectedTest>& tests) {
    for (const SelectedTest& t : tests)
        if (t.applicable && t.definition && (t.definition->needs & needs_desktop)) return true;
    return false;
}

PluginRunReport run_plugin_tests(const std::string& plugin_path, const PluginRunOptions& given) {
    RunState state;
    state.options = given;
    begin_run(state);
    if (!prepare_run(state)) return give_back(state, plugin_path);
    scan_plugin(state, plugin_path);
    const SessionResult& scan_session = state.report.scan.session;
    if (!state.report.scan.session_attempted || scan_session.outcome == SessionOutcome::launch_failed)
        return finish(state);
    switch (take_older_build(state)) {
    case StageEnd::refuse: return refuse_after_scan(state, plugin_path);
    case StageEnd::finish: return finish(state);
    case StageEnd::go_on: break;
    }
    if (!plan_tests(state)) return refuse_after_scan(state, plugin_path);
    // Whatever took pictures during the run (the editor tests, or an editor
    // a random call opened) has its device released when the run ends.
    struct EndCapture {
        ~EndCapture() { platform::end_capture(); }
    } end_capture;
    prepare_desktop(state);
    prepare_comparison(state);
    announce_plan(state);
    run_tests(state);
    return finish(state);
}

}  // namespace quarnel::core
