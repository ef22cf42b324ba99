// The HTML report's sheets, tests and review panels, and the detail block
// under a failed, crashed or warned test with its stop record.
#include <algorithm>
#include <numeric>
#include <set>

#include "core/export_writers/html_report_detail.h"
#include "core/run_model/run_reader.h"
#include "core/run_model/run_writer.h"
#include "core/setup/setup_paths.h"
#include "core/store/run_record.h"

namespace quarnel::core::export_detail {
namespace {

// A test's measurements as a tree, for the few values the detail shows; the
// record keeps them as their compact text.
Json measurements_of(const run_model::Test& test) {
    if (test.measurements.empty()) return Json();
    json::ParseOptions options;
    options.max_depth = run_model::kMaxDepth;
    std::optional<Json> tree = json::parse(test.measurements.text(), nullptr, options);
    return tree ? std::move(*tree) : Json();
}

// Whether the stop's limit and the value seen are shown: only when both are
// whole numbers. A record the run filled always has both; a stop read back
// holds them unless its text is other than the writer's, and then that text
// tells.
bool shows_limits(const run_model::Test& test) {
    if (test.stop_written.empty() || test.stop_written == run_model::compact_text(*test.stop, run_model::emit_stop))
        return true;
    const std::optional<Json> stop = json::parse(test.stop_written);
    return stop && json_number(&*stop, "limit") && json_number(&*stop, "observed");
}

}  // namespace

std::string Report::sources_block(const std::vector<SheetSource>& sources) const {
    std::string out;
    for (std::uint32_t i = 0, n = list_count(sources.size()); i < n; ++i) {
        const SheetSource& s = sources[i];
        std::string text = html_text(shown_text(s.title));
        if (const std::string& section = shown_text(s.section); !section.empty()) text += "（" + html_text(section) + "）";
        if (const std::string& checked = shown_text(s.checked_on); !checked.empty()) text += "、確認日 " + html_text(checked);
        const std::string& url = shown_text(s.url);
        if (url.size() >= 8 && url.starts_with("https://"))
            text += " <a href=\"" + html_text(url) + "\" rel=\"noopener noreferrer\">" + html_text(url) + "</a>";
        else if (!url.empty())
            text += " <span class=\"mono\">" + html_text(url) + "</span>";
        out += "<div class=\"small\">出典: " + text + "</div>";
    }
    return out;
}

std::string Report::stop_record(const run_model::Test& test) const {
    if (!test.stop) return {};
    const run_model::Stop& stop = *test.stop;
    std::string out;
    stop_row(out, "どうなった", html_text(stop_kind_label(shown_text(stop.kind))));
    const std::string& phase = shown_text(stop.phase);
    stop_row(out, "止まった所",
             html_text(phase == "test"     ? "テストの途中"
                       : phase == "load"   ? "テストの前の読み込みの途中"
                       : phase == "unload" ? "テストのあとの片づけの途中"
                                           : phase));
    stop_row(out, "呼んでいたもの", html_text(shown_text(stop.call)));
    stop_row(out, "説明", html_text(shown_text(stop.message)));
    if (shows_limits(test))
        stop_row(out, "上限とそのときの値", std::to_string(stop.limit) + "・" + std::to_string(stop.observed));
    if (const std::optional<run_model::Crash>& crash = stop.crash) {
        stop_row(out, "例外", html_text(shown_text(crash->exception)));
        const std::string& location = shown_text(crash->location);
        stop_row(out, "落ちた場所",
                 html_text(location == "plugin"    ? "プラグインの中"
                           : location == "runner"  ? "実行役の中"
                           : location == "other"   ? "ほかのモジュールの中"
                           : location == "unknown" ? "分からない"
                                                   : location));
        stop_row(out, "モジュール", html_text(setup::file_name_text(shown_text(crash->module))));
        // The access word and its address are one text, so both are escaped.
        if (const std::string& access = shown_text(crash->access); !access.empty())
            stop_row(out, "触ろうとしたもの", html_text(access + " " + shown_text(crash->access_address)));
        stop_row(out, "バッファ", html_text(shown_text(crash->buffer)));
        if (const std::string& dump = shown_text(crash->dump); !dump.empty())
            stop_row(out, "ダンプ", html_text(setup::file_name_text(dump)) + "（作業フォルダーの中）");
        stop_row(out, "ダンプを残せなかった理由", html_text(shown_text(crash->dump_error)));
    }
    return out;
}

std::string Report::previous_build_text(const run_model::Test& test) const {
    if (json_text(comparison, "status") != "compared") return {};
    const Json* changes = member_view(comparison, "changes");
    for (std::uint32_t i = 0, n = array_count(changes); i < n; ++i) {
        const Json* c = element(changes, i);
        if (json_text(c, "scope") == "test" && json_text(c, "id") == test.test && json_text(c, "class") == test.class_id)
            return verdict_label_of(member_view(c, "before"));
    }
    return "変わっていない";
}

std::string Report::test_detail(const run_model::Test& test) {
    std::string out = "<dl class=\"kv small\">";
    const Json measurements = measurements_of(test);
    out += kv_row("計測値（主なもの）",
                  measurements_text(&measurements, [this](std::string_view t) { return html_text(t); }));
    if (const std::string record = stop_record(test); !record.empty()) out += kv_row("止まったときの記録", record);
    out += kv_row("証跡", evidence_list(test.evidence, test.test));
    if (const std::string sources = sources_block(test.sources); !sources.empty()) out += kv_row("出典", sources);
    const std::string previous = previous_build_text(test);
    out += kv_row("前の版", previous.empty() ? std::string("比べていない") : html_text(previous));
    return out + "</dl>";
}

std::string Report::sheets_panel() {
    const std::vector<run_model::SheetResult>& results = run->results;
    std::vector<std::uint32_t> order(list_count(results.size()));
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return verdict_order_less(a, b); });
    std::string out =
        "<div class=\"panel\" id=\"sheets\">\n<div class=\"section\">\n<h2>シートの ID ごとの判定</h2>\n<div class=\"small "
        "muted\" style=\"margin-bottom:8px\">静的チェック・スキャン・テストの判定をまとめたもの（いちばん重い判定）。重い順。"
        "</div>\n<table>\n<tr><th class=\"verdict-col\">判定</th><th>シートの ID</th><th>理由</th><th>もと</th></tr>\n";
    for (const std::uint32_t i : order) {
        const run_model::SheetResult& r = results[i];
        std::string from;
        for (const run_model::Contribution& c : r.from) {
            if (!from.empty()) from += "・";
            from += c.source == "scan" ? "スキャン" : c.source;
        }
        out += "<tr><td class=\"verdict-col\">" + verdict_badge(r.verdict, "") + "</td><td class=\"nowrap\"><b>" +
               html_text(r.sheet_id) + "</b></td><td class=\"reason\">" + html_text(r.message) +
               sources_block(r.sources) + "</td><td class=\"small muted\">" + html_text(from) + "</td></tr>\n";
    }
    return out + "</table>\n</div>\n</div>\n";
}

