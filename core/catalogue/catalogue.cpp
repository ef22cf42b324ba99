#include "core/catalogue/catalogue.h"

#include <algorithm>

#include "core/catalogue/catalogue_table.h"

namespace quarnel::core {
namespace {

TestDefinition& add(std::vector<TestDefinition>& list, std::string_view id, std::string_view title, TestGroup group,
                    TestScope scope) {
    TestDefinition& t = list.emplace_back();
    t.id = id;
    t.title = title;
    t.group = group;
    t.scope = scope;
    return t;
}

struct GroupText {
    std::string_view code;
    std::string_view name;
};

// No group lies between parameters and performance, so no value gives G06.
constexpr GroupText kGroups[] = {
    {"G01", "読み込み"},
    {"G02", "音の安全"},
    {"G03", "音の正しさ"},
    {"G04", "状態"},
    {"G05", "パラメーター"},
    {"G07", "性能"},
    {"G08", "エディター"},
    {"G09", "システム"},
    {"G10", "前の版との比較"},
    {"G11", "pluginval 基準（参考）"},
    {"G12", "外部ツール"},
};

const GroupText& group_text(TestGroup group) {
    auto v = static_cast<std::int32_t>(group);
    if (v < 0 || v > 9) return kGroups[10];
    return kGroups[v];
}

}  // namespace

std::vector<TestDefinition> build_test_catalogue() {
    const std::span<const TestRow> rows = catalogue_rows();
    std::vector<TestDefinition> list;
    list.reserve(rows.size());
    for (const TestRow& row : rows) {
        TestDefinition& t = add(list, row.id, row.title, row.group, row.scope);
        t.sheet_ids.assign(row.sheet_ids.begin(), row.sheet_ids.end());
        t.quick = row.quick;
        t.deep_only = row.deep_only;
        t.isolated = row.isolated;
        t.resumable = row.resumable;
        t.needs = row.needs;
        t.limit_ms = row.limit_ms;
        t.reference = row.reference;
        t.out_of_spec = row.out_of_spec;
        t.developer = row.developer;
        t.supervisor = row.supervisor;
        t.record = row.record;
        t.run_needs = row.run_needs;
        for (const SourceRow& s : row.sources)
            t.sources.push_back({std::string(s.title), std::string(s.url), std::string(s.section), std::string(s.checked_on)});
        t.counts.assign(row.counts.begin(), row.counts.end());
        t.planned_time = row.planned_time;
        t.kind_adjust = row.kind_adjust;
        t.not_for_instruments = row.not_for_instruments;
        t.feeds_non_finite = row.feeds_non_finite;
        for (const ComparedRow& c : row.compared)
            t.compared.push_back({c.from, c.section, {c.keys.begin(), c.keys.end()}, c.name, c.label, c.unit, c.floor});
        t.parameter_passes = row.parameter_passes;
        t.rates = row.rates;
        t.steps = row.steps;
    }
    return list;
}

const std::vector<TestDefinition>& test_catalogue() {
    // A throwing build leaves the static uninitialised, so the next call starts over.
    static const std::vector<TestDefinition> catalogue = build_test_catalogue();
    return catalogue;
}

const TestDefinition* find_test_definition(std::string_view id) {
    for (const auto& t : test_catalogue())
        if (t.id.size() == id.size() && t.id == id) return &t;
    return nullptr;
}

std::string_view count_key_test(std::string_view key) {
    for (const auto& t : test_catalogue())
        for (std::string_view k : t.counts)
            if (k == key) return t.id;
    return {};
}

bool test_has_count(std::string_view test_id, std::string_view key) {
    const TestDefinition* t = find_test_definition(test_id);
    return t && std::find(t->counts.begin(), t->counts.end(), key) != t->counts.end();
}

bool preset_includes(const TestDefinition& test, Preset preset) {
    if (test.developer) return false;
    if (test.deep_only) return preset == Preset::deep;
    if (test.quick) return true;
    return preset != Preset::quick;
}

std::string_view group_name(TestGroup group) { return group_text(group).name; }
std::string_view group_code(TestGroup group) { return group_text(group).code; }

std::string_view preset_name(Preset preset) {
    switch (preset) {
    case Preset::quick: return "quick";
    case Preset::deep: return "deep";
    default: return "standard";
    }
}

bool parse_preset(std::string_view word, Preset& preset) {
    if (word == "quick") preset = Preset::quick;
    else if (word == "standard") preset = Preset::standard;
    else if (word == "deep") preset = Preset::deep;
    else return false;
    return true;
}

std::string join_strings(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace quarnel::core
