#include "core/compare/parameter_compare.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <utility>

#include "core/json/json.h"

namespace quarnel::core {
namespace {

using json::Json;

const std::map<std::string, std::string>& kind_words() {
    static const std::map<std::string, std::string> words = {
        {"step_count", "段数"},
        {"automation", "自動化"},
        {"units", "単位"},
        {"default", "既定値"},
        {"flags", "印（バイパス・プログラムの切り替え）"},
        {"title", "名前"},
        {"short_title", "短い名前"},
        {"read_only", "読み取り専用"},
        {"meaning", "値の表示（同じ値のときの文字列）"},
    };
    return words;
}

std::string quoted(const std::string& text) { return "「" + text + "」"; }
std::string automation_text(bool can) { return can ? "自動化できる" : "自動化できない"; }

constexpr const char* kPointLabels[5] = {"0", "0.25", "0.5", "0.75", "1"};

}  // namespace

std::string parameter_label(const ParameterDifference& d) {
    return "「" + d.title + "」（ID " + std::to_string(d.id) + "）";
}

std::string parameter_difference_text(const ParameterDifference& d) {
    if (d.kind == "removed")
        return parameter_label(d) + " がなくなった" + (d.severity == "fail" ? "（自動化できるもの）" : "（自動化できないもの）");
    if (d.kind == "added") return parameter_label(d) + " が増えた";
    if (d.kind == "order") return "並びの順が変わった（" + d.before + " → " + d.after + "）";
    const auto& words = kind_words();
    const auto it = words.find(d.kind);
    const std::string& word = it == words.end() ? d.kind : it->second;
    return parameter_label(d) + " の" + word + "が変わった（" + d.before + " → " + d.after + "）";
}

std::string id_list_text(const std::vector<std::uint32_t>& ids) {
    std::string out;
    const std::size_t shown = ids.size() > 8 ? 8 : ids.size();
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(ids[i]);
    }
    if (ids.size() > 8) out += ", …";
    return out;
}

std::string default_value_text(const std::optional<double>& value) {
    if (!value) return "（数ではない）";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", *value);
    return buffer;
}

std::string parameter_flags_text(const run_model::Parameter& p) {
    std::string out;
    if (p.is_bypass) out = "バイパス";
    if (p.is_program_change) out += std::string(out.empty() ? "" : "・") + "プログラムの切り替え";
    return out.empty() ? std::string("なし") : out;
}

std::string bool_text(bool flag) { return flag ? "true" : "false"; }

