// The HTML report's sheets, tests and review panels, and the detail block
// under a failed, crashed or warned test with its stop record.
#include <algorithm>
#include <numeric>
#include <set>

#include "core/export/html_report_detail.h"
#include "core/setup/setup_paths.h"
#include "core/store/run_record.h"

namespace quarnel::core::export_detail {

std::string Report::sources_block(const Json* sources) const {
    std::string out;
    for (std::uint32_t i = 0, n = array_count(sources); i < n; ++i) {
        const Json* s = element(sources, i);
        std::string text = html_text(json_text(s, "title"));
        if (const std::string section = json_text(s, "section"); !section.empty()) text += "（" + html_text(section) + "）";
        if (const std::string checked = json_text(s, "checked_on"); !checked.empty()) text += "、確認日 " + html_text(checked);
        const std::string url = json_text(s, "url");
        if (url.size() >= 8 && url.starts_with("https://"))
            text += " <a href=\"" + html_text(url) + "\" rel=\"noopener noreferrer\">" + html_text(url) + "</a>";
        else if (!url.empty())
            text += " <span class=\"mono\">" + html_text(url) + "</span>";
        out += "<div class=\"small\">出典: " + text + "</div>";
    }
    return out;
}

std::string Report::stop_record(const Json* stop) const {
    if (!stop || !stop->is_object()) return {};
    std::string out;
    stop_row(out, "どうなった", html_text(stop_kind_label(json_text(stop, "kind"))));
    const std::string phase = json_text(stop, "phase");
    stop_row(out, "止まった所",
             html_text(phase == "test"     ? "テストの途中"
                       : phase == "load"   ? "テストの前の読み込みの途中"
                       : phase == "unload" ? "テストのあとの片づけの途中"
                                           : phase));
    stop_row(out, "呼んでいたもの", html_text(json_text(stop, "call")));
    stop_row(out, "説明", html_text(json_text(stop, "message")));
    const auto limit = json_number(stop, "limit");
    const auto observed = json_number(stop, "observed");
    if (limit && observed) stop_row(out, "上限とそのときの値", std::to_string(*limit) + "・" + std::to_string(*observed));
    const Json* crash = member_view(stop, "crash");
    if (crash && crash->is_object()) {
        stop_row(out, "例外", html_text(json_text(crash, "exception_code")));
        const std::string location = json_text(crash, "location");
        stop_row(out, "落ちた場所",
                 html_text(location == "plugin"    ? "プラグインの中"
                           : location == "runner"  ? "実行役の中"
                           : location == "other"   ? "ほかのモジュールの中"
                           : location == "unknown" ? "分からない"
                                                   : location));
        stop_row(out, "モジュール", html_text(setup::file_name_text(json_text(crash, "module"))));
        // The access word and its address are one text, so both are escaped.
        if (const std::string access = json_text(crash, "access"); !access.empty())
            stop_row(out, "触ろうとしたもの", html_text(access + " " + json_text(crash, "access_address")));
        stop_row(out, "バッファ", html_text(json_text(crash, "buffer")));
        if (const std::string dump = json_text(crash, "dump"); !dump.empty())
            stop_row(out, "ダンプ", html_text(setup::file_name_text(dump)) + "（作業フォルダーの中）");
        stop_row(out, "ダンプを残せなかった理由", html_text(json_text(crash, "dump_error")));
    }
    return out;
}

std::string Report::previous_build_text(const Json* test) const {
    if (json_text(comparison, "status") != "compared") return {};
    const std::string id = json_text(test, "test");
    const std::string class_id = json_text(test, "class");
    const Json* changes = member_view(comparison, "changes");
    for (std::uint32_t i = 0, n = array_count(changes); i < n; ++i) {
        const Json* c = element(changes, i);
        if (json_text(c, "scope") == "test" && json_text(c, "id") == id && json_text(c, "class") == class_id)
            return verdict_label_of(member_view(c, "before"));
    }
    return "変わっていない";
}

std::string Report::test_detail(const Json* test) {
    std::string out = "<dl class=\"kv small\">";
    out += kv_row("計測値（主なもの）", measurements_text(member_view(test, "measurements"),
                                                      [this](std::string_view t) { return html_text(t); }));
    if (const std::string record = stop_record(member_view(test, "stop")); !record.empty())
        out += kv_row("止まったときの記録", record);
    out += kv_row("証跡", evidence_list(member_view(test, "evidence"), json_text(test, "test")));
    if (const std::string sources = sources_block(member_view(test, "sources")); !sources.empty())
        out += kv_row("出典", sources);
    const std::string previous = previous_build_text(test);
    out += kv_row("前の版", previous.empty() ? std::string("比べていない") : html_text(previous));
    return out + "</dl>";
}

std::string Report::sheets_panel() {
    std::vector<std::uint32_t> order(array_count(results));
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return verdict_order_less(a, b); });
    std::string out =
        "<div class=\"panel\" id=\"sheets\">\n<div class=\"section\">\n<h2>シートの ID ごとの判定</h2>\n<div class=\"small "
        "muted\" style=\"margin-bottom:8px\">静的チェック・スキャン・テストの判定をまとめたもの（いちばん重い判定）。重い順。"
        "</div>\n<table>\n<tr><th class=\"verdict-col\">判定</th><th>シートの ID</th><th>理由</th><th>もと</th></tr>\n";
    for (const std::uint32_t i : order) {
        const Json* r = element(results, i);
        std::string from;
        const Json* sources = member_view(r, "from");
        for (std::uint32_t j = 0, n = array_count(sources); j < n; ++j) {
            const std::string word = json_text(element(sources, j), "source");
            if (!from.empty()) from += "・";
            from += word == "scan" ? "スキャン" : word;
        }
        out += "<tr><td class=\"verdict-col\">" + verdict_badge(json_text(r, "verdict"), "") +
               "</td><td class=\"nowrap\"><b>" + html_text(json_text(r, "sheet_id")) + "</b></td><td class=\"reason\">" +
               html_text(json_text(r, "message")) + sources_block(member_view(r, "sources")) +
               "</td><td class=\"small muted\">" + html_text(from) + "</td></tr>\n";
    }
    return out + "</table>\n</div>\n</div>\n";
}

