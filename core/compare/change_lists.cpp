#include "core/compare/change_lists.h"

#include <algorithm>
#include <set>

#include "core/store/run_record.h"

namespace quarnel::core {

using json::Json;

std::optional<Json> parse_stored_text(std::string_view text, std::string_view empty_as) {
    json::ParseOptions options;
    options.max_depth = run_model::kMaxDepth;
    return json::parse(text.empty() ? empty_as : text, nullptr, options);
}

std::optional<std::int64_t> non_negative_integer(const Json* value) {
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const std::uint64_t u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    const std::int64_t v = value->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return v;
}

void add_measurement_change(MeasurementChanges& changes, std::string_view name, const run_model::ScanClass& cls, Json before,
                            Json after, std::string line) {
    Json e = Json::object();
    e["name"] = std::string(name);
    e["class"] = cls.cid;
    e["class_name"] = cls.name;
    e["before"] = std::move(before);
    e["after"] = std::move(after);
    changes.entries.push_back(std::move(e));
    changes.lines.push_back(std::move(line));
    if (changes.counter != nullptr) ++*changes.counter;
}

void add_timing_change(TimingChanges& changes, std::string_view name, std::string_view test, std::string_view cls,
                       std::uint64_t before, std::uint64_t after, std::string_view unit, std::string_view label) {
    Json e = Json::object();
    e["name"] = std::string(name);
    e["test"] = test.empty() ? Json(nullptr) : Json(std::string(test));
    e["class"] = cls.empty() ? Json(nullptr) : Json(std::string(cls));
    e["before"] = before;
    e["after"] = after;
    e["unit"] = std::string(unit);
    e["reference"] = changes.environment_differs;
    changes.entries.push_back(std::move(e));
    std::string line = std::string(label) + ": " + std::to_string(before) + " → " + std::to_string(after) + " " +
                       std::string(unit);
    if (changes.environment_differs) line += "（環境が違うので、参考）";
    changes.lines.push_back(std::move(line));
}

std::string optional_number_text(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("（なし）");
}

Json optional_number_json(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

std::string bus_list_text(const std::vector<run_model::Bus>& buses) {
    if (buses.empty()) return "（なし）";
    std::string out;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        if (i > 0) out += "、";
        const run_model::Bus& b = buses[i];
        out += b.media + " " + b.direction + " " + b.type + " " + std::to_string(b.channels) + "ch";
    }
    return out;
}

std::vector<const run_model::Test*> figure_rows(const CompareInput& run, const TestDefinition& test) {
    std::vector<const run_model::Test*> rows;
    for (const run_model::Test& r : run.tests()) {
        if (r.test != test.id) continue;
        if (test.scope == TestScope::module) {
            if (!r.class_id.empty()) continue;
            rows.push_back(&r);
            break;
        }
        rows.push_back(&r);
    }
    return rows;
}

namespace {

// The object a figure is read in: the row's timings or measurements, or
// their `section`; null when the text does not hold one.
std::optional<Json> figure_root(const run_model::Test& row, const ComparedFigure& figure) {
    // A run just made keeps the values its texts were read into.
    const json::ObjectText& kept = figure.from == ComparedFrom::measurements ? row.measurements : row.timings;
    auto root = kept.value() != nullptr
                    ? std::optional<Json>(*kept.value())
                    : parse_stored_text(figure.from == ComparedFrom::measurements ? measurements_of(row) : timings_of(row),
                                        "null");
    if (!root || !root->is_object()) return std::nullopt;
    if (figure.section.empty() || figure.from == ComparedFrom::class_timings) return root;
    const Json* section = json::find(*root, figure.section);
    if (section == nullptr || !section->is_object()) return std::nullopt;
    return *section;
}

}  // namespace

std::optional<std::uint64_t> figure_value(const run_model::Test& row, const ComparedFigure& figure) {
    const auto object = figure_root(row, figure);
    if (!object || figure.keys.empty()) return std::nullopt;
    std::uint64_t sum = 0;
    for (std::string_view key : figure.keys) {
        const auto value = non_negative_integer(json::find(*object, key));
        if (!value) return std::nullopt;
        sum += static_cast<std::uint64_t>(*value);
    }
    return sum;
}

std::map<std::string, std::uint64_t> class_figure_values(const run_model::Test& row, const ComparedFigure& figure) {
    std::map<std::string, std::uint64_t> out;
    const auto root = figure_root(row, figure);
    if (!root || figure.keys.empty()) return out;
    const Json* classes = json::find(*root, figure.section);
    if (classes == nullptr || !classes->is_array()) return out;
    const std::size_t n = std::min<std::size_t>(classes->size(), 1024);
    for (std::size_t i = 0; i < n; ++i) {
        const Json& c = (*classes)[i];
        if (!c.is_object()) continue;
        const Json* cid = json::find(c, "cid");
        const auto value = non_negative_integer(json::find(c, figure.keys[0]));
        if (cid == nullptr || !cid->is_string() || !value) continue;
        out[cid->get<std::string>()] = static_cast<std::uint64_t>(*value);
    }
    return out;
}

std::vector<std::string> environment_differences(std::string_view baseline, std::string_view current) {
    const auto b = parse_stored_text(baseline, "{}");
    const auto c = parse_stored_text(current, "{}");
    if (!b || !c) return {"environment"};
    std::set<std::string> keys;
    for (const Json* root : {&*b, &*c})
        if (root->is_object())
            for (auto it = root->begin(); it != root->end(); ++it) keys.insert(it.key());
    std::vector<std::string> out;
    for (const std::string& k : keys) {
        const Json* bv = b->is_object() ? json::find(*b, k) : nullptr;
        const Json* cv = c->is_object() ? json::find(*c, k) : nullptr;
        if (value_json_text(bv) != value_json_text(cv)) out.push_back(k);
    }
    return out;
}

std::vector<std::string> object_differences(std::string_view baseline, std::string_view current) {
    const auto b = parse_stored_text(baseline, "{}");
    const auto c = parse_stored_text(current, "{}");
    if (!b || !c) return {"（読めない）"};
    if (!b->is_object() || !c->is_object()) return {};
    std::vector<std::string> out;
    for (auto it = b->begin(); it != b->end(); ++it) {
        const Json* cv = json::find(*c, it.key());
        if (cv == nullptr) continue;
        if (value_json_text(&it.value()) != value_json_text(cv)) out.push_back(it.key());
    }
    return out;
}

std::string profile_label(const CompareInput& run) {
    std::string out = run.profile_name.empty() ? std::string("（なし）") : run.profile_name;
    if (!run.profile_sha256.empty()) out += "・" + run.profile_sha256.substr(0, 12);
    return out;
}

Json verdict_state_json(const std::optional<VerdictWithCode>& state) {
    if (!state) return nullptr;
    Json o = Json::object();
    o["verdict"] = state->verdict;
    o["code"] = state->code;
    return o;
}

}  // namespace quarnel::core
