#include "ui/results/sheet_rows.h"

#include <algorithm>
#include <numeric>

#include "ui/model.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/verdict_words.h"
#include "ui/view/result_ordering.h"

namespace quarnel::ui {
namespace {

std::vector<std::uint64_t> positions_of(const Value& array) {
    std::vector<std::uint64_t> out(array.is_array() ? array.size() : 0);
    std::iota(out.begin(), out.end(), std::uint64_t{0});
    return out;
}

}  // namespace

const std::vector<widgets::Choice>& verdict_chips() {
    static const std::vector<widgets::Choice> chips = {
        {"all", "全部"},         {"fail", "✕ 不合格"},   {"crashed", "‼ 落ちた"},
        {"warn", "▲ 警告"},      {"reference", "ⓘ 参考"}, {"not_run", "– 未実施"},
    };
    return chips;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool any_text_contains(const std::vector<std::string>& texts, std::string_view needle) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return ascii_lower(t).find(needle) != std::string::npos; });
}

namespace {

bool verdict_and_group_pass(const RunDocument& run, std::string_view verdict, std::string_view group) {
    if (run.verdict_filter != "all" && verdict != run.verdict_filter) return false;
    return run.sheet_group.empty() || group == run.sheet_group;
}

}  // namespace

bool sheet_row_matches(const RunDocument& run, std::string_view verdict, std::string_view group,
                       const std::vector<std::string>& texts) {
    if (!verdict_and_group_pass(run, verdict, group)) return false;
    return run.sheet_filter.empty() || any_text_contains(texts, ascii_lower(run.sheet_filter));
}

bool lowered_keys_match(const RunDocument& run, const RowKeys& keys) {
    if (!verdict_and_group_pass(run, keys.verdict, keys.group)) return false;
    if (run.sheet_filter.empty()) return true;
    const std::string needle = ascii_lower(run.sheet_filter);
    return std::any_of(keys.texts.begin(), keys.texts.end(),
                       [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

RowKeys test_row_keys(const Value& row) {
    RowKeys keys{member_string(row, "verdict"), member_string(row, "group"),
                 {member_string(row, "test"), member_string(row, "title"), member_string(row, "message"),
                  member_string(row, "class_name")}};
    for (std::string& id : member_strings(row, "sheet_ids")) keys.texts.push_back(std::move(id));
    return keys;
}

RowKeys sheet_row_keys(const Value& row, const Value& tests) {
    return {member_string(row, "verdict"), sheet_row_group(row, tests),
            {member_string(row, "sheet_id"), member_string(row, "message")}};
}

std::vector<std::uint64_t> sorted_test_rows(const Value& document) {
    const Value& tests = member_view(document, "tests");
    std::vector<std::uint64_t> order = positions_of(tests);
    std::stable_sort(order.begin(), order.end(), test_row_less{tests});
    return order;
}

std::vector<std::uint64_t> sorted_sheet_rows(const Value& document) {
    const Value& results = member_view(document, "results");
    std::vector<std::uint64_t> order = positions_of(results);
    std::stable_sort(order.begin(), order.end(), sheet_row_less{results});
    return order;
}

std::vector<std::uint64_t> visible_test_rows(const RunDocument& run) {
    const Value& tests = member_view(run.document, "tests");
    std::vector<std::uint64_t> kept;
    for (std::uint64_t i : sorted_test_rows(run.document)) {
        const RowKeys keys = test_row_keys(tests[i]);
        if (sheet_row_matches(run, keys.verdict, keys.group, keys.texts)) kept.push_back(i);
    }
    return kept;
}

std::vector<std::uint64_t> visible_sheet_rows(const RunDocument& run) {
    const Value& results = member_view(run.document, "results");
    const Value& tests = member_view(run.document, "tests");
    std::vector<std::uint64_t> kept;
    for (std::uint64_t i : sorted_sheet_rows(run.document)) {
        const RowKeys keys = sheet_row_keys(results[i], tests);
        if (sheet_row_matches(run, keys.verdict, keys.group, keys.texts)) kept.push_back(i);
    }
    return kept;
}

std::string sheet_row_group(const Value& row, const Value& tests) {
    const Value& from = member_view(row, "from");
    if (!from.is_array()) return {};
    std::optional<std::string> source;
    for (const Value& f : from) {
        if (member_string(f, "source") != "scan") {
            source = member_string(f, "source");
            break;
        }
    }
    if (!source || !tests.is_array()) return {};
    for (const Value& t : tests)
        if (member_string(t, "test") == *source) return member_string(t, "group");
    return {};
}

std::string sheet_sources_text(const Value& row) {
    std::vector<std::string> parts;
    if (const Value& from = member_view(row, "from"); from.is_array())
        for (const Value& f : from) {
            std::string source = member_string(f, "source");
            parts.push_back(source == "scan" ? std::string("スキャン") : std::move(source));
        }
    return join_texts(parts, "・");
}

std::string measurements_text(const Value& m) {
    if (!m.is_object()) return "—";
    std::vector<std::string> items;
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (items.size() == 12) {
            items.push_back("…");
            break;
        }
        const Value& v = it.value();
        if (v.is_number() || v.is_boolean())
            items.push_back(it.key() + " " + value_text(v));
        else if (v.is_string() && v.get_ref<const std::string&>().size() <= 80)
            items.push_back(it.key() + " " + v.get<std::string>());
    }
    if (items.empty()) return "（詳しい値は、書き出した JSON にあります）";
    return join_texts(items, "、");
}

std::optional<Value> find_change(const Value& document, std::string_view scope, std::string_view id,
                                 std::string_view class_id) {
    const Value& changes = member_view(member_view(document, "comparison"), "changes");
    if (!changes.is_array()) return std::nullopt;
    for (const Value& c : changes) {
        if (member_string(c, "scope") != scope || member_string(c, "id") != id) continue;
        if (scope == "test" && member_string(c, "class") != class_id) continue;
        return c;
    }
    return std::nullopt;
}

std::string previous_build_text(const Value& document, const Value& row) {
    const Value& baseline = member_view(member_view(document, "comparison"), "baseline");
    if (!baseline.is_object()) return "比べていない";
    const std::optional<Value> change =
        find_change(document, "test", member_string(row, "test"), member_string(row, "class"));
    if (!change) return "変わっていない";
    std::string version = member_string(baseline, "version");
    if (version.empty()) version = member_string(baseline, "run_id");
    return version + " では " + result_verdict_text(member_view(*change, "before"));
}

std::string evidence_files_text(const Value& test) {
    std::string text;
    const Value& evidence = member_view(test, "evidence");
    for (std::size_t j = 0; evidence.is_array() && j < evidence.size(); ++j) {
        if (j) text += "、";
        text += evidence_display_name(member_string(evidence[j], "file"));
        if (member_bool(evidence[j], "hazardous")) text += "（読ませると落ちるかもしれない）";
    }
    return text;
}

std::vector<widgets::Choice> evidence_images(const Value& test) {
    std::vector<widgets::Choice> images;
    if (const Value& evidence = member_view(test, "evidence"); evidence.is_array())
        for (const Value& e : evidence)
            if (member_string(e, "kind") == "image") images.push_back({member_string(e, "file"), {}});
    return images;
}

std::string source_link_text(const Value& source) {
    return member_string(source, "title") + "（確認日 " + member_string(source, "checked_on") + "） 開く ↗";
}

}  // namespace quarnel::ui
