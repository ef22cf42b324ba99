// The HTML report's shared pieces: the Report object and its path masks, the
// lenient readers, badges, rows and the texts of sizes, times and labels.
#include <algorithm>

#include "core/export_writers/html_report_detail.h"
#include "core/catalogue/strictness.h"
#include "core/platform/text.h"
#include "core/setup/setup_paths.h"
#include "core/words/verdict.h"
#include "core/store/run_record.h"

namespace quarnel::core::export_detail {

const std::vector<VerdictStyle>& verdict_style_table() {
    static const std::vector<VerdictStyle> table = {
        {"pass", "pass", "✓", "合格", "決めた条件を満たした"},
        {"fail", "fail", "✕", "不合格", "条件を満たさなかった（プラグインの問題の見込みが高い）"},
        {"crashed", "crash", "‼", "落ちた・固まった",
         "実行役（プラグインを動かす側）が落ちた・応答しなくなった・歯止めで止めた"},
        {"warn", "warn", "▲", "警告", "問題かもしれない。人が見て決める"},
        {"reference", "info", "ⓘ", "参考", "合否に入れない（仕様の外の呼び方への振る舞い・計測値など）"},
        {"not_run", "notrun", "–", "未実施", "動かしていない・判定していない（理由つき）。合格ではない"},
    };
    return table;
}

const VerdictStyle& find_verdict_style(std::string_view word) {
    const auto& table = verdict_style_table();
    for (const VerdictStyle& row : table)
        if (row.word == word) return row;
    return table.back();
}

std::string value_text(const Json* value) {
    if (!value || !value->is_string()) return {};
    const auto& s = value->get_ref<const std::string&>();
    return s.size() <= kResultStringMaxBytes ? s : std::string();
}

std::string json_text(const Json* value, std::string_view key) { return value_text(member_view(value, key)); }

std::optional<std::int64_t> json_number(const Json* value, std::string_view key) {
    const Json* m = member_view(value, key);
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) {
        const auto u = m->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (m->is_number_integer()) return m->get<std::int64_t>();
    return std::nullopt;
}

std::uint32_t array_count(const Json* value) {
    if (!value || !value->is_array()) return 0;
    return list_count(value->size());
}

std::uint32_t list_count(std::size_t size) { return static_cast<std::uint32_t>(std::min<std::size_t>(size, kHtmlMaxArray)); }

const Json* element(const Json* array, std::uint32_t i) {
    if (!array || !array->is_array() || i >= array->size()) return nullptr;
    return &(*array)[i];
}

std::string kv_row(std::string_view label, std::string_view value) {
    std::string out = "<dt>";
    out += label;
    out += "</dt><dd>";
    out += value;
    out += "</dd>\n";
    return out;
}

std::string verdict_badge(std::string_view verdict, std::string_view content) {
    const VerdictStyle& row = find_verdict_style(verdict);
    std::string out = "<span class=\"verdict ";
    out += row.css_class;
    out += "\"><span class=\"shape\">";
    out += row.shape;
    out += "</span>";
    out += content.empty() ? row.label : content;
    out += "</span>";
    return out;
}

std::string tenths_text(std::int64_t value, std::int64_t divisor, std::string_view unit) {
    const std::int64_t t = value * 10 / divisor;
    return std::to_string(t / 10) + "." + std::to_string(t % 10) + " " + std::string(unit);
}

std::string format_bytes(std::int64_t n) {
    if (n < 0) return "—";
    if (n < 1024) return std::to_string(n) + " B";
    if (n < 1048576) return tenths_text(n, 1024, "KB");
    if (n < 1073741824) return tenths_text(n, 1048576, "MB");
    // Large enough counts would overflow n × 10: divide first.
    if (n > INT64_MAX / 10) return std::to_string(n / 1073741824) + ".0 GB";
    return tenths_text(n, 1073741824, "GB");
}

std::string elapsed_text(std::int64_t m) {
    if (m < 0) return "—";
    if (m < 60000) {
        std::string fraction = std::to_string(m % 1000);
        fraction.insert(0, 3 - fraction.size(), '0');
        return std::to_string(m / 1000) + "." + fraction + " 秒";
    }
    if (m < 3600000) {
        const std::int64_t s = m / 1000;
        return std::to_string(s / 60) + " 分 " + std::to_string(s % 60) + " 秒";
    }
    return std::to_string(m / 3600000) + " 時間 " + std::to_string((m / 1000) % 3600 / 60) + " 分";
}

std::string date_time_text(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), 'T', ' ');
    return out;
}

std::string stop_kind_label(std::string_view word) {
    if (word == "crashed") return "落ちた";
    if (word == "hung") return "固まった";
    if (word == "guard") return "歯止めが働いた";
    if (word == "runner_error") return "実行役とのやりとりがおかしくなった";
    if (word == "cancelled") return "使う人が止めた";
    return std::string(word);
}

std::string value_display_text(const Json* value) {
    if (!value) return "null";
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
    return json::write_compact(*value);
}

