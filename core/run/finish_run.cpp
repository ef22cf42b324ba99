#include "core/run/finish_run.h"

#include "core/catalogue/effective_settings.h"
#include "core/compare/compare_with_previous.h"
#include "core/compare/comparison_texts.h"
#include "core/platform/files.h"
#include "core/platform/runner_process.h"
#include "core/platform/text.h"
#include "core/run/class_identity.h"
#include "core/run/observation_verdicts.h"
#include "core/session/runner_session.h"
#include "core/run/run_document.h"
#include "core/run/run_evidence.h"
#include "core/run/sheet_results.h"
#include "core/run_model/run_writer.h"

namespace quarnel::core {
namespace {

void list_pseudo_user(RunState& state) {
    PluginRunReport& r = state.report;
    if (!state.vm || !r.vm_files.empty() || r.vm_listed) return;
    std::uint64_t hashed = 0;
    list_vm_files(state.vm->path, "", 0, *state.vm, r, hashed);
    r.vm_listed = true;
    if (state.options.keep_vm) {
        r.vm_kept = true;
    } else {
        platform::RemovalCounts counts;
        std::string ignored;
        platform::remove_directory_tree(state.vm->path, counts, ignored);
    }
}

void rebuild_observation(PluginRunReport& r) {
    r.observation = Observation{};
    settle_connection_samples(r.scan.session);
    for (SessionResult& s : r.sessions) settle_connection_samples(s);
    merge_observation(r.observation, r.scan.session.observation, 0);
    for (std::size_t i = 0; i < r.sessions.size(); ++i)
        merge_observation(r.observation, r.sessions[i].observation, static_cast<std::int32_t>(i + 1));
}

void check_against_earlier_build(RunState& state, const CompareInput& current) {
    PluginRunReport& r = state.report;
    const CompareInput& baseline = *state.baseline_model;
    if (!baseline.scan_completed || !current.scan_completed) return;
    std::vector<std::pair<std::string, std::string>> earlier;
    for (const run_model::ScanClass& c : baseline.classes)
        if (c.is_audio) earlier.emplace_back(c.cid, c.name);
    auto findings = check_previous_compatibility(r.scan.scan, earlier);
    if (findings.empty()) return;
    r.scan.moduleinfo_mismatches.insert(r.scan.moduleinfo_mismatches.end(), findings.begin(), findings.end());
    const SheetResult* static_load12 = nullptr;
    for (const SheetResult& s : r.scan.inspection.results)
        if (s.sheet_id == "LOAD-12") static_load12 = &s;
    if (!static_load12) return;
    for (SheetResult& s : r.scan.results)
        if (s.sheet_id == "LOAD-12") s = compare_moduleinfo(*static_load12, r.scan.scan, r.scan.moduleinfo_mismatches, true);
}

// The state snapshots this run recorded, copied beside the run: those of
// classes whose snapshot test passed are kept, with their parameters'
// meanings.
std::vector<StateSnapshot> keep_snapshots(RunState& state, const std::string& run_folder, MeaningMaps& meanings) {
    PluginRunReport& r = state.report;
    std::vector<StateSnapshot> kept;
    const std::string own = join_path(run_folder, "snapshot");
    const std::string source = state.sandbox ? state.sandbox->subfolder_path("snapshot") : own;
    SnapshotFolder folder = read_snapshot_folder(source);
    r.snapshot_problems = folder.problems;
    if (state.sandbox) {
        const std::uint64_t left_out = copy_folder_files(source, own);
        if (left_out > 0)
            r.snapshot_problems.push_back("状態の記録のファイルが多すぎるので、" + std::to_string(left_out) +
                                          " 個は実行のフォルダーに写していない（写すのは 256 個まで）");
    }
    for (StateSnapshot& s : folder.records) {
        if (!state_snapshot_passed(r, s.class_id)) continue;
        meanings.emplace(s.class_id, parameter_meanings(s));
        r.snapshot_recorded.push_back(s.class_id);
        kept.push_back(std::move(s));
    }
    return kept;
}

// The tests the supervisor judges itself once the sessions are done: the
// compatibility checks from the scans, and what the observation shows.
void judge_after_sessions(RunState& state, const MeaningMaps& current_meanings) {
    PluginRunReport& r = state.report;
    MeaningMaps baseline_meanings;
    for (const auto& [cid, snapshot] : state.baseline_snapshots)
        baseline_meanings.emplace(cid, parameter_meanings(snapshot));
    // The checks against an earlier build below read only this run's scan
    // of it, so the model is the record's scan part: no test is judged
    // and no sheet result is made yet.
    CompareInput current;
    std::string error;
    if (!compare_input_of(std::make_shared<const run_model::Document>(scan_part_of(r)), current, error))
        current = CompareInput{};
    judge_compat_from_scans(r, state.supervisor_tests, state.baseline_model ? &*state.baseline_model : nullptr, current,
                            state.compare_code, state.compare_message, baseline_meanings, current_meanings);
    judge_observation_tests(r, state.supervisor_tests, current.scan_completed);
    if (state.baseline_model) check_against_earlier_build(state, current);
}

// The comparison with the earlier run, into the report and its record; a
// run not compared says why.
void compare_run(RunState& state, const std::shared_ptr<run_model::Document>& document) {
    PluginRunReport& r = state.report;
    bool compared = false;
    if (state.baseline_model) {
        CompareInput current;
        std::string error;
        if (!compare_input_of(document, current, error)) {
            state.compare_code = "compare_failed";
            state.compare_message = "比べる途中で、いまの実行の結果を読めなかった: " + error;
        } else {
            ComparisonResult result;
            compare_with_previous(result, *state.baseline_model, current, state.baseline_info, kComparisonRules);
            r.comparison = std::move(result.object_json);
            r.timing_comparison = std::move(result.timings_json);
            r.comparison_text = std::move(result.text);
            // The record takes the comparison's own trees, not its texts
            // read back.
            document->comparison = std::move(result.object);
            document->run.comparison = std::move(result.timings);
            compared = true;
        }
    }
    if (!compared) {
        json::Json object = comparison_not_compared(state.compare_code, state.compare_message);
        r.comparison = json::write_compact(object);
        r.comparison_text = comparison_text_not_compared(state.compare_message);
        document->comparison = std::move(object);
    }
}

// The run saved to the history with its document, or the document kept in
// the report alone; its run.json written into the run folder either way.
void place_run(RunState& state, const std::string& run_folder, std::shared_ptr<run_model::Document> document,
               std::vector<StateSnapshot>& kept) {
    PluginRunOptions& options = state.options;
    PluginRunReport& r = state.report;
    const std::string run_json = run_folder.empty() ? std::string() : join_path(run_folder, "run.json");
    bool placed = false;
    if (!run_folder.empty() && options.save && r.planned) {
        const std::uint64_t t0 = platform::tick_count_ms();
        save_run(r, std::move(document), options.data_dir, state.baseline_plugin_id, kept, run_json, placed,
                 state.history_at_start);
        r.save_ms = platform::tick_count_ms() - t0;
    } else {
        r.document_text = run_model::write_run_document(*document);
        r.document = std::move(document);
    }
    if (run_folder.empty()) return;
    r.run_json_path = run_json;
    std::string error;
    const std::string path = r.run_json_path;
    if (!placed && platform::path_kind(run_folder) != platform::PathKind::directory) {
        // Never made again: a run folder made anew would hold this one
        // document without the run's evidence, in a data folder that may
        // no longer be the run's.
        r.run_json_path.clear();
        r.run_json_error = "run.json を書けない: 作業フォルダー（" + run_folder +
                           "）がない（実行の途中で、移されたか消されたか、ドライブが外された）";
    } else if (!placed && !platform::write_file_replacing(path, r.document_text, error)) {
        r.run_json_path.clear();
        r.run_json_error = "run.json を書けない（" + path + "）: " + error;
    }
}

}  // namespace

void finish_run(RunState& state) {
    PluginRunOptions& options = state.options;
    PluginRunReport& r = state.report;
    emit_run_event(options, r, RunEventType::stage_started, RunStage::judge);
    for (TestResult& t : r.tests)
        if (t.definition && t.verdict != Verdict::not_run)
            t.message += count_change_notes(r.counts, state.default_counts, t.definition->id);
    list_pseudo_user(state);
    rebuild_observation(r);
    const std::uint64_t judge_start = platform::tick_count_ms();
    const std::string run_folder = run_folder_of(state);
    std::vector<StateSnapshot> kept;
    if (r.planned) {
        MeaningMaps current_meanings;
        if (!run_folder.empty()) kept = keep_snapshots(state, run_folder, current_meanings);
        judge_after_sessions(state, current_meanings);
    }
    r.sheet_results = sheet_results(r.scan.results, r.tests);
    r.duration_ms = run_elapsed_ms(state);
    if (!run_folder.empty()) r.run_id = std::string(file_name_of(run_folder));
    // The record is filled once; only the comparisons and the save's outcome
    // change in it after this.
    auto document = std::make_shared<run_model::Document>(run_document_of(r));
    if (r.planned) compare_run(state, document);
    r.finish_ms = platform::tick_count_ms() - judge_start;
    emit_run_event(options, r, RunEventType::stage_finished, RunStage::judge);
    emit_run_event(options, r, RunEventType::stage_started, RunStage::save);
    place_run(state, run_folder, std::move(document), kept);
    emit_run_event(options, r, RunEventType::stage_finished, RunStage::save);
}

}  // namespace quarnel::core
