#include "core/run/outside_tools.h"

#include <algorithm>
#include <cstdint>

#include "core/catalogue/catalogue_ids.h"
#include "core/protocol/vm_profile.h"
#include "core/run/run_judging.h"
#include "core/scan/staged_copy.h"
#include "core/suite_driver/external_tool.h"

namespace quarnel::core {
namespace {

constexpr const char* kCancelled = "使う人が止めたので、実行していない";

void run_pluginval_test(RunState& state, TestResult& t, std::uint64_t time_left_ms) {
    PluginRunReport& r = state.report;
    // The tool loads the same verified copy.
    if (r.copy_problem.empty()) r.copy_problem = staged_copy_problem(r.scan.inspection);
    if (!r.copy_problem.empty()) {
        mark_not_run(t, kCopyChangedCode, r.copy_problem);
        return;
    }
    ExternalToolOptions tool;
    tool.tool_path = state.options.pluginval;
    tool.sandbox = state.sandbox.get();
    tool.plugin_path = staged_plugin_path(r);
    tool.run_folder = run_folder_of(state);
    tool.seed = state.options.seed;
    tool.skip_gui_tests = r.selection.no_editor || !r.selection.desktop_available;
    if (state.vm) tool.environment = protocol::vm_environment(*state.vm);
    tool.limits = r.scan.session.limits;
    tool.time_limit_ms =
        std::min<std::uint64_t>({1800000, state.options.pluginval_limit_ms, t.definition->limit_ms, time_left_ms});
    tool.silence_ms = effective_pluginval_silence_ms(state.options);
    tool.cancel = state.options.cancel;
    const ExternalToolOutcome outcome = run_pluginval(tool);
    t.duration_ms = outcome.run.duration_ms;
    t.limit_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(outcome.run.limit_ms, UINT32_MAX));
    t.verdict = outcome.verdict;
    t.code = outcome.code;
    t.message = outcome.message;
    t.measurements.set_text(external_tool_measurements(outcome.evidence));
    if (outcome.log_kept && !outcome.evidence.log_file.empty())
        t.evidence.push_back(
            EvidenceFile{outcome.evidence.log_file, outcome.evidence.log_bytes, outcome.evidence.log_sha256});
    if (outcome.check.ok) r.external_tools.push_back(outcome.evidence);
    // A cancel, and a machine short of memory, stop the run as a whole.
    if (outcome.run.stop == ToolStop::cancelled || outcome.run.stop == ToolStop::system_memory) r.stopped = true;
}

const SupervisorJudgeRegistration registered_external_pluginval{
    OutsideToolEntry{test_id::kExternalPluginval, run_pluginval_test}};

}  // namespace

void run_outside_tool_tests(RunState& state) {
    PluginRunReport& r = state.report;
    for (std::uint64_t index : state.supervisor_tests) {
        if (index >= r.tests.size()) continue;
        TestResult& t = r.tests[index];
        const OutsideToolEntry* tool =
            t.definition ? find_stage_judge<OutsideToolEntry>(t.definition->id) : nullptr;
        if (!tool) continue;
        if (is_cancelled(state.options)) {
            r.stopped = true;
            mark_not_run(t, "cancelled", kCancelled);
            continue;
        }
        const std::uint64_t limit = run_limit_ms(state);
        const std::uint64_t elapsed = run_elapsed_ms(state);
        if (elapsed >= limit) {
            r.stopped = true;
            mark_not_run(t, "time_limit", run_time_limit_message(limit));
            continue;
        }
        emit_run_event(state.options, r, RunEventType::test_started, RunStage::run, index, 0);
        tool->run_tool(state, t, limit - elapsed);
        emit_run_event(state.options, r, RunEventType::test_finished, RunStage::run, index, 0);
    }
}

}  // namespace quarnel::core