std::string Report::tests_panel() {
    const std::vector<run_model::Test>& tests = run->tests;
    std::vector<std::string> groups;
    std::set<std::string> seen;
    for (const run_model::Test& t : tests)
        if (seen.insert(t.group).second) groups.push_back(t.group);
    std::string out =
        "<div class=\"panel\" id=\"tests\">\n<div class=\"section\">\n<h2>テストごとの判定</h2>\n<div class=\"small muted\">"
        "まとまりごと（テストの表の順）。不合格・落ちた/固まった・警告のテストには、計測値の主なもの・止まったときの記録・証跡を"
        "付けています。</div>\n";
    if (groups.empty()) return out + "<div class=\"muted\" style=\"margin-top:8px\">テストはありません。</div>\n</div>\n</div>\n";
    // The tests of each group, in document order, gathered in one pass.
    std::map<std::string, std::vector<std::uint32_t>> members;
    for (std::uint32_t i = 0, n = list_count(tests.size()); i < n; ++i) members[tests[i].group].push_back(i);
    for (const std::string& group : groups) {
        out += "<h3>" + html_text(group_display_name(group)) +
               "</h3>\n<table>\n<tr><th class=\"verdict-col\">判定</th><th>テスト</th><th>シートの ID</th><th>理由</th>"
               "<th>時間</th></tr>\n";
        for (const std::uint32_t i : members[group]) {
            const run_model::Test& t = tests[i];
            const std::string& verdict = t.verdict;
            const std::string note =
                t.reference && verdict != "reference" ? " <span class=\"small muted\">（参考）</span>" : "";
            const std::string sheet_text = joined_texts(t.sheet_ids);
            std::string time = "—";
            if (const std::uint64_t ms = shown_duration_ms(t); ms > 0) time = elapsed_text(static_cast<std::int64_t>(ms));
            out += "<tr><td class=\"verdict-col\">" + verdict_badge(verdict, "") + note + "</td><td><span class=\"mono\">" +
                   html_text(t.test) + "</span><div class=\"small muted\">" + html_text(t.title) +
                   (t.class_name.empty() ? "" : "・" + html_text(t.class_name)) + "</div></td><td class=\"nowrap\"><b>" +
                   (sheet_text.empty() ? std::string("—") : html_text(sheet_text)) + "</b></td><td class=\"reason\">" +
                   html_text(t.message) + "</td><td class=\"nowrap small\">" + time + "</td></tr>\n";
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
    for (const run_model::Test& t : run->tests) {
        if (t.code != "human_check") continue;
        const std::string sheet_text = joined_texts(t.sheet_ids);
        for (const std::string& id : t.sheet_ids) covered.insert(id);
        std::string shots;
        for (const run_model::Evidence& e : t.evidence)
            if (e.kind == "image") shots += embed_images(e, t.test);
        items += "<div class=\"review-item\"><div>" + verdict_badge("not_run", "人の確認待ち") + " <b>" +
                 html_text(sheet_text.empty() ? t.test : sheet_text) + "</b> <span class=\"mono small\">" +
                 html_text(t.test) + "</span></div><div class=\"reason\" style=\"margin-top:6px\">" +
                 html_text(t.message) + "</div>" + (shots.empty() ? "" : "<div class=\"shots\">" + shots + "</div>") +
                 "</div>\n";
    }
    for (const run_model::SheetResult& r : run->results) {
        if (r.code != "human_check" || covered.contains(r.sheet_id)) continue;
        covered.insert(r.sheet_id);
        items += "<div class=\"review-item\"><div>" + verdict_badge("not_run", "人の確認待ち") + " <b>" +
                 html_text(r.sheet_id) + "</b></div><div class=\"reason\" style=\"margin-top:6px\">" +
                 html_text(r.message) + "</div></div>\n";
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
