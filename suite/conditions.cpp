// Reading the "conditions" of a "run" command into a test's context. The
// counts and the skip list are read with the profile's rules, so runner and
// supervisor accept and refuse the same values with the same messages.
#include <string>
#include <vector>

#include "core/catalogue/profile.h"
#include "core/catalogue/run_settings.h"
#include "core/platform/text.h"
#include "core/protocol/identifiers.h"
#include "core/protocol/run_conditions.h"
#include "core/words/snapshot_values.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::string_view kNotReadable = "条件（conditions）を読めない";
constexpr std::string_view kBadCounts = "条件の counts が決まりに合わない: ";
constexpr std::string_view kBadSkip = "条件の skip_parameters が決まりに合わない: ";
constexpr std::string_view kBadRandomCalls = "条件の random_calls が決まりに合わない: ";
// The random-call options' compact text is shorter than this.
constexpr std::size_t kMaxRandomCallsBytes = 1025;

bool is_input_entry_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

}  // namespace

bool is_valid_input_name(std::string_view name) { return core::is_valid_input_name(name); }

bool parse_random_calls_condition(const json::Json& value, core::RandomCallCaps& out, std::string& error) {
    out = core::RandomCallCaps{};
    // The bound holds for the value's compact text, as it came.
    if (json::write_compact(value).size() >= kMaxRandomCallsBytes) {
        error = "長すぎる";
        return false;
    }
    if (!value.is_object() || value.size() != 4 || !value.contains("editor") || !value.contains("bypass") ||
        !value.contains("program_steps") || !value.contains("movable")) {
        error = "4 つの項目（editor・bypass・program_steps・movable）のオブジェクトではない";
        return false;
    }
    const auto editor = json::get_bool(value, "editor");
    if (!editor) {
        error = "「editor」がない、または真偽ではない";
        return false;
    }
    const auto bypass = json::get_bool(value, "bypass");
    if (!bypass) {
        error = "「bypass」がない、または真偽ではない";
        return false;
    }
    const auto steps = json::get_int64(value, "program_steps");
    if (!steps || *steps < 0 || *steps > core::kMaxRandomCallProgramSteps) {
        error = "「program_steps」がない、整数ではない、または範囲の外";
        return false;
    }
    const auto movable = json::get_int64(value, "movable");
    if (!movable || *movable < 0 || *movable > core::kMaxRandomCallMovable) {
        error = "「movable」がない、整数ではない、または範囲の外";
        return false;
    }
    out.editor = *editor;
    out.bypass = *bypass;
    out.program_steps = static_cast<std::uint32_t>(*steps);
    out.movable = static_cast<std::uint32_t>(*movable);
    return true;
}

std::optional<std::string> read_conditions(std::string_view conditions, std::string_view inputs_dir,
                                           TestContext& context) {
    core::protocol::ReadConditions c;
    if (!core::protocol::read_run_conditions(conditions, c)) return std::string(kNotReadable);

    if (c.seed) context.seed = *c.seed;
    if (c.only_class) context.only_class = *c.only_class;
    if (c.preset) {
        context.quick = *c.preset == "quick";
        context.deep = *c.preset == "deep";
    }
    if (c.inputs) {
        std::size_t looked_at = 0;
        for (const auto& [name, value] : c.inputs->items()) {
            if (looked_at++ >= 64) break;
            if (!is_input_entry_name(name) || !value.is_string()) continue;
            const auto& file = value.get_ref<const std::string&>();
            // The entry names a file of the inputs folder; anything that could
            // lead out of it is dropped.
            if (!is_valid_input_name(file)) continue;
            context.inputs[name] = core::join_path(inputs_dir, file);
        }
    }
    if (c.counts) {
        std::vector<std::string> errors;
        if (!core::read_profile_number_section(*c.counts, "counts", context.counts, errors)) {
            return std::string(kBadCounts) + (errors.empty() ? std::string("読めない") : errors.front());
        }
    }
    if (c.tail_wait_factor && *c.tail_wait_factor >= 1 && *c.tail_wait_factor <= core::protocol::kMaxTailWaitFactor)
        context.tail_wait_factor = static_cast<std::int32_t>(*c.tail_wait_factor);
    // The profile's range of the threshold.
    static const core::ThresholdKey* const null_limit = core::find_threshold_key("null_limit_cdb");
    if (c.null_limit_cdb && *c.null_limit_cdb >= null_limit->smallest && *c.null_limit_cdb <= null_limit->largest)
        context.null_limit_cdb = *c.null_limit_cdb;
    if (c.skip_parameters) {
        std::vector<std::string> errors;
        if (!core::read_skip_parameters(*c.skip_parameters, "skip_parameters", context.skip_parameters, errors)) {
            return std::string(kBadSkip) + (errors.empty() ? std::string("読めない") : errors.front());
        }
    }
    if (c.random_calls) {
        core::RandomCallCaps caps;
        std::string error;
        if (!parse_random_calls_condition(*c.random_calls, caps, error)) return std::string(kBadRandomCalls) + error;
        context.random_calls = caps;
    }
    context.skip_cases.insert(context.skip_cases.end(), c.skip.begin(), c.skip.end());
    return std::nullopt;
}

}  // namespace quarnel::suite
