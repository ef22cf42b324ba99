#include "core/run/run_conditions.h"

#include <algorithm>

#include "core/catalogue/effective_settings.h"
#include "core/catalogue/profile.h"

namespace quarnel::core {

std::string runner_plan_json(const PluginRunOptions& options, std::string_view class_id,
                             const std::set<std::uint64_t>& done, std::string_view inputs,
                             const PluginKindDecision* kind) {
    std::string text = "{\"seed\": " + std::to_string(std::min(options.seed, kMaxConditionSeed));
    text += ", \"only_class\": \"";
    text += class_id;
    text += "\", \"preset\": \"";
    text += preset_name(options.selection.preset);
    text += "\", \"counts\": " + counts_json(options.counts);
    if (!options.skip_parameters.ids.empty() || !options.skip_parameters.titles.empty())
        text += ", \"skip_parameters\": " + skip_parameters_json(options.skip_parameters);
    if (kind != nullptr && kind->tail_factor > 1)
        text += ", \"tail_wait_factor\": " + std::to_string(kind->tail_factor);
    // The runner keeps as evidence the case the judge will describe, which
    // depends on this limit; the built-in one it knows itself.
    if (options.thresholds.null_limit_cdb != default_thresholds().null_limit_cdb)
        text += ", \"null_limit_cdb\": " + std::to_string(options.thresholds.null_limit_cdb);
    if (!done.empty()) {
        text += ", \"skip\": [";
        bool first = true;
        for (std::uint64_t item : done) {
            if (!first) text += ", ";
            text += std::to_string(item);
            first = false;
        }
        text += "]";
    }
    if (!inputs.empty()) {
        text += ", \"inputs\": ";
        text += inputs;
    }
    text += "}";
    return text;
}

std::string add_random_calls(std::string_view conditions, const RandomCallPlan& plan) {
    if (conditions.size() < 2 || conditions.back() != '}') return std::string(conditions);
    std::string text(conditions.substr(0, conditions.size() - 1));
    text += ", \"random_calls\": " + random_call_caps_json(plan.caps) + "}";
    return text;
}

std::uint32_t scan_test_limit_ms(const PluginRunReport& report) { return report.scan.session.limits.test_limit_ms; }

std::uint32_t test_limit_for(const PluginRunOptions& options, const PluginRunReport& report,
                             const TestDefinition& definition) {
    const std::uint32_t session_limit = scan_test_limit_ms(report);
    const std::uint32_t base = options.limits.profile_test_limit_ms ? session_limit
                                                                    : std::min(session_limit, definition.limit_ms);
    if (options.limits.test_limit_ms) return base;
    return budget_test_limit(options.selection.preset, options.counts, definition.id, base);
}

}  // namespace quarnel::core
