// The automation tests of how parameters present themselves: short names,
// step texts and units, and the value ↔ text and normalized ↔ plain round
// trips. No audio is processed; the supervisor judges.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "suite/corr_shared.h"
#include "suite/state_shared.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
using core::vst3::ParameterFlags::kCanAutomate;
using core::vst3::ParameterFlags::kIsHidden;
using core::vst3::ParameterFlags::kIsReadOnly;

using json::Json;

Json parameter_identity(const ParameterInfo& p, const std::vector<ParameterInfo>& all) {
    Json v = Json::object();
    v["id"] = p.id;
    v["title"] = utf8_prefix(p.title, 64);
    // Hidden ones count too: a title that is not unique does not name one
    // parameter, so the judge adds the id.
    bool shared = false;
    for (const ParameterInfo& other : all) shared = shared || (other.id != p.id && other.title == p.title);
    v["title_shared"] = shared;
    return v;
}

namespace {

constexpr std::uint64_t kStepsSalt = 0x4155544F3037ull;   // "AUTO07"
constexpr std::uint64_t kStringSalt = 0x4155544F3033ull;  // "AUTO03"
constexpr std::uint64_t kValuesSalt = 0x535452494E47ull;  // "STRING"
constexpr std::size_t kExamples = 16;

// The first `n` code points of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

double prepared_value(const ParameterInfo& p, double v) {
    if (p.step_count >= 1 && p.step_count <= 1048575) v = std::round(p.step_count * v) / p.step_count;
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

TestOutput run_auto_short_names(TestContext& context) {
    TestReport report(context, test_id::kAutoShortNames);
    std::uint64_t total = 0, named = 0, with_short = 0, clash_total = 0, clashing = 0;
    Json clashes = Json::array();
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            const std::vector<ParameterInfo> all = rig.instance()->parameters();
            total = all.size();
            std::map<std::string, std::vector<std::string>> keys;
            std::vector<std::string> order;
            for (const auto& p : all) {
                if ((p.flags & kIsHidden) != 0) continue;
                ++named;
                if (!p.short_title.empty()) ++with_short;
                const std::string key = p.short_title.empty() ? first_characters(p.title, 8) : p.short_title;
                auto& titles = keys[key];
                if (titles.empty()) order.push_back(key);
                titles.push_back(p.title);
            }
            for (const std::string& key : order) {
                const auto& titles = keys[key];
                if (titles.size() < 2) continue;
                ++clash_total;
                clashing += titles.size();
                if (clashes.size() >= kExamples) continue;
                Json c = Json::object();
                c["short"] = utf8_prefix(key, 64);
                c["count"] = json_count(titles.size());
                Json list = Json::array();
                for (std::size_t i = 0; i < titles.size() && i < 4; ++i) list.push_back(utf8_prefix(titles[i], 64));
                c["titles"] = std::move(list);
                clashes.push_back(std::move(c));
            }
        }
    }
    Json& m = report.measurements;
    m["parameters_total"] = json_count(total);
    m["parameters_named"] = json_count(named);
    m["with_short_title"] = json_count(with_short);
    m["name_length"] = 8;
    m["clash_total"] = json_count(clash_total);
    m["clashing_parameters"] = json_count(clashing);
    m["clashes"] = std::move(clashes);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_auto_short_names{test_id::kAutoShortNames, &run_auto_short_names};

TestOutput run_auto_steps_and_units(TestContext& context) {
    TestReport report(context, test_id::kAutoStepsAndUnits);
    std::uint64_t total = 0, stepped = 0, steps_total = 0, with_units = 0, truncated = 0, failed = 0, empty_total = 0,
                  duplicate_total = 0;
    Json empty = Json::array(), duplicates = Json::array();
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            PluginInstance& instance = *rig.instance();
            const std::vector<ParameterInfo> all = instance.parameters();
            total = all.size();
            std::vector<ParameterInfo> candidates;
            for (const auto& p : all)
                if (p.step_count > 0 && (p.flags & kIsHidden) == 0) candidates.push_back(p);
            const std::vector<ParameterInfo> tested = pick_parameters(candidates, 1024, context.seed ^ kStepsSalt);
            for (const auto& p : tested) {
                report_item(context, stepped, tested.size(), "parameter");
                ++stepped;
                if (!p.units.empty()) ++with_units;
                const std::uint64_t steps = static_cast<std::uint64_t>(p.step_count) + 1;
                if (steps > 1024) ++truncated;
                std::map<std::string, std::uint64_t> seen;
                bool has_empty = false, has_duplicate = false;
                for (std::uint64_t i = 0; i < std::min<std::uint64_t>(steps, 1024); ++i) {
                    std::string text;
                    const auto r = instance.param_string_by_value(
                        p.id, static_cast<double>(i) / static_cast<double>(p.step_count), text);
                    ++steps_total;
                    if (r != 0) ++failed;
                    if (r == 0 && !text.empty()) {
                        const auto [it, inserted] = seen.emplace(text, i);
                        if (!inserted && !has_duplicate) {
                            has_duplicate = true;
                            if (duplicates.size() < kExamples) {
                                Json d = parameter_identity(p, all);
                                d["step_a"] = json_count(it->second);
                                d["step_b"] = json_count(i);
                                d["text"] = utf8_prefix(text, 64);
                                duplicates.push_back(std::move(d));
                            }
                        }
                    } else if (!has_empty) {
                        has_empty = true;
                        if (empty.size() < kExamples) {
                            Json e = parameter_identity(p, all);
                            e["step"] = json_count(i);
                            e["steps"] = json_count(steps);
                            empty.push_back(std::move(e));
                        }
                    }
                }
                if (has_empty) ++empty_total;
                if (has_duplicate) ++duplicate_total;
            }
        }
    }
    Json& m = report.measurements;
    m["parameters_total"] = json_count(total);
    m["stepped"] = json_count(stepped);
    m["steps_total"] = json_count(steps_total);
    m["with_units"] = json_count(with_units);
    m["steps_truncated"] = json_count(truncated);
    m["failed_total"] = json_count(failed);
    m["empty_total"] = json_count(empty_total);
    m["empty"] = std::move(empty);
    m["duplicate_total"] = json_count(duplicate_total);
    m["duplicates"] = std::move(duplicates);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_auto_steps_and_units{test_id::kAutoStepsAndUnits, &run_auto_steps_and_units};

