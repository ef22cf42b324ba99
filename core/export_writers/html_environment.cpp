// The HTML report's environment panel (machine, containment, the settings
// that differ from their defaults), the outside tools panel and the legend.
#include "core/catalogue/effective_settings.h"
#include "core/catalogue/strictness.h"
#include "core/export_writers/html_report_detail.h"
#include "core/store/run_record.h"

namespace quarnel::core::export_detail {

std::string Report::changed_defaults_html() const {
    std::string out;
    const Json* given = &run->thresholds;
    const Thresholds defaults = strictness_thresholds(Strictness::normal);
    for (const ThresholdKey& entry : threshold_key_table()) {
        const std::optional<std::int64_t> v = json_number(given, entry.key);
        const std::int64_t d = key_member_value(defaults, entry);
        if (v && *v != d)
            out += "<div>" + html_text(entry.key) + ": " + std::to_string(*v) + "（既定 " + std::to_string(d) +
                   "）</div>";
    }
    const Json* counts = run->profile ? member_view(&run->profile->values, "counts") : nullptr;
    const std::int64_t memory = document->record.total_memory_bytes;
    const Counts default_counts =
        preset_default_counts(memory > 0 ? static_cast<std::uint64_t>(memory) : 0, Preset::standard);
    for (const CountKey& entry : count_key_table()) {
        const std::optional<std::int64_t> v = json_number(counts, entry.key);
        const std::uint64_t d = default_counts.*entry.member;
        if (v && *v >= 0 && static_cast<std::uint64_t>(*v) != d)
            out += "<div>" + html_text(entry.key) + ": " + std::to_string(*v) + "（既定 " + std::to_string(d) +
                   "）</div>";
    }
    return out.empty() ? "なし（全部、既定の値）" : out;
}

std::string Report::environment_panel() {
    const Json* env = &environment;
    std::string out = "<div class=\"panel\" id=\"environment\">\n<div class=\"section\">\n<h2>環境</h2>\n<dl class=\"kv\">\n";
    std::string os = json_text(env, "os_name");
    if (const std::string display = json_text(env, "os_display_version"); !display.empty()) os += " " + display;
    if (const std::string version = json_text(env, "os_version"); !version.empty()) os += "（" + version + "）";
    std::string os_value = html_text(os);
    if (const std::string edition = json_text(env, "os_edition"); !edition.empty()) os_value += "、" + html_text(edition);
    out += kv_row("OS", os_value);
    std::string cpu = html_text(json_text(env, "cpu"));
    if (const auto n = json_number(env, "logical_processors")) cpu += "（論理プロセッサー " + std::to_string(*n) + "）";
    out += kv_row("CPU", cpu);
    out += kv_row("メモリ", format_bytes(json_number(env, "total_memory_bytes").value_or(-1)));
    out += kv_row("管理者として", bool_member(env, "is_admin") ? "動いていた" : "動いていない");
    const Json* desktop = member_view(env, "desktop");
    out += kv_row("画面", bool_member(desktop, "available") ? std::string("ある")
                                                            : "ない（" + html_text(json_text(desktop, "reason")) + "）");
    std::string gpus;
    const Json* gpu_list = member_view(env, "gpus");
    for (std::uint32_t i = 0, n = array_count(gpu_list); i < n; ++i) {
        const Json* g = element(gpu_list, i);
        gpus += "<div>" + html_text(json_text(g, "name"));
        if (const std::string driver = json_text(g, "driver_version"); !driver.empty())
            gpus += "（ドライバー " + html_text(driver) + "）";
        gpus += "</div>";
    }
    // Adapters that could not be listed are unknown, not absent.
    const std::string gpus_error = json_text(env, "gpus_error");
    if (gpus.empty() && !gpus_error.empty()) gpus = "分からない（" + html_text(gpus_error) + "）";
    out += kv_row("GPU", gpus.empty() ? "—" : gpus);
    std::string monitors;
    const Json* monitor_list = member_view(env, "monitors");
    for (std::uint32_t i = 0, n = array_count(monitor_list); i < n; ++i) {
        const Json* m = element(monitor_list, i);
        monitors += "<div>" + std::to_string(json_number(m, "width").value_or(0)) + "×" +
                    std::to_string(json_number(m, "height").value_or(0)) + "、拡大率 " +
                    std::to_string(json_number(m, "scale_percent").value_or(0)) + "%";
        if (bool_member(m, "primary")) monitors += "（主）";
        monitors += "</div>";
    }
    out += kv_row("モニター", monitors.empty() ? "—" : monitors);
    if (isolation.is_object()) {
        std::string value = ran_uncontained() ? "AppContainer の外" : "AppContainer の中";
        value += "、許可（capability） " + std::to_string(json_number(&isolation, "capabilities").value_or(0)) + " 個";
        const Json* token = member_view(&isolation, "token");
        if (bool_member(token, "checked")) value += "、トークンの整合性レベル " + html_text(json_text(token, "integrity"));
        if (bool_member(&isolation, "pseudo_vm")) value += "、仮のユーザー（疑似 VM）を使った";
        out += kv_row("閉じ込め", value);
    }
    const Json* observation = member_view(env, "observation");
    if (observation && observation->is_object()) out += kv_row("観測の深さ", html_text(json_text(observation, "depth")));
    out += kv_row("Quarnel の版", html_text(document->record.quarnel_version));
    out += kv_row("既定と違う値", changed_defaults_html());
    return out + "</dl>\n</div>\n</div>\n";
}

std::string Report::tools_panel() {
    if (!run->external_tools) return {};
    const std::vector<Json>& tools = *run->external_tools;
    const std::uint32_t n = list_count(tools.size());
    if (n == 0) return {};
    std::string rows;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Json* r = &tools[i];
        std::string outcome;
        if (!bool_member(r, "launched")) {
            outcome = "起動できなかった";
        } else if (json_text(r, "stop") == "none") {
            const auto code = json_number(r, "exit_code");
            outcome = code ? "終わりのコード " + std::to_string(*code) : std::string("終わりのコードは不明");
        } else {
            outcome = "止めた（" + json_text(r, "stop") + "）";
        }
        std::string arguments;
        const Json* args = member_view(r, "arguments");
        for (std::uint32_t j = 0, m = array_count(args); j < m; ++j) {
            if (j > 0) arguments += " ";
            arguments += value_text(element(args, j));
        }
        const Json* log = member_view(r, "log");
        const std::string log_file = json_text(log, "file");
        const std::string version = json_text(r, "version");
        rows += "<tr><td><b>" + html_text(json_text(r, "tool")) + "</b><div class=\"small muted\">版 " +
                (version.empty() ? std::string("不明") : html_text(version)) + "・" + html_text(json_text(r, "license")) +
                "・同梱していない</div></td><td>" + html_text(outcome) + "</td><td><span class=\"mono\">" +
                html_text(arguments) + "</span></td><td>" +
                (bool_member(member_view(r, "isolation"), "app_container") ? "AppContainer の中" : "AppContainer の外") +
                "</td><td><span class=\"mono\">" + (log_file.empty() ? std::string("—") : html_text(log_file)) +
                "</span>" + (bool_member(log, "truncated") ? "<div class=\"small muted\">大きいので切った</div>" : "") +
                "</td><td><div class=\"small\">" + html_text(json_text(r, "file_name")) + "</div><span class=\"mono\">" +
                html_text(json_text(r, "sha256")) + "</span><div class=\"small muted\">署名: " +
                html_text(json_text(r, "signature")) + "</div></td></tr>\n";
    }
    return "<div class=\"panel\" id=\"external\">\n<div class=\"section\">\n<h2>外部ツール</h2>\n<div class=\"small muted\">"
           "使う人が入れた外部ツールを、実行役と同じ閉じ込め（Job Object ＋ AppContainer）の中で動かした記録。pluginval"
           "（Tracktion。GPL-3.0）は Quarnel に同梱していません。判定（LOAD-02）は、終わりのコードと、監視役が止めた理由で"
           "決めています。</div>\n<table style=\"margin-top:8px\">\n<tr><th>ツール</th><th>終わり方</th><th>引数</th>"
           "<th>閉じ込め</th><th>ログ</th><th>実行ファイル</th></tr>\n" +
           rows + "</table>\n</div>\n</div>\n";
}

std::string Report::legend_panel() {
    std::string out = "<div class=\"panel\" id=\"legend\">\n<div class=\"section\">\n<h2>判定の読み方</h2>\n<div class=\"legend\">\n";
    for (const VerdictStyle& row : verdict_style_table())
        out += "<div>" + verdict_badge(row.word, "") + "</div><div>" + std::string(row.description) + "</div>\n";
    return out +
           "</div>\n<div class=\"small muted\" style=\"margin-top:10px\">判定は、色のほかに、記号（✓ ✕ ‼ ▲ ⓘ –）と言葉でも"
           "見分けられます。白黒で印刷しても読めます。</div>\n<div class=\"small\" style=\"margin-top:10px\">この結果は Plugin "
           "Quarnel が出したものです。プラグインのメーカーの公認・保証ではありません。テストの範囲で見つからなかったことは、"
           "問題がないことの証明ではありません。</div>\n</div>\n</div>\n";
}

}  // namespace quarnel::core::export_detail