std::string Report::tests_panel() {
    const std::uint32_t n = array_count(tests);
    std::vector<std::string> groups;
    std::set<std::string> seen;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string g = json_text(element(tests, i), "group");
        if (seen.insert(g).second) groups.push_back(std::move(g));
    }
    std::string out =
        "<div class=\"panel\" id=\"tests\">\n<div class=\"section\">\n<h2>テストごとの判定</h2>\n<div class=\"small muted\">"
        "まとまりごと（テストの表の順）。不合格・落ちた/固まった・警告のテストには、計測値の主なもの・止まったときの記録・証跡を"
        "付けています。</div>\n";
    if (groups.empty()) return out + "<div class=\"muted\" style=\"margin-top:8px\">テストはありません。</div>\n</div>\n</div>\n";
    const Json* durations = member_view(member_view(root, "run"), "tests");
    const std::uint32_t duration_count = array_count(durations);
    // The tests of each group, in document order, gathered in one pass.
    std::map<std::string, std::vector<std::uint32_t>> members;
    for (std::uint32_t i = 0; i < n; ++i) members[json_text(element(tests, i), "group")].push_back(i);
    for (const std::string& group : groups) {
        out += "<h3>" + html_text(group_display_name(group)) +
               "</h3>\n<table>\n<tr><th class=\"verdict-col\">判定</th><th>テスト</th><th>シートの ID</th><th>理由</th>"
               "<th>時間</th></tr>\n";
        for (const std::uint32_t i : members[group]) {
            const Json* t = element(tests, i);
            const std::string verdict = json_text(t, "verdict");
            const std::string note = bool_member(t, "reference") && verdict != "reference"
                                         ? " <span class=\"small muted\">（参考）</span>"
                                         : "";
            const std::string sheet_text = joined_texts(member_view(t, "sheet_ids"));
            const std::string class_name = json_text(t, "class_name");
            std::string time = "—";
            if (i < duration_count)
                if (const auto ms = json_number(element(durations, i), "duration_ms"); ms && *ms > 0)
                    time = elapsed_text(*ms);
            out += "<tr><td class=\"verdict-col\">" + verdict_badge(verdict, "") + note + "</td><td><span class=\"mono\">" +
                   html_text(json_text(t, "test")) + "</span><div class=\"small muted\">" + html_text(json_text(t, "title")) +
                   (class_name.empty() ? "" : "・" + html_text(class_name)) + "</div></td><td class=\"nowrap\"><b>" +
                   (sheet_text.empty() ? std::string("—") : html_text(sheet_text)) + "</b></td><td class=\"reason\">" +
                   html_text(json_text(t, "message")) + "</td><td class=\"nowrap small\">" + time + "</td></tr>\n";
            if (verdict == "fail" || verdict == "crashed" || verdict == "warn")
                out += "<tr class=\"detail\"><td></td><td colspan=\"4\">" + test_detail(t) + "</td></tr>\n";
        }
        out += "</table>\n";
    }
    return out + "</div>\n</div>\n";
}

