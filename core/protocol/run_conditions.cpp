#include "core/protocol/run_conditions.h"

#include <algorithm>
#include <cstdint>

#include "core/protocol/identifiers.h"

namespace quarnel::core::protocol {
namespace {

using json::Json;

constexpr std::string_view kSeed = "seed";
constexpr std::string_view kOnlyClass = "only_class";
constexpr std::string_view kPreset = "preset";
constexpr std::string_view kCounts = "counts";
constexpr std::string_view kSkipParameters = "skip_parameters";
constexpr std::string_view kTailWaitFactor = "tail_wait_factor";
constexpr std::string_view kNullLimitCdb = "null_limit_cdb";
constexpr std::string_view kSkip = "skip";
constexpr std::string_view kInputs = "inputs";
constexpr std::string_view kRandomCalls = "random_calls";

void member(std::string& text, std::string_view key, std::string_view value) {
    text += ", \"";
    text += key;
    text += "\": ";
    text += value;
}

void quoted_member(std::string& text, std::string_view key, std::string_view value) {
    text += ", \"";
    text += key;
    text += "\": ";
    json::append_string_literal(text, value);
}

std::optional<std::int64_t> signed_integer(const Json& v) {
    if (!json::is_integer(v)) return std::nullopt;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

}  // namespace

std::string write_run_conditions(const RunConditions& c) {
    std::string text = "{\"";
    text += kSeed;
    text += "\": " + std::to_string(std::min(c.seed, kMaxConditionSeed));
    quoted_member(text, kOnlyClass, c.only_class);
    quoted_member(text, kPreset, c.preset);
    member(text, kCounts, c.counts);
    if (!c.skip_parameters.empty()) member(text, kSkipParameters, c.skip_parameters);
    if (c.tail_wait_factor > 1) member(text, kTailWaitFactor, std::to_string(c.tail_wait_factor));
    if (c.null_limit_cdb) member(text, kNullLimitCdb, std::to_string(*c.null_limit_cdb));
    if (!c.skip.empty()) {
        std::string items = "[";
        bool first = true;
        for (std::uint64_t item : c.skip) {
            if (!first) items += ", ";
            items += std::to_string(item);
            first = false;
        }
        member(text, kSkip, items + "]");
    }
    if (!c.inputs.empty()) member(text, kInputs, c.inputs);
    if (!c.random_calls.empty()) member(text, kRandomCalls, c.random_calls);
    text += "}";
    return text;
}

bool read_run_conditions(std::string_view text, ReadConditions& out) {
    out = ReadConditions{};
    if (text.empty()) return true;
    const auto parsed = json::parse(text);
    if (!parsed) return false;
    if (!parsed->is_object()) return true;
    const Json& c = *parsed;

    if (const Json* v = json::find(c, kSeed); v != nullptr && json::is_integer(*v)) {
        if (v->is_number_unsigned())
            out.seed = v->get<std::uint64_t>();
        else if (v->get<std::int64_t>() >= 0)
            out.seed = static_cast<std::uint64_t>(v->get<std::int64_t>());
    }
    if (auto v = json::get_string(c, kOnlyClass); v && is_class_id(*v)) out.only_class = std::move(*v);
    if (auto v = json::get_string(c, kPreset)) out.preset = std::move(*v);
    if (const Json* v = json::find(c, kInputs); v != nullptr && v->is_object()) out.inputs = *v;
    if (const Json* v = json::find(c, kCounts)) out.counts = *v;
    if (const Json* v = json::find(c, kTailWaitFactor)) out.tail_wait_factor = signed_integer(*v);
    if (const Json* v = json::find(c, kNullLimitCdb)) out.null_limit_cdb = signed_integer(*v);
    if (const Json* v = json::find(c, kSkipParameters)) out.skip_parameters = *v;
    if (const Json* v = json::find(c, kRandomCalls)) out.random_calls = *v;
    if (const Json* v = json::find(c, kSkip); v != nullptr && v->is_array() && v->size() <= kMaxConditionSkipItems) {
        for (const Json& element : *v)
            if (const auto n = signed_integer(element); n && *n > 0) out.skip.push_back(*n);
    }
    return true;
}

}  // namespace quarnel::core::protocol
