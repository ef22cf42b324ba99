// Reading the "conditions" of a "run" command into a test's context. The
// counts and the skip list are read with the profile's rules, so runner and
// supervisor accept and refuse the same values with the same messages.
#include <string>
#include <vector>

#include "core/catalogue/profile.h"
#include "core/platform/text.h"
#include "core/protocol/identifiers.h"
#include "core/words/snapshot_values.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::string_view kNotReadable = "条件（conditions）を読めない";
constexpr std::string_view kBadCounts = "条件の counts が決まりに合わない: ";
constexpr std::string_view kBadSkip = "条件の skip_parameters が決まりに合わない: ";
constexpr std::string_view kBadRandomCalls = "条件の random_calls が決まりに合わない: ";

bool is_input_entry_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

}  // namespace

bool is_valid_input_name(std::string_view name) { return core::is_valid_input_name(name); }

bool parse_random_calls_condition(std::string_view text, RandomCallsOptions& out, std::string& error) {
    out = RandomCallsOptions{};
    if (text.size() >= 1025) {
        error = "長すぎる";
        return false;
    }
    json::ParseError parse_error;
    const auto value = json::parse(text, &parse_error);
    if (!value) {
        error = parse_error.message.empty() ? std::string("JSON として読めない")
                                            : "JSON として読めない: " + parse_error.message;
        return false;
    }
    if (!value->is_object() || value->size() != 4 || !value->contains("editor") || !value->contains("bypass") ||
        !value->contains("program_steps") || !value->contains("movable")) {
        error = "4 つの項目（editor・bypass・program_steps・movable）のオブジェクトではない";
        return false;
    }
    const auto editor = json::get_bool(*value, "editor");
    if (!editor) {
        error = "「editor」がない、または真偽ではない";
        return false;
    }
    const auto bypass = json::get_bool(*value, "bypass");
    if (!bypass) {
        error = "「bypass」がない、または真偽ではない";
        return false;
    }
    const auto steps = json::get_int64(*value, "program_steps");
    if (!steps || *steps < 0 || *steps > 1024) {
        error = "「program_steps」がない、整数ではない、または範囲の外";
        return false;
    }
    const auto movable = json::get_int64(*value, "movable");
    if (!movable || *movable < 0 || *movable > 4096) {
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
    if (conditions.empty()) return std::nullopt;
    const auto parsed = json::parse(conditions);
    if (!parsed) return std::string(kNotReadable);
    if (!parsed->is_object()) return std::nullopt;
    const Json& c = *parsed;

    if (const Json* v = json::find(c, "seed"); v != nullptr && json::is_integer(*v)) {
        if (v->is_number_unsigned()) {
            context.seed = v->get<std::uint64_t>();
        } else if (v->get<std::int64_t>() >= 0) {
            context.seed = static_cast<std::uint64_t>(v->get<std::int64_t>());
        }
    }
    if (const auto v = json::get_string(c, "only_class"); v && core::protocol::is_class_id(*v)) {
        context.only_class = *v;
    }
    if (const auto v = json::get_string(c, "preset")) {
        context.quick = *v == "quick";
        context.deep = *v == "deep";
    }
    if (const Json* v = json::find(c, "inputs"); v != nullptr && v->is_object()) {
        std::size_t looked_at = 0;
        for (const auto& [name, value] : v->items()) {
            if (looked_at++ >= 64) break;
            if (!is_input_entry_name(name) || !value.is_string()) continue;
            const auto& file = value.get_ref<const std::string&>();
            // The entry names a file of the inputs folder; anything that could
            // lead out of it is dropped.
            if (!is_valid_input_name(file)) continue;
            context.inputs[name] = core::join_path(inputs_dir, file);
        }
    }
    if (const Json* v = json::find(c, "counts")) {
        std::vector<std::string> errors;
        if (!core::read_profile_number_section(*v, "counts", context.counts, errors)) {
            return std::string(kBadCounts) + (errors.empty() ? std::string("読めない") : errors.front());
        }
    }
    if (const Json* v = json::find(c, "tail_wait_factor"); v != nullptr && json::is_integer(*v)) {
        if (!v->is_number_unsigned() || v->get<std::uint64_t>() <= 4) {
            const auto f = v->get<std::int64_t>();
            if (f >= 1 && f <= 4) context.tail_wait_factor = static_cast<std::int32_t>(f);
        }
    }
    if (const Json* v = json::find(c, "null_limit_cdb"); v != nullptr && json::is_integer(*v)) {
        // The profile's range of the threshold.
        if (v->is_number_unsigned() ? v->get<std::uint64_t>() <= 6000
                                    : v->get<std::int64_t>() >= -20000 && v->get<std::int64_t>() <= 6000)
            context.null_limit_cdb = v->get<std::int64_t>();
    }
    if (const Json* v = json::find(c, "skip_parameters")) {
        std::vector<std::string> errors;
        if (!core::read_skip_parameters(*v, "skip_parameters", context.skip_parameters, errors)) {
            return std::string(kBadSkip) + (errors.empty() ? std::string("読めない") : errors.front());
        }
    }
    if (const Json* v = json::find(c, "random_calls")) {
        RandomCallsOptions options;
        std::string error;
        if (!parse_random_calls_condition(json::write_compact(*v), options, error)) {
            return std::string(kBadRandomCalls) + error;
        }
        context.random_calls = options;
    }
    if (const Json* v = json::find(c, "skip"); v != nullptr && v->is_array() && v->size() <= 1000) {
        for (const Json& element : *v) {
            if (!json::is_integer(element)) continue;
            if (element.is_number_unsigned()) {
                const auto u = element.get<std::uint64_t>();
                if (u > 0 && u <= static_cast<std::uint64_t>(INT64_MAX)) {
                    context.skip_cases.push_back(static_cast<std::int64_t>(u));
                }
            } else if (element.get<std::int64_t>() > 0) {
                context.skip_cases.push_back(element.get<std::int64_t>());
            }
        }
    }
    return std::nullopt;
}

}  // namespace quarnel::suite
