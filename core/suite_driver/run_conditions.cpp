#include "core/suite_driver/run_conditions.h"

#include <algorithm>
#include <climits>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/profile.h"
#include "core/json/json.h"
#include "core/json/utf8.h"
#include "core/protocol/framing.h"
#include "core/protocol/identifiers.h"
#include "core/words/snapshot_values.h"

namespace quarnel::core {
namespace {

using json::Json;

constexpr std::string_view kNotReadable = "条件（conditions）を読めない";
constexpr std::string_view kBadCounts = "条件の counts が決まりに合わない: ";
constexpr std::string_view kBadSkip = "条件の skip_parameters が決まりに合わない: ";
constexpr std::string_view kBadRandomCalls = "条件の random_calls が決まりに合わない: ";
// The random-call capabilities' compact text is shorter than this.
constexpr std::size_t kMaxRandomCallsBytes = 1025;

using Refusal = std::optional<std::string>;

std::optional<std::int64_t> signed_integer(const Json& v) {
    if (!json::is_integer(v)) return std::nullopt;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

Refusal refusal(std::string_view prefix, const std::vector<std::string>& errors) {
    return std::string(prefix) + (errors.empty() ? std::string("読めない") : errors.front());
}

bool is_input_entry_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

// The random-call capabilities: exactly the four members, each in its range;
// false with the error text.
bool read_random_call_caps(const Json& value, RandomCallCaps& out, std::string& error) {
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
    if (!steps || *steps < 0 || *steps > kMaxRandomCallProgramSteps) {
        error = "「program_steps」がない、整数ではない、または範囲の外";
        return false;
    }
    const auto movable = json::get_int64(value, "movable");
    if (!movable || *movable < 0 || *movable > kMaxRandomCallMovable) {
        error = "「movable」がない、整数ではない、または範囲の外";
        return false;
    }
    out.editor = *editor;
    out.bypass = *bypass;
    out.program_steps = static_cast<std::uint32_t>(*steps);
    out.movable = static_cast<std::uint32_t>(*movable);
    return true;
}

// One member of the conditions: its key, the value the writer puts in the
// line (none when the record leaves the member unset; a json_text value goes
// in as its text stands) and how the reader takes the value back into the
// record. Writer and reader go through the rows in this
// order, so a refusal names the first member that breaks its rules.
struct ConditionKey {
    std::string_view key;
    std::optional<Json> (*write)(const RunConditions& c);
    Refusal (*read)(const Json& value, RunConditions& c);
};

// A threshold of the run that the runner needs for what it keeps or how long
// it plays: written only when it is not the built-in one (the runner knows
// that itself), read back within the profile's range of the threshold.
constexpr char kNullLimitKey[] = "null_limit_cdb";
constexpr char kSilenceKey[] = "silence_cdb";

template <std::int64_t RunConditions::*member, std::int64_t Thresholds::*threshold>
std::optional<Json> write_threshold(const RunConditions& c) {
    if (c.*member == default_thresholds().*threshold) return std::nullopt;
    return c.*member;
}

template <std::int64_t RunConditions::*member, const char* key>
Refusal read_threshold(const Json& v, RunConditions& c) {
    static const ThresholdKey* const limit = find_threshold_key(key);
    if (const auto n = signed_integer(v); n && *n >= limit->smallest && *n <= limit->largest) c.*member = *n;
    return std::nullopt;
}

constexpr ConditionKey kConditionKeys[] = {
    {"seed", [](const RunConditions& c) -> std::optional<Json> {
         return std::min(c.seed, kMaxConditionSeed);
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         if (!json::is_integer(v)) return std::nullopt;
         if (v.is_number_unsigned()) c.seed = v.get<std::uint64_t>();
         else if (v.get<std::int64_t>() >= 0) c.seed = static_cast<std::uint64_t>(v.get<std::int64_t>());
         return std::nullopt;
     }},
    {"only_class", [](const RunConditions& c) -> std::optional<Json> { return c.only_class; },
     [](const Json& v, RunConditions& c) -> Refusal {
         if (v.is_string() && protocol::is_class_id(v.get_ref<const std::string&>()))
             c.only_class = v.get<std::string>();
         return std::nullopt;
     }},
    {"preset", [](const RunConditions& c) -> std::optional<Json> {
         return std::string(preset_name(c.preset));
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         // A preset of another name runs as the standard one.
         if (v.is_string() && !parse_preset(v.get_ref<const std::string&>(), c.preset)) c.preset = Preset::standard;
         return std::nullopt;
     }},
    {"counts", [](const RunConditions& c) -> std::optional<Json> {
         return json::json_text(counts_json(c.counts));
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         // Read with the profile's rules, so runner and supervisor accept and
         // refuse the same values with the same messages.
         std::vector<std::string> errors;
         if (!read_profile_number_section(v, "counts", c.counts, errors)) return refusal(kBadCounts, errors);
         return std::nullopt;
     }},
    {"skip_parameters", [](const RunConditions& c) -> std::optional<Json> {
         if (c.skip_parameters.ids.empty() && c.skip_parameters.titles.empty()) return std::nullopt;
         return json::json_text(skip_parameters_json(c.skip_parameters));
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         std::vector<std::string> errors;
         if (!read_skip_parameters(v, "skip_parameters", c.skip_parameters, errors)) return refusal(kBadSkip, errors);
         return std::nullopt;
     }},
    {"tail_wait_factor", [](const RunConditions& c) -> std::optional<Json> {
         if (c.tail_wait_factor <= 1) return std::nullopt;
         return c.tail_wait_factor;
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         if (const auto n = signed_integer(v); n && *n >= 1 && *n <= kMaxTailWaitFactor)
             c.tail_wait_factor = static_cast<std::int32_t>(*n);
         return std::nullopt;
     }},
    {kNullLimitKey, &write_threshold<&RunConditions::null_limit_cdb, &Thresholds::null_limit_cdb>,
     &read_threshold<&RunConditions::null_limit_cdb, kNullLimitKey>},
    {"perf_spike_block_pct", [](const RunConditions& c) -> std::optional<Json> {
         if (c.perf_spike_block_pct == default_thresholds().perf_spike_block_pct) return std::nullopt;
         return c.perf_spike_block_pct;
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         static const ThresholdKey* const line = find_threshold_key("perf_spike_block_pct");
         if (const auto n = signed_integer(v); n && *n >= line->smallest && *n <= line->largest)
             c.perf_spike_block_pct = static_cast<std::uint64_t>(*n);
         return std::nullopt;
     }},
    {kSilenceKey, &write_threshold<&RunConditions::silence_cdb, &Thresholds::silence_cdb>,
     &read_threshold<&RunConditions::silence_cdb, kSilenceKey>},
    {"render_hidden_pct", [](const RunConditions& c) -> std::optional<Json> {
         if (c.render_hidden_pct == default_thresholds().render_hidden_pct) return std::nullopt;
         return c.render_hidden_pct;
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         static const ThresholdKey* const line = find_threshold_key("render_hidden_pct");
         if (const auto n = signed_integer(v); n && *n >= line->smallest && *n <= line->largest)
             c.render_hidden_pct = static_cast<std::uint64_t>(*n);
         return std::nullopt;
     }},
    {"skip", [](const RunConditions& c) -> std::optional<Json> {
         if (c.skip.empty()) return std::nullopt;
         Json items = Json::array();
         for (std::uint64_t item : c.skip) items.push_back(item);
         return items;
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         // The integers above 0; other elements are passed over.
         if (!v.is_array() || v.size() > kMaxConditionSkipItems) return std::nullopt;
         for (const Json& element : v)
             if (const auto n = signed_integer(element); n && *n > 0) c.skip.insert(static_cast<std::uint64_t>(*n));
         return std::nullopt;
     }},
    {"inputs", [](const RunConditions& c) -> std::optional<Json> {
         if (c.input_files.empty()) return std::nullopt;
         Json files = Json::object();
         for (const auto& [name, file] : c.input_files) files[name] = file;
         return json::json_text(json::write_compact(files));
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         if (!v.is_object()) return std::nullopt;
         std::size_t looked_at = 0;
         for (const auto& [name, value] : v.items()) {
             if (looked_at++ >= kMaxConditionInputs) break;
             if (!is_input_entry_name(name) || !value.is_string()) continue;
             const auto& file = value.get_ref<const std::string&>();
             // The entry names a file of the inputs folder; anything that
             // could lead out of it is dropped.
             if (!is_valid_input_name(file)) continue;
             c.input_files.emplace_back(name, file);
         }
         return std::nullopt;
     }},
    {"random_calls", [](const RunConditions& c) -> std::optional<Json> {
         if (!c.random_calls) return std::nullopt;
         return random_call_caps_value(*c.random_calls);
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         RandomCallCaps caps;
         std::string error;
         if (!read_random_call_caps(v, caps, error)) return std::string(kBadRandomCalls) + error;
         c.random_calls = caps;
         return std::nullopt;
     }},
    {"known_editor_hang", [](const RunConditions& c) -> std::optional<Json> {
         if (c.known_editor_hang.empty()) return std::nullopt;
         return c.known_editor_hang;
     },
     [](const Json& v, RunConditions& c) -> Refusal {
         if (v.is_string() && !v.get_ref<const std::string&>().empty() &&
             v.get_ref<const std::string&>().size() <= kMaxKnownHangBytes && is_valid_utf8(v.get_ref<const std::string&>()))
             c.known_editor_hang = v.get<std::string>();
         return std::nullopt;
     }},
};

}  // namespace

std::string write_run_conditions(const RunConditions& conditions) {
    Json line = Json::object();
    for (const ConditionKey& k : kConditionKeys)
        if (auto value = k.write(conditions)) line[std::string(k.key)] = std::move(*value);
    return protocol::render_line_value(line);
}

std::optional<std::string> read_run_conditions(std::string_view text, RunConditions& out) {
    if (text.empty()) return std::nullopt;
    const auto parsed = json::parse(text);
    if (!parsed) return std::string(kNotReadable);
    if (!parsed->is_object()) return std::nullopt;
    for (const ConditionKey& k : kConditionKeys) {
        if (const Json* v = json::find(*parsed, k.key))
            if (Refusal r = k.read(*v, out)) return r;
    }
    return std::nullopt;
}

}  // namespace quarnel::core