TestOutput run_auto_string_roundtrip(TestContext& context) {
    TestReport report(context, test_id::kAutoStringRoundtrip);
    struct StringMismatch {
        Json example;
        std::int32_t priority = 0;
        std::int64_t largest = 0;
    };
    struct PlainMismatch {
        Json example;
        std::int64_t largest = 0;
    };
    std::vector<StringMismatch> strings;
    std::vector<PlainMismatch> plains;
    std::uint64_t total = 0, tested_count = 0, no_string = 0, unsupported_typed = 0, unsupported_other = 0,
                  partly = 0, plain_total = 0;
    std::int64_t plain_max = 0;
    std::map<std::string, std::uint64_t> breakdown{
        {"stepped", 0}, {"not_automatable", 0}, {"same_value", 0}, {"small_change", 0}, {"large_change", 0}};
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            PluginInstance& instance = *rig.instance();
            const std::vector<ParameterInfo> all = instance.parameters();
            total = all.size();
            const std::vector<ParameterInfo> tested = pick_parameters(all, 1024, context.seed ^ kStringSalt);
            SplitMix64 generator{context.seed ^ kValuesSalt};
            for (const auto& p : tested) {
                report_item(context, tested_count, tested.size(), "parameter");
                ++tested_count;
                const double r1 = random_unit(generator), r2 = random_unit(generator), r3 = random_unit(generator);
                const double def = p.default_normalized && std::isfinite(*p.default_normalized)
                                       ? std::clamp(*p.default_normalized, 0.0, 1.0)
                                       : 0.5;
                std::uint64_t given = 0, parsed = 0;
                bool mismatch = false;
                std::int64_t largest_text = 0, largest_plain = 0, plain_h = 0, plain_g = 0;
                Json example;
                for (double raw : {0.0, 0.25, 0.5, 0.75, 1.0, def, r1, r2, r3}) {
                    const double n = prepared_value(p, raw);
                    std::string first;
                    if (instance.param_string_by_value(p.id, n, first) == 0) {
                        ++given;
                        double back = 0;
                        if (instance.param_value_by_string(p.id, first, back) == 0 && std::isfinite(back)) {
                            ++parsed;
                            std::string second;
                            const bool second_ok =
                                instance.param_string_by_value(p.id, std::clamp(back, 0.0, 1.0), second) == 0;
                            if (!second_ok || second != first) {
                                const std::int64_t b = to_n9(back), v = to_n9(n);
                                const std::int64_t distance = std::llabs(v - b);
                                if (!mismatch || distance > largest_text) {
                                    example = parameter_identity(p, all);
                                    example["value_n9"] = v;
                                    example["first"] = utf8_prefix(first, 64);
                                    example["second"] = utf8_prefix(second, 64);
                                    example["back_n9"] = b;
                                    example["stepped"] = p.step_count > 0;
                                    example["automatable"] = (p.flags & kCanAutomate) != 0;
                                }
                                largest_text = std::max(largest_text, distance);
                                mismatch = true;
                            }
                        }
                    }
                    const double plain_back = instance.plain_to_normalized(p.id, instance.normalized_to_plain(p.id, n));
                    const std::int64_t g = std::isfinite(plain_back) ? to_n9(plain_back) : -1;
                    const std::int64_t h = to_n9(n);
                    const std::int64_t distance = g < 0 ? 1000000000 : std::llabs(h - g);
                    if (distance > largest_plain) {
                        largest_plain = distance;
                        plain_h = h;
                        plain_g = g;
                    }
                }
                if (mismatch) {
                    std::string kind;
                    std::int32_t priority = 0;
                    if (p.step_count > 0) kind = "stepped", priority = 1;
                    else if ((p.flags & kCanAutomate) == 0) kind = "not_automatable", priority = 4;
                    else if (largest_text <= 1000) kind = "same_value", priority = 3;
                    else if (largest_text <= 10000000) kind = "small_change", priority = 2;
                    else kind = "large_change", priority = 0;
                    ++breakdown[kind];
                    example["kind"] = kind;
                    strings.push_back({std::move(example), priority, largest_text});
                }
                if (largest_plain > 0) {
                    ++plain_total;
                    plain_max = std::max(plain_max, largest_plain);
                    Json e = parameter_identity(p, all);
                    e["value_n9"] = plain_h;
                    e["back_n9"] = plain_g;
                    plains.push_back({std::move(e), largest_plain});
                }
                if (given == 0) ++no_string;
                else if (parsed == 0) ((p.step_count == 0 && (p.flags & kIsReadOnly) == 0) ? unsupported_typed : unsupported_other)++;
                else if (parsed < given) ++partly;
            }
        }
    }
    std::stable_sort(strings.begin(), strings.end(), [](const StringMismatch& a, const StringMismatch& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.largest > b.largest;
    });
    std::stable_sort(plains.begin(), plains.end(),
                     [](const PlainMismatch& a, const PlainMismatch& b) { return a.largest > b.largest; });
    Json string_list = Json::array(), plain_list = Json::array();
    for (std::size_t i = 0; i < strings.size() && i < kExamples; ++i) string_list.push_back(strings[i].example);
    for (std::size_t i = 0; i < plains.size() && i < kExamples; ++i) plain_list.push_back(plains[i].example);
    Json kinds = Json::object();
    for (const char* k : {"stepped", "not_automatable", "same_value", "small_change", "large_change"})
        kinds[k] = json_count(breakdown[k]);
    Json& m = report.measurements;
    m["parameters_total"] = json_count(total);
    m["parameters_tested"] = json_count(tested_count);
    m["values_per_parameter"] = 9;
    m["string_mismatch_total"] = json_count(strings.size());
    m["string_mismatches"] = std::move(string_list);
    m["string_mismatch_breakdown"] = std::move(kinds);
    m["plain_different_total"] = json_count(plain_total);
    m["plain_max_difference_n9"] = plain_max;
    m["plain_mismatches"] = std::move(plain_list);
    m["no_string"] = json_count(no_string);
    m["unsupported_typed"] = json_count(unsupported_typed);
    m["unsupported_other"] = json_count(unsupported_other);
    m["partly_unparsed"] = json_count(partly);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_auto_string_roundtrip{test_id::kAutoStringRoundtrip, &run_auto_string_roundtrip};

}  // namespace quarnel::suite
