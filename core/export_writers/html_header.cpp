// The HTML report's first part: page header with the table of contents, the
// number of tests per verdict, the notices a reader must not miss, and the
// facts of the run.
#include "core/export_writers/html_report_detail.h"
#include "core/run_model/headline.h"
#include "core/run_model/run_stop.h"
#include "core/platform/job_limit_probe.h"
#include "core/run_model/run_writer.h"
#include "core/store/run_record.h"

namespace quarnel::core::export_detail {

TestTally Report::count_test_verdicts() const {
    TestTally t;
    for (const run_model::Test& test : run->tests) {
        t.by_verdict.add(test.verdict);
        ++t.total;
        if (test.code == "cancelled") ++t.cancelled;
    }
    return t;
}

std::string Report::audio_classes_html() const {
    const Json* classes = member_view(member_view(scan, "scan"), "classes");
    std::string out;
    for (std::uint32_t i = 0, n = array_count(classes); i < n; ++i) {
        const Json* c = element(classes, i);
        if (json_text(c, "category") != "Audio Module Class") continue;
        out += "<div>" + html_text(json_text(c, "name")) + " <span class=\"mono muted\">" +
               html_text(json_text(c, "cid")) + "</span></div>";
    }
    return out.empty() ? "—" : out;
}

namespace {

// What the run's record says of the Job limits this PC enforced: the guards
// that held and the limits set but not enforced. A record made before these
// were looked up for says neither.
struct GuardWords {
    bool recorded = false;
    std::string held, unheld;
};

GuardWords guard_words(const Json& isolation) {
    GuardWords g;
    const Json* seen = member_view(&isolation, "job_limits_enforced");
    if (!seen || !seen->is_object()) return g;
    g.recorded = true;
    const platform::JobLimitsSeen limits{bool_member(seen, "memory"), bool_member(seen, "processes")};
    g.held = platform::held_guard_words(limits);
    g.unheld = platform::unheld_job_limit_words(limits);
    return g;
}

// The sentence on the guards of a run outside the AppContainer.
std::string uncontained_guards_text(const Json& isolation) {
    const GuardWords g = guard_words(isolation);
    if (!g.recorded) return "Job Object の中で動いていました。どの上限を OS が守らせたかは、この結果に記録がありません";
    if (g.unheld.empty()) return "Job Object と外せない歯止めは、そのまま効いていました";
    return g.held + "の歯止めは、そのまま効いていました。Job Object の" + g.unheld +
           "の上限は、この PC の OS が守らせていませんでした";
}

// The decision's kind names as the document listed them. The record keeps
// only the names that are texts; a decision read back in another form than
// the writer's may have held others, each of which shows as an empty name.
std::vector<std::string> kind_names(const run_model::KindDecision& decision) {
    if (decision.written.empty() ||
        decision.written == run_model::compact_text(decision, run_model::emit_kind_decision))
        return decision.kinds;
    std::vector<std::string> names;
    const std::optional<Json> entry = json::parse(decision.written);
    const Json* kinds = entry ? member_view(&*entry, "kinds") : nullptr;
    if (kinds && kinds->is_array())
        for (const Json& k : *kinds) names.push_back(value_text(&k));
    return names;
}

// Row 10's text: each class whose kinds adjusted some sheet ids.
std::string kinds_text(const std::vector<run_model::KindDecision>& decisions) {
    std::string out;
    bool first = true;
    for (const run_model::KindDecision& entry : decisions) {
        if (entry.adjustments.empty()) continue;
        if (!first) out += "／";
        first = false;
        out += shown_text(entry.class_name) + ": ";
        bool first_kind = true;
        for (const std::string& k : kind_names(entry)) {
            if (!first_kind) out += "・";
            first_kind = false;
            out += shown_text(k);
        }
        out += "（";
        out += entry.source == "specified" ? "指定" : "申告";
        out += "。";
        bool first_adjustment = true;
        for (const run_model::KindAdjustment& a : entry.adjustments) {
            if (!first_adjustment) out += "、";
            first_adjustment = false;
            out += shown_text(a.sheet_id) + " " + shown_text(a.change);
        }
        out += "）";
    }
    return out;
}

}  // namespace

std::string Report::header_panel() {
    const RunRecord& r = document->record;
    std::string out = "<header>\n<div class=\"brand\">Plugin Quarnel の検査レポート</div>\n";
    out += "<h1>" + html_text(r.name.empty() ? "（名前なし）" : r.name);
    if (!r.version.empty()) out += " " + html_text(r.version);
    out += "</h1>\n";
    std::string kind_part;
    if (r.plugin_kind == "none") kind_part = "・種類の調整なし";
    else if (!r.kinds.empty()) kind_part = "・種類 " + html_text(r.kinds);
    out += "<div class=\"sub\">" + html_text(r.vendor.empty() ? "メーカーの記載なし" : r.vendor) + "、" +
           html_text(preset_word_label(r.preset)) + "・厳しさ " + html_text(strictness_word_label(r.strictness)) +
           kind_part + "、" + html_text(date_time_text(r.started_at)) + "、実行 " + html_text(r.run_id) + "</div>\n";
    const Json& criteria = run->pluginval_criteria;
    out += "<nav class=\"toc\"><a href=\"#compare\">前の版との比較</a><a href=\"#sheets\">シートの ID ごと</a>"
           "<a href=\"#tests\">テストごと</a><a href=\"#review\">人の確認待ち</a><a href=\"#evidence\">証跡</a>";
    if (criteria.is_object()) out += "<a href=\"#pluginval-criteria\">pluginval 基準（参考）</a>";
    out += "<a href=\"#environment\">環境</a><a href=\"#legend\">判定の読み方</a></nav>\n</header>\n";

    // Verdict counts: the run's headline, as the window and the history count
    // it (one per sheet id, and every crash or hang that no sheet id
    // carries); the tests' own tally follows in words of its own.
    const TestTally t = count_test_verdicts();
    const run_model::Headline headline = run_model::run_headline(*run);
    out += "<div class=\"panel\">\n<div class=\"section\">\n<h2>判定の数</h2>\n<div class=\"counts\">";
    for (const VerdictStyle& row : verdict_style_table()) {
        const std::int64_t n = headline.counts.count_of(row.word);
        out += verdict_badge(row.word, std::string(row.label) + " <b>" + std::to_string(n) + "</b>");
    }
    out += "</div>\n";
    std::string test_text;
    for (const VerdictStyle& row : verdict_style_table()) {
        const std::int64_t n = t.by_verdict.count_of(row.word);
        if (n == 0) continue;
        if (!test_text.empty()) test_text += "、";
        test_text += std::string(row.label) + " " + std::to_string(n);
    }
    if (test_text.empty()) test_text = "なし";
    std::string counted = "数は、シートの ID ごとの判定（" + std::to_string(headline.sheet_items) + " 件）";
    if (!headline.apart.empty())
        counted += "と、シートの ID のないテストで落ちた・固まったもの（" + std::to_string(headline.apart.size()) + " 件）";
    // A run the user stopped is named by what happened, in the words the
    // command line's history uses, not as a stop of the plug-in's.
    const std::string exit_words =
        r.exit_code == 2 && t.cancelled > 0 ? std::string("途中で止めた") : std::string(exit_code_text(r.exit_code));
    const std::string exit_text = std::to_string(r.exit_code) + "（" + exit_words + "）";
    out += "<div class=\"small muted\" style=\"margin-top:8px\">" + counted + "です。テストごとに数えると " +
           std::to_string(t.total) + " 件（" + test_text + "）。終了コード " + exit_text + "。</div>\n</div>\n";

    // Notices.
    std::string notices;
    if (t.cancelled > 0) {
        // Counted from where the stop came, as the window counts it.
        const run_model::UserStop stop = run_model::user_stop(*run);
        notices += "<div class=\"notice\"><span class=\"shape\">■</span><div>使う人が途中で止めた実行です。" +
                   std::to_string(stop.done) + " 件目のあとで止め、" +
                   html_text(run_model::user_stop_left_text(stop)) + "</div></div>\n";
    } else if (const run_model::RunStop stop = run_model::run_stop(*run); stop.stopped()) {
        // Any other stop is named here with its cause and the record's
        // reason, not only in each of the rows it left unrun.
        notices += "<div class=\"notice\"><span class=\"shape\">■</span><div>" + html_text(run_model::run_stop_text(stop)) +
                   "</div></div>\n";
    }
    if (ran_uncontained())
        notices += "<div class=\"notice warn\"><span class=\"shape\">▲</span><div>この実行は、使う人が承諾して、"
                   "AppContainer の外で動かしました（承諾: " +
                   html_text(consent_label(json_text(&isolation, "consent"))) +
                   "）。プラグインは、この PC の利用者と同じ権限で動いていました（" +
                   html_text(uncontained_guards_text(isolation)) + "）。</div></div>\n";
    // A crash or a hang no sheet id carries is named here, where the sheet
    // ids' panels cannot show it.
    if (!headline.apart.empty()) {
        std::string named;
        for (const run_model::Test* apart : headline.apart) {
            if (!named.empty()) named += "。";
            named += html_text(run_model::apart_name(*apart));
            if (!apart->message.empty()) named += "（" + html_text(apart->message) + "）";
        }
        notices += "<div class=\"notice fail\"><span class=\"shape\">‼</span><div>シートの ID のないテストで、"
                   "実行役が止まりました: " + named + "</div></div>\n";
    }
    const Json* outcome = member_view(member_view(scan, "scan"), "outcome");
    const std::string scan_kind = json_text(outcome, "kind");
    if (!scan_kind.empty() && scan_kind != "completed")
        notices += "<div class=\"notice fail\"><span class=\"shape\">‼</span><div>スキャンの途中で、実行役が止まりました（" +
                   html_text(stop_kind_label(scan_kind)) + "）: " + html_text(json_text(outcome, "message")) +
                   "</div></div>\n";
    const Json* changes = member_view(comparison, "changes");
    std::uint64_t regressed = 0;
    for (std::uint32_t i = 0, n = array_count(changes); i < n; ++i)
        if (json_text(element(changes, i), "kind") == "regressed") ++regressed;
    if (regressed > 0) {
        const Json* baseline = member_view(comparison, "baseline");
        std::string label = json_text(baseline, "version");
        if (label.empty()) label = json_text(baseline, "run_id");
        notices += "<div class=\"notice fail\"><span class=\"shape\">✕</span><div><b>前の版（" + html_text(label) +
                   "）より悪くなった項目が " + std::to_string(regressed) +
                   " つあります。</b> <a href=\"#compare\">比較を見る</a></div></div>\n";
    }
    if (!notices.empty()) out += "<div class=\"section\">\n" + notices + "</div>\n";

    // Run facts.
    out += "<div class=\"section\">\n<h2>実行のこと</h2>\n<dl class=\"kv\">\n";
    out += kv_row("プラグイン", html_text(r.name));
    out += kv_row("メーカー", r.vendor.empty() ? "—" : html_text(r.vendor));
    out += kv_row("版", r.version.empty() ? "—" : html_text(r.version));
    std::string input = html_text(r.file_name);
    if (!r.shape.empty()) input += "（" + html_text(shape_word_label(r.shape)) + "）";
    out += kv_row("入れたもの", input);
    out += kv_row("ハッシュ（SHA-256）", "<span class=\"mono\">" + html_text(r.hash) + "</span>");
    const Json* frameworks = member_view(member_view(scan, "static"), "frameworks");
    const std::string summary = json_text(frameworks, "summary");
    if (frameworks && frameworks->is_object() && !summary.empty()) {
        std::string basis;
        const Json* guesses = member_view(frameworks, "guesses");
        for (std::uint32_t i = 0, n = array_count(guesses); i < n; ++i) {
            const Json* g = element(guesses, i);
            if (!basis.empty()) basis += "／";
            basis += html_text(json_text(g, "name")) + ": " + html_text(json_text(g, "evidence"));
        }
        const std::string note = json_text(frameworks, "note");
        if (!note.empty()) {
            if (!basis.empty()) basis += "。";
            basis += html_text(note);
        }
        std::string value = html_text(summary) + "<span class=\"muted\">（参考。判定には使わない）</span>";
        if (!basis.empty()) value += "<div class=\"small muted\">根拠: " + basis + "</div>";
        out += kv_row("作り（推定）", value);
    }
    out += kv_row("オーディオのクラス", audio_classes_html());
    const run_model::Plan& plan = run->plan;
    const std::string only = joined_texts(plan.only);
    const std::string& only_class = shown_text(plan.class_id);
    std::string filter;
    if (!only.empty() || !only_class.empty()) {
        filter = "（絞り込み: " + html_text(only);
        if (!only_class.empty()) filter += (only.empty() ? "" : "、") + std::string("クラス ") + html_text(only_class);
        filter += "）";
    }
    out += kv_row("段階", html_text(preset_word_label(r.preset)) + filter);
    std::string strictness = html_text(strictness_word_label(r.strictness));
    if (r.strictness != "normal") strictness += "（品質の判定の線だけが動く。落ちた・NaN・爆音などの判定は変わらない）";
    out += kv_row("判定の厳しさ", strictness);
    if (r.plugin_kind == "none") {
        out += kv_row("種類による調整", html_text("調整しない（--plugin-kind none）"));
    } else {
        const std::string kinds = kinds_text(plan.kinds);
        if (!kinds.empty()) out += kv_row("種類による調整", html_text(kinds));
    }
    const std::string profile_name = run->profile ? shown_text(run->profile->name) : std::string();
    std::string profile_value = html_text(profile_name.empty() ? "default" : profile_name);
    const std::string profile_hash = run->profile ? shown_text(run->profile->file_sha256) : std::string();
    if (!profile_hash.empty())
        profile_value += " <span class=\"mono muted\">" + html_text(profile_hash.substr(0, 12)) + "…</span>";
    out += kv_row("プロファイル", profile_value);
    out += kv_row("乱数の種", std::to_string(r.seed));
    out += kv_row("始めた日時", html_text(date_time_text(r.started_at)) + "（この PC の時刻）");
    out += kv_row("かかった時間", elapsed_text(r.duration_ms));
    out += kv_row("実行の ID", "<span class=\"mono\">" + html_text(r.run_id) + "</span>");
    out += kv_row("Quarnel の版", html_text(r.quarnel_version));
    std::string containment;
    if (isolation.is_object()) {
        containment = ran_uncontained()
                          ? "AppContainer の外（承諾: " + html_text(consent_label(json_text(&isolation, "consent"))) + "）"
                          : std::string("AppContainer の中（許可なし）");
        containment += "、Job Object と外せない歯止め";
        const GuardWords g = guard_words(isolation);
        if (!g.unheld.empty()) containment += "（Job Object の" + g.unheld + "の上限は、この PC の OS が守らせていなかった）";
    } else {
        containment = "実行役を起動していない";
    }
    out += kv_row("閉じ込め", containment);
    out += kv_row("実行役", std::to_string(list_count(run->sessions.size())) + " 回（テストの分。スキャンの分は除く）");
    out += kv_row("終了コード", exit_text);
    out += kv_row("履歴への保存", run->run.saved ? "保存した" : "保存していない");
    out += "</dl>\n</div>\n</div>\n";
    return out;
}

}  // namespace quarnel::core::export_detail
