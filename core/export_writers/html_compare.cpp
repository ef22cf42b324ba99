// The HTML report's comparison with the earlier build and the panel of the
// reference pluginval level estimate.
#include "core/export_writers/html_report_detail.h"

#include <algorithm>
#include <vector>

#include "core/store/run_record.h"
#include "core/suite_driver/pluginval_estimate.h"

namespace quarnel::core::export_detail {
namespace {

struct ChangeKindRow {
    std::string_view kind;
    std::string_view heading;
    std::string_view badge_verdict;
};

constexpr ChangeKindRow kChangeKinds[] = {
    {"regressed", "悪くなった", "fail"},
    {"new_failures", "新しく見つかった不合格", "fail"},
    {"new_warnings", "新しく出た警告", "warn"},
    {"improved", "良くなった", "pass"},
    {"no_longer_checked", "確かめられなくなった", "not_run"},
    {"reason_changed", "理由が変わった", "reference"},
    {"not_comparable", "比べられない", "not_run"},
};

std::string change_verdict_label(const Json* change, std::string_view side) {
    const Json* object = member_view(change, side);
    if (!object) return "なし";
    const std::string word = json_text(object, "verdict");
    return word.empty() ? "なし" : std::string(find_verdict_style(word).label);
}

}  // namespace

std::string Report::compare_panel() {
    std::string out = "<div class=\"panel\" id=\"compare\">\n<div class=\"section\">\n<h2>前の版との比較</h2>\n";
    if (!comparison || !comparison->is_object()) {
        return out + "<div class=\"muted\">比べた記録がありません。</div>\n</div>\n</div>\n";
    }
    if (json_text(comparison, "status") != "compared") {
        std::string reason = json_text(member_view(comparison, "reason"), "message");
        if (reason.empty()) reason = "理由が記録されていない";
        return out + "<div class=\"muted\">前の版とは比べていません: " + html_text(reason) + "</div>\n</div>\n</div>\n";
    }
    const Json* b = member_view(comparison, "baseline");
    out += "<div class=\"small muted\">基準: " + html_text(json_text(b, "version")) + "（実行 " +
           html_text(json_text(b, "run_id")) + "、" + html_text(date_time_text(json_text(b, "started_at"))) +
           "）</div>\n";
    const Json* changes = member_view(comparison, "changes");
    const std::uint32_t change_count = array_count(changes);
    for (const ChangeKindRow& k : kChangeKinds) {
        std::string rows;
        std::uint64_t counted = 0;
        for (std::uint32_t i = 0; i < change_count; ++i) {
            const Json* c = element(changes, i);
            if (json_text(c, "kind") != k.kind) continue;
            ++counted;
            rows += "<tr><td class=\"nowrap\"><b>" + html_text(json_text(c, "id")) + "</b></td><td class=\"small muted\">" +
                    html_text(json_text(c, "class_name")) + "</td><td class=\"nowrap\">" +
                    change_verdict_label(c, "before") + " → " + change_verdict_label(c, "after") +
                    "</td><td class=\"reason\">" + html_text(json_text(c, "message")) + "</td></tr>\n";
        }
        if (counted == 0) continue;
        out += "<h3>" + verdict_badge(k.badge_verdict, std::string(k.heading) + " " + std::to_string(counted)) +
               "</h3>\n<table>\n<tr><th>ID</th><th>クラス</th><th>判定</th><th>理由</th></tr>\n" + rows + "</table>\n";
    }
    if (change_count == 0) out += "<div class=\"muted\" style=\"margin-top:8px\">判定の変化はありません。</div>\n";
    const Json* listed = member_view(comparison, "changes_listed");
    if (listed && listed->is_boolean() && !listed->get<bool>())
        out += "<div class=\"small muted\">変化が多いので、全部は載っていません（結果の JSON を見てください）。</div>\n";
    const Json* measurements = member_view(comparison, "measurements");
    if (const std::uint32_t n = array_count(measurements); n > 0) {
        out += "<h3>計測値の大きな変化</h3>\n<table>\n<tr><th>名前</th><th>クラス</th><th>前</th><th>いま</th></tr>\n";
        for (std::uint32_t i = 0; i < n; ++i) {
            const Json* m = element(measurements, i);
            out += "<tr><td>" + html_text(json_text(m, "name")) + "</td><td class=\"small muted\">" +
                   html_text(json_text(m, "class_name")) + "</td><td>" +
                   html_text(value_display_text(member_view(m, "before"))) + "</td><td>" +
                   html_text(value_display_text(member_view(m, "after"))) + "</td></tr>\n";
        }
        out += "</table>\n";
    }
    const Json* notes = member_view(comparison, "notes");
    if (const std::uint32_t n = array_count(notes); n > 0) {
        out += "<h3>環境と条件の違い</h3>\n";
        for (std::uint32_t i = 0; i < n; ++i)
            out += "<div class=\"small\">・" + html_text(json_text(element(notes, i), "message")) + "</div>\n";
    }
    return out + "</div>\n</div>\n";
}

std::string Report::pluginval_panel() {
    const Json* p = &run->pluginval_criteria;
    if (!p->is_object()) return {};
    const std::int64_t level = json_number(p, "level").value_or(0);
    const auto numbers = [p](const char* key) {
        std::vector<int> list;
        const Json* listed = member_view(p, key);
        for (std::uint32_t i = 0, n = array_count(listed); i < n; ++i)
            if (const Json* x = element(listed, i); x != nullptr && x->is_number_integer()) list.push_back(x->get<int>());
        return list;
    };
    const std::string summary = pluginval_level_headline(static_cast<int>(std::clamp<std::int64_t>(level, 0, 7)),
                                                         numbers("not_observable"), numbers("timing_only"));
    const std::int64_t max_level = json_number(p, "max_level").value_or(0);
    std::string levelled, out_of_spec, own;
    const Json* aspects = member_view(p, "aspects");
    for (std::uint32_t i = 0, n = array_count(aspects); i < n; ++i) {
        const Json* a = element(aspects, i);
        std::string refs;
        const Json* ref_list = member_view(a, "refs");
        for (std::uint32_t j = 0, m = array_count(ref_list); j < m; ++j) {
            const Json* r = element(ref_list, j);
            const std::string s = json_text(r, "status");
            const std::string c = json_text(r, "code");
            std::string state;
            if (s == "outside") {
                state = html_text(outside_behaviour_label(c));
            } else {
                state = html_text(criteria_status_label(s));
                if (!c.empty() && s != "ok") state += "（" + html_text(c) + "）";
            }
            refs += "<div><span class=\"mono\">" + html_text(json_text(r, "ref")) +
                    "</span> <span class=\"small muted\">" + state + "</span></div>";
        }
        const std::optional<std::int64_t> aspect_level = json_number(a, "level");
        const std::string level_cell = aspect_level ? "<td>" + std::to_string(*aspect_level) + "</td>" : "";
        const std::string names = json_text(a, "pluginval_names");
        const std::string names_line =
            names.empty() ? "" : "<div class=\"small muted\">pluginval v1.0.4 での名前: " + html_text(names) + "</div>";
        const std::string row = "<tr><td>#" + std::to_string(json_number(a, "number").value_or(0)) + "</td>" +
                                level_cell + "<td>" + html_text(json_text(a, "title")) + names_line + "</td><td>" +
                                refs + "</td><td><b>" + html_text(criteria_status_label(json_text(a, "status"))) +
                                "</b></td></tr>\n";
        if (aspect_level) levelled += row;
        else if (bool_member(a, "out_of_spec")) out_of_spec += row;
        else own += row;
    }
    std::string real_line;
    for (const run_model::Test& t : run->tests) {
        if (t.test != "external.pluginval" || t.verdict == "not_run") continue;
        real_line = "<div style=\"margin-top:8px\">本物の pluginval（G12・LOAD-02。上の参考とは別の判定）: " +
                    verdict_badge(t.verdict, "") + " " + html_text(t.message) + "</div>\n";
    }
    std::string out_block;
    if (!out_of_spec.empty())
        out_block = "<h3>仕様の外の呼び方への振る舞い（記録だけ。問題とはしない）</h3>\n<p class=\"small muted\">ホストは、"
                    "準備した最大より大きいブロックや、範囲の外のパラメーターの値を渡しません（VST3 の決まり）。ここでは、"
                    "そう呼んだときにどう振る舞ったかだけを残します。落ちても問題とはしません。</p>\n<table>\n<tr><th>#</th>"
                    "<th>観点</th><th>当たる Quarnel の判定</th><th>状態</th></tr>\n" +
                    out_of_spec + "</table>\n";
    return "<div class=\"panel\" id=\"pluginval-criteria\">\n<div class=\"section\">\n<h2>pluginval 基準（参考）</h2>\n<p><b>" +
           html_text(summary) + "</b>（上は " + std::to_string(max_level) +
           "。レベル 8〜10 は出しません）</p>\n<div class=\"notice\">" + html_text(json_text(p, "note")) +
           " 含まない観点: " + html_text(json_text(p, "excluded")) + "。もとにした観察: " +
           html_text(json_text(p, "basis")) + "。合否・終了コード・シートへの書き込みには入れていません。</div>\n" + real_line +
           "<table style=\"margin-top:8px\">\n<tr><th>#</th><th>レベル</th><th>観点</th><th>当たる Quarnel の判定</th>"
           "<th>状態</th></tr>\n" +
           levelled +
           "</table>\n<h3>Quarnel 独自の参考（レベルの判定には使わない）</h3>\n<table>\n<tr><th>#</th><th>観点</th>"
           "<th>当たる Quarnel の判定</th><th>状態</th></tr>\n" +
           own + "</table>\n" + out_block + "</div>\n</div>\n";
}

}  // namespace quarnel::core::export_detail