std::string Report::review_panel() {
    std::set<std::string> covered;
    std::string items;
    for (std::uint32_t i = 0, n = array_count(tests); i < n; ++i) {
        const Json* t = element(tests, i);
        if (json_text(t, "code") != "human_check") continue;
        const Json* ids = member_view(t, "sheet_ids");
        const std::string sheet_text = joined_texts(ids);
        for (std::uint32_t j = 0, m = array_count(ids); j < m; ++j) covered.insert(value_text(element(ids, j)));
        const std::string test_id = json_text(t, "test");
        std::string shots;
        const Json* evidence = member_view(t, "evidence");
        for (std::uint32_t j = 0, m = array_count(evidence); j < m; ++j)
            if (json_text(element(evidence, j), "kind") == "image") shots += embed_images(element(evidence, j), test_id);
        items += "<div class=\"review-item\"><div>" + verdict_badge("not_run", "人の確認待ち") + " <b>" +
                 html_text(sheet_text.empty() ? test_id : sheet_text) + "</b> <span class=\"mono small\">" +
                 html_text(test_id) + "</span></div><div class=\"reason\" style=\"margin-top:6px\">" +
                 html_text(json_text(t, "message")) + "</div>" +
                 (shots.empty() ? "" : "<div class=\"shots\">" + shots + "</div>") + "</div>\n";
    }
    for (std::uint32_t i = 0, n = array_count(results); i < n; ++i) {
        const Json* r = element(results, i);
        const std::string sheet_id = json_text(r, "sheet_id");
        if (json_text(r, "code") != "human_check" || covered.contains(sheet_id)) continue;
        covered.insert(sheet_id);
        items += "<div class=\"review-item\"><div>" + verdict_badge("not_run", "人の確認待ち") + " <b>" +
                 html_text(sheet_id) + "</b></div><div class=\"reason\" style=\"margin-top:6px\">" +
                 html_text(json_text(r, "message")) + "</div></div>\n";
    }
    std::string out = "<div class=\"panel\" id=\"review\">\n<div class=\"section\">\n<h2>人の確認待ち</h2>\n";
    if (items.empty())
        out += "<div class=\"muted\">人の確認待ちの項目はありません。</div>\n";
    else
        out += "<div class=\"small muted\">自動で見た範囲では問題がなかった項目です。名前・表示などが正しいかは、人が確かめて"
               "ください（このレポートには、確かめた結果は入っていません）。</div>\n" +
               items;
    return out + "</div>\n</div>\n";
}

}  // namespace quarnel::core::export_detail
