#include "core/run/run_records.h"

#include <algorithm>

namespace quarnel::core {

std::string_view run_stage_word(RunStage stage) {
    switch (stage) {
    case RunStage::check: return "check";
    case RunStage::scan: return "scan";
    case RunStage::plan: return "plan";
    case RunStage::run: return "run";
    case RunStage::judge: return "judge";
    case RunStage::save: return "save";
    }
    return "check";
}

void emit_run_event(const PluginRunOptions& options, const PluginRunReport& report, RunEventType type,
                    RunStage stage, std::uint64_t test, std::uint32_t session,
                    const std::vector<std::uint64_t>* batch, const RunEstimate* estimate, const SessionWatch* watch) {
    if (!options.on_event) return;
    RunEvent event;
    event.type = type;
    event.stage = stage;
    event.test = test;
    event.session = session;
    event.batch = batch;
    event.estimate = estimate;
    event.watch = watch;
    event.report = &report;
    options.on_event(event);
}

bool is_cancelled(const PluginRunOptions& options) { return options.cancel != nullptr && options.cancel->load(); }

void mark_not_run(TestResult& test, std::string_view code, std::string_view message) {
    test.verdict = Verdict::not_run;
    test.code = code;
    test.message = message;
}

void add_sheet_contribution(std::vector<RunSheetResult>& results, std::string_view sheet_id, std::string_view source,
                            Verdict verdict, std::string_view code, std::string_view message,
                            const std::vector<SheetSource>& references) {
    // A reference verdict (a signature the check cannot judge, a figure
    // without a line) decides nothing another verdict of the sheet id
    // decides, but it keeps the id's place in the run: what the intake and
    // the plan showed is still there in the result and its exports.
    auto it = std::find_if(results.begin(), results.end(),
                           [&](const RunSheetResult& r) { return r.sheet_id == sheet_id; });
    if (it == results.end()) {
        RunSheetResult fresh;
        fresh.sheet_id = sheet_id;
        results.push_back(std::move(fresh));
        it = results.end() - 1;
    }
    const bool first = it->from.empty();
    it->from.push_back(SheetContribution{std::string(source), verdict});
    const bool stop = verdict == Verdict::crashed;
    if (stop) ++(is_hang_code(code) ? it->hung : it->crashes);
    // Among the stops, the first crash explains the result before any hang
    // (the hangs beside it are counted into its message at the end): the
    // result's code then names a crash wherever one happened.
    const bool crash_after_hang =
        stop && !is_hang_code(code) && it->verdict == Verdict::crashed && is_hang_code(it->code);
    if (first || verdict_severity(verdict) > verdict_severity(it->verdict) || crash_after_hang) {
        it->verdict = verdict;
        it->code = code;
        it->message = message;
        it->sources = references;
    }
}

std::uint64_t effective_pluginval_silence_ms(const PluginRunOptions& options) {
    return std::min<std::uint64_t>(options.pluginval_silence_ms, 120000);
}

bool state_snapshot_passed(const PluginRunReport& report, std::string_view class_id) {
    for (const TestResult& t : report.tests)
        if (t.definition && (t.definition->run_needs & run_records_state) && t.class_id == class_id &&
            t.verdict == Verdict::pass)
            return true;
    return false;
}

}  // namespace quarnel::core