std::string_view criteria_status_label(std::string_view word) {
    if (word == "ok") return "問題なし";
    if (word == "warn") return "警告あり";
    if (word == "problem") return "問題あり";
    if (word == "outside") return "記録だけ";
    if (word == "not_observable") return "この PC では測れない";
    if (word == "timing_only") return "時間だけの警告";
    return "確かめていない";
}

std::string outside_behaviour_label(std::string_view code) {
    if (code == "ok") return "落ちず、NaN・inf も出なかった";
    if (code == "non_finite") return "NaN・inf が出た";
    if (code == "value_out_of_range") return "値が 0〜1 に収まらなかった";
    if (code == "crashed" || code == "hung" || code == "guard") return "落ちた・固まった";
    if (code == "no_parameters") return "動かせるパラメーターがない";
    return std::string(code);
}

std::string_view artifact_kind_label(std::string_view kind) {
    if (kind == "audio") return "音声";
    if (kind == "state") return "状態データ";
    if (kind == "preset") return "プリセット";
    if (kind == "image") return "画像";
    return "そのほか";
}

std::string containing_folder_text(std::string_view path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    if (path.empty()) return {};
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos || cut <= 2) return {};
    return std::string(path.substr(0, cut));
}

std::string_view exit_code_text(std::int64_t code) {
    switch (code) {
    case 0: return "不合格なし";
    case 1: return "不合格あり";
    case 2: return "途中で止まったものがある";
    case 3: return "入力やツールの誤り";
    default: return "決まりにない値";
    }
}

std::string preset_word_label(std::string_view word) {
    if (word == "quick") return "かんたん確認";
    if (word == "standard") return "標準";
    if (word == "deep") return "詳しく";
    return std::string(word);
}

std::string strictness_word_label(std::string_view word) {
    Strictness level{};
    if (parse_strictness(word, level)) return std::string(strictness_label(level));
    return std::string(word);
}

std::string shape_word_label(std::string_view word) {
    if (word == "bundle") return "バンドル（.vst3 のフォルダー）";
    if (word == "single_file") return "単一ファイル（.vst3）";
    if (word == "malformed_bundle") return "形の崩れたバンドル";
    return std::string(word);
}

std::string consent_label(std::string_view word) {
    if (word == "interactive") return "人が「はい」と打った";
    if (word == "window") return "人がウィンドウで承諾の欄に印を付けた";
    if (word == "flag") return "--yes";
    if (word.empty()) return "記録なし";
    return std::string(word);
}

std::string joined_texts(const std::vector<std::string>& texts) {
    std::string out;
    for (std::uint32_t i = 0, n = list_count(texts.size()); i < n; ++i) {
        if (!out.empty()) out += "・";
        out += shown_text(texts[i]);
    }
    return out;
}

std::string verdict_label_of(const Json* object) {
    const std::string word = json_text(object, "verdict");
    if (word.empty()) return "なし";
    return std::string(find_verdict_style(word).label);
}

void stop_row(std::string& out, std::string_view label, std::string_view value) {
    if (value.empty()) return;
    out += "<div>";
    out += label;
    out += ": ";
    out += value;
    out += "</div>";
}

Report::Report(const ResultDocument& doc, const EvidenceImageReader& reader)
    : document(&doc), run(&doc.run()), image_reader(&reader) {
    scan = &run->scan;
    comparison = &run->comparison;
    mask_paths();
    if (const Json* e = member_view(scan, "environment")) environment = *e;
    if (const Json* i = member_view(&environment, "isolation")) isolation = *i;
}

void Report::mask_paths() {
    const auto add = [this](std::string path, std::string placeholder) {
        if (!path.empty()) path_masks.push_back({std::move(path), std::move(placeholder)});
    };
    // Documents keep the work folder in its long form ("\\?\C:\..."), while
    // messages name it plainly: masks without the prefix cover both.
    const std::string work = strip_long_path_prefix(json_text(member_view(scan, "work_folder"), "path"));
    add(work, "<作業フォルダー>");
    if (!work.empty()) add(containing_folder_text(containing_folder_text(work)), "<データの場所>");
    // The copy of the plug-in is written inside the work folder's record.
    const std::string copy = strip_long_path_prefix(json_text(member_view(scan, "work_folder"), "plugin_path"));
    add(copy, "<作業フォルダー>\\plugin\\" + setup::file_name_text(copy));
    const std::string input = strip_long_path_prefix(json_text(member_view(scan, "input"), "path"));
    add(input, "<入れた場所>\\" + setup::file_name_text(input));
    if (!input.empty()) add(containing_folder_text(input), "<入れた場所>");
    const std::string older = strip_long_path_prefix(run->older ? shown_text(run->older->input) : std::string());
    add(older, "<古い版の場所>\\" + setup::file_name_text(older));
    if (!older.empty()) add(containing_folder_text(older), "<古い版の場所>");
}

std::string Report::html_text(std::string_view text) const {
    return escape_xml_text(redact_user_paths(text, path_masks));
}

bool Report::ran_uncontained() const { return json_text(&isolation, "level") == "uncontained"; }

bool Report::verdict_order_less(std::uint32_t a, std::uint32_t b) const {
    return verdict_severity(run->results[a].verdict) > verdict_severity(run->results[b].verdict);
}

}  // namespace quarnel::core::export_detail