CompareCheck compare_parameters(const run_model::ScanClass& before, const run_model::ScanClass& after, double tolerance,
                                const ParameterMeanings* before_meanings, const ParameterMeanings* after_meanings) {
    const bool meaning_compared = before_meanings != nullptr && after_meanings != nullptr;
    // Ordered indexes in flat sorted arrays: lookups by id without a scan per
    // parameter and without one allocation per entry.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index;  // (id, position), first position first
    index.reserve(after.parameters.size());
    for (std::size_t i = 0; i < after.parameters.size(); ++i)
        index.emplace_back(after.parameters[i].id, static_cast<std::uint32_t>(i));
    std::sort(index.begin(), index.end());
    auto find_after = [&](std::uint32_t id) -> const run_model::Parameter* {
        const auto it = std::lower_bound(index.begin(), index.end(), std::pair<std::uint32_t, std::uint32_t>{id, 0});
        return it != index.end() && it->first == id ? &after.parameters[it->second] : nullptr;
    };
    std::vector<std::uint32_t> before_ids;
    before_ids.reserve(before.parameters.size());
    std::vector<std::uint32_t> common;
    std::vector<ParameterDifference> diffs;
    std::uint64_t meaning_parameters = 0;
    for (const run_model::Parameter& p : before.parameters) {
        before_ids.push_back(p.id);
        auto add = [&](const char* kind, const char* severity, std::string b, std::string a) {
            diffs.push_back(ParameterDifference{p.id, p.title, kind, severity, std::move(b), std::move(a)});
        };
        const run_model::Parameter* found = find_after(p.id);
        if (found == nullptr) {
            add("removed", p.can_automate ? "fail" : "warn", p.title, "");
            continue;
        }
        const run_model::Parameter& q = *found;
        common.push_back(p.id);
        if (p.step_count != q.step_count) add("step_count", "fail", std::to_string(p.step_count), std::to_string(q.step_count));
        if (p.can_automate != q.can_automate)
            add("automation", p.can_automate ? "fail" : "info", automation_text(p.can_automate), automation_text(q.can_automate));
        if (p.units != q.units) add("units", "warn", quoted(p.units), quoted(q.units));
        const bool default_differs =
            p.default_normalized.has_value() != q.default_normalized.has_value() ||
            (p.default_normalized && std::fabs(*p.default_normalized - *q.default_normalized) > tolerance);
        if (default_differs)
            add("default", "warn", default_value_text(p.default_normalized), default_value_text(q.default_normalized));
        if (p.is_bypass != q.is_bypass || p.is_program_change != q.is_program_change)
            add("flags", "warn", parameter_flags_text(p), parameter_flags_text(q));
        if (p.read_only != q.read_only) add("read_only", "info", bool_text(p.read_only), bool_text(q.read_only));
        if (p.title != q.title) add("title", "info", quoted(p.title), quoted(q.title));
        if (p.short_title != q.short_title) add("short_title", "info", quoted(p.short_title), quoted(q.short_title));
        if (meaning_compared && p.step_count == q.step_count) {
            const auto b = before_meanings->find(p.id);
            const auto a = after_meanings->find(p.id);
            if (b != before_meanings->end() && a != after_meanings->end() && b->second.size() == 5 &&
                a->second.size() == 5) {
                ++meaning_parameters;
                std::string before_text, after_text;
                for (std::size_t i = 0; i < 5; ++i) {
                    if (b->second[i] == a->second[i]) continue;
                    if (!before_text.empty()) before_text += "・";
                    before_text += std::string(kPointLabels[i]) + " のとき" + quoted(b->second[i]);
                    if (!after_text.empty()) after_text += "・";
                    after_text += std::string(kPointLabels[i]) + " のとき" + quoted(a->second[i]);
                }
                if (!before_text.empty()) add("meaning", "warn", before_text, after_text);
            }
        }
    }
    std::sort(before_ids.begin(), before_ids.end());
    for (const run_model::Parameter& q : after.parameters)
        if (!std::binary_search(before_ids.begin(), before_ids.end(), q.id)) diffs.push_back(ParameterDifference{q.id, q.title, "added", "info", "", q.title});
    std::vector<std::uint32_t> common_set(common);
    std::sort(common_set.begin(), common_set.end());
    std::vector<std::uint32_t> after_order;
    after_order.reserve(common.size());
    for (const run_model::Parameter& q : after.parameters)
        if (std::binary_search(common_set.begin(), common_set.end(), q.id)) after_order.push_back(q.id);
    if (after_order != common)
        diffs.push_back(ParameterDifference{0, "", "order", "warn", "ID " + id_list_text(common), "ID " + id_list_text(after_order)});

    std::vector<std::string> fail_list, warn_list, info_list;
    bool fail_removed = false, warn_removed = false, warn_meaning = false, warn_other = false;
    for (const ParameterDifference& d : diffs) {
        std::string sentence = parameter_difference_text(d);
        if (d.severity == "fail") {
            fail_list.push_back(std::move(sentence));
            fail_removed = fail_removed || d.kind == "removed";
        } else if (d.severity == "warn") {
            warn_list.push_back(std::move(sentence));
            warn_removed = warn_removed || d.kind == "removed";
            warn_meaning = warn_meaning || d.kind == "meaning";
            warn_other = warn_other || (d.kind != "removed" && d.kind != "order" && d.kind != "meaning");
        } else {
            info_list.push_back(std::move(sentence));
        }
    }
    const bool truncated = before.parameters_truncated || after.parameters_truncated;
    std::string suffix;
    if (truncated) suffix += "（パラメーターが多すぎて、スキャンで途中までしか取り出していないので、その分だけ比べた）";
    if (!meaning_compared) suffix += "。値の表示（同じ値のときの文字列）は、比べていない（前の版か、いまの版に、状態の記録がない）";
    std::string tail;
    if (!fail_list.empty() && !warn_list.empty()) tail += "。ほかに: " + limited_list_text(warn_list);
    if (!info_list.empty()) tail += "。判定に入れない違い: " + limited_list_text(info_list);

    CompareCheck check;
    if (!fail_list.empty()) {
        check.verdict = Verdict::fail;
        check.code = fail_removed ? "parameter_removed" : "parameter_changed";
        check.message = "前の版と、パラメーターの ID・段数・自動化が違う（ホストのオートメーションや、保存した値の意味が変わる）: " +
                        limited_list_text(fail_list) + tail + suffix;
    } else if (!warn_list.empty()) {
        check.verdict = Verdict::warn;
        check.code = warn_removed  ? "parameter_removed"
                     : warn_other  ? "parameter_changed"
                     : warn_meaning ? "parameter_meaning_changed"
                                    : "parameter_order_changed";
        check.message = "前の版と、パラメーターが違う: " + limited_list_text(warn_list) + tail + suffix;
    } else {
        check.verdict = Verdict::pass;
        check.code = "ok";
        check.message = "前の版のパラメーター " + std::to_string(before.parameters.size()) +
                        " 個が、同じ ID・段数・自動化・並びで、いまの版にある";
        if (meaning_compared) check.message += "（値の表示も、" + std::to_string(meaning_parameters) + " 個を比べて同じ）";
        check.message += tail + suffix;
    }
    Json details = Json::object();
    details["before_parameters"] = before.parameters.size();
    details["after_parameters"] = after.parameters.size();
    details["differences_total"] = diffs.size();
    Json list = Json::array();
    const std::size_t listed = diffs.size() > 1000 ? 1000 : diffs.size();
    for (std::size_t i = 0; i < listed; ++i) {
        const ParameterDifference& d = diffs[i];
        Json e = Json::object();
        e["id"] = d.kind == "order" ? Json(nullptr) : Json(d.id);
        e["title"] = d.title;
        e["kind"] = d.kind;
        e["severity"] = d.severity;
        e["before"] = d.before;
        e["after"] = d.after;
        list.push_back(std::move(e));
    }
    details["differences"] = std::move(list);
    details["truncated"] = truncated;
    details["meaning_compared"] = meaning_compared;
    details["meaning_parameters"] = meaning_parameters;
    check.details = json::write_compact(details);
    return check;
}

}  // namespace quarnel::core
