#include "core/run/run_conditions.h"

#include <algorithm>

#include "core/catalogue/effective_settings.h"
#include "core/catalogue/profile.h"

namespace quarnel::core {

RunConditions run_conditions_for(const PluginRunOptions& options, std::string_view class_id,
                                 const std::set<std::uint64_t>& done, const InputFiles& inputs,
                                 const PluginKindDecision* kind) {
    RunConditions c;
    c.seed = options.seed;
    c.only_class = std::string(class_id);
    c.preset = options.selection.preset;
    c.counts = options.counts;
    c.skip_parameters = options.skip_parameters;
    if (kind != nullptr) c.tail_wait_factor = static_cast<std::int32_t>(kind->tail_factor);
    // The runner keeps as evidence the case the judge will describe, which
    // depends on this limit.
    c.null_limit_cdb = options.thresholds.null_limit_cdb;
    // The paced timing test measures again near the line its judge uses.
    c.perf_spike_block_pct = options.thresholds.perf_spike_block_pct;
    // The runner follows a recovery until the level is back as its judge
    // reads it, which counts the quiet below this line as the line.
    c.silence_cdb = options.thresholds.silence_cdb;
    // The drawing-load test measures again near the line its judge uses.
    c.render_hidden_pct = options.thresholds.render_hidden_pct;
    c.skip = done;
    c.input_files = inputs;
    return c;
}

std::string runner_plan_json(const PluginRunOptions& options, std::string_view class_id,
                             const std::set<std::uint64_t>& done, const InputFiles& inputs,
                             const PluginKindDecision* kind) {
    return write_run_conditions(run_conditions_for(options, class_id, done, inputs, kind));
}

void add_random_calls(RunConditions& conditions, const RandomCallPlan& plan) {
    conditions.random_calls = plan.caps;
}

std::uint32_t scan_test_limit_ms(const PluginRunReport& report) { return report.scan.session.limits.test_limit_ms; }

// The parameters of every audio class a test plays: its own class, else the
// class the run was narrowed to, else all of them (a module's test plays
// each).
std::uint64_t parameters_played(const PluginRunReport& report, std::string_view class_id) {
    const ScanData& scan = report.scan.scan;
    const std::string_view only = !class_id.empty() ? class_id : std::string_view(report.selection.class_id);
    std::uint64_t total = 0;
    for (const ScanClass& c : scan.classes) {
        if (!is_audio_module_class(c.category) || (!only.empty() && c.cid != only)) continue;
        for (const ClassDetail& d : scan.details)
            if (d.class_index == c.index) total += d.parameter_count;
    }
    return total;
}

std::uint32_t test_limit_for(const PluginRunOptions& options, const PluginRunReport& report,
                             const TestDefinition& definition, std::string_view class_id) {
    const std::uint32_t session_limit = scan_test_limit_ms(report);
    const std::uint32_t base = options.limits.profile_test_limit_ms ? session_limit
                                                                    : std::min(session_limit, definition.limit_ms);
    // Work that grows with the plug-in's size widens any limit, as the deep
    // preset's rates do.
    const std::uint32_t sized =
        size_scaled_test_limit(options.counts, definition.id, parameters_played(report, class_id), base);
    // A limit the user set holds for a test's own work; the rates the deep
    // preset adds are work the test plans on top, and widen it as they do
    // any other limit.
    if (options.limits.test_limit_ms) return preset_scaled_test_limit(options.selection.preset, definition.id, sized);
    return budget_test_limit(options.selection.preset, options.counts, definition.id, sized);
}

}  // namespace quarnel::core
