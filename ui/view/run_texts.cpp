#include "ui/view/run_texts.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ui/model.h"

namespace quarnel::ui {

std::string_view preset_label(std::string_view preset) {
    if (preset == "quick") return "かんたん確認";
    if (preset == "deep") return "詳しく";
    return "標準";
}

std::string_view strictness_label(std::string_view strictness) {
    if (strictness == "lenient") return "ゆるめ";
    if (strictness == "strict") return "厳しめ";
    return "ふつう";
}

std::string_view group_label(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kGroups[] = {
        {"G01", "読み込み"},   {"G02", "音の安全"},       {"G03", "音の正しさ"},
        {"G04", "状態"},       {"G05", "パラメーター"},   {"G07", "性能"},
        {"G08", "エディター"}, {"G09", "システム"},       {"G10", "前の版との比較"},
        {"G11", "pluginval 基準（参考）"}, {"G12", "外部ツール"},
    };
    for (const auto& [c, label] : kGroups)
        if (c == code) return label;
    return {};
}

Pipeline pipeline_steps() {
    Pipeline p;
    const char* labels[] = {"受け付け", "静的チェック", "計画", "実行", "結果"};
    for (std::size_t i = 0; i < p.size(); ++i) p[i].label = labels[i];
    return p;
}

Pipeline home_pipeline() {
    Pipeline p = pipeline_steps();
    p[0].state = widgets::pipeline_current;
    p[0].detail = "プラグインを入れる";
    return p;
}

std::string format_fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string format_bytes(std::int64_t n) {
    if (n < 1024) return std::to_string(n) + " B";
    double v = static_cast<double>(n) / 1024.0;
    if (n < 1048576) return format_fixed(v, 1) + " KB";
    v /= 1024.0;
    if (n < 1073741824) return format_fixed(v, 1) + " MB";
    return format_fixed(v / 1024.0, 1) + " GB";
}

std::string duration_text(std::int64_t ms) {
    if (ms < 0) return "—";
    if (ms < 60000) return format_fixed(static_cast<double>(ms) / 1000.0, ms < 10000 ? 1 : 0) + " 秒";
    const std::int64_t minutes = ms / 60000;
    const auto seconds = static_cast<std::int64_t>(std::round(static_cast<double>(ms % 60000) / 1000.0));
    return std::to_string(minutes) + " 分 " + std::to_string(seconds) + " 秒";
}

std::string path_leaf(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos || cut + 1 == path.size()) return std::string(path);
    return std::string(path.substr(cut + 1));
}

std::string stop_confirm_text(const RunView& run) {
    const auto finished = static_cast<std::int64_t>(run.finished.size());
    const auto total = static_cast<std::int64_t>(run.tests.size());
    const std::int64_t left = finished < total ? total - finished : 0;
    // Of the tests left, those the plan will not run for a reason of their
    // own keep that reason: the stop leaves only the others unrun.
    std::vector<bool> done(run.tests.size(), false);
    for (const std::int64_t i : run.finished)
        if (i >= 0 && i < total) done[static_cast<std::size_t>(i)] = true;
    std::int64_t own = 0;
    for (std::size_t i = 0; i < run.tests.size(); ++i)
        if (!done[i] && run.tests[i].will_not_run) ++own;
    if (own > left) own = left;
    std::string text = "動いている実行役を止めます。ここまでの結果（" + std::to_string(finished) + " 件）は判定して保存し、残りの " +
                       std::to_string(left) + " 件";
    if (own == 0) return text + "は「未実施（使う人が止めた）」になります。";
    return text + "のうち、" + std::to_string(left - own) + " 件は「未実施（使う人が止めた）」、" + std::to_string(own) +
           " 件はそれぞれの理由で「未実施」になります。";
}

std::string stage_state_or_empty(const RunView& run, std::string_view name) {
    const auto it = run.stages.find(std::string(name));
    return it == run.stages.end() ? std::string() : it->second;
}

std::string stage_state(const RunView& run, std::string_view name) {
    const auto it = run.stages.find(std::string(name));
    return it == run.stages.end() ? std::string("todo") : it->second;
}

VerdictTally tally_verdicts(const RunView& run) {
    VerdictTally t;
    for (std::int64_t i : run.finished) {
        if (i < 0 || i >= static_cast<std::int64_t>(run.tests.size())) continue;
        const auto& v = run.tests[static_cast<std::size_t>(i)].verdict;
        if (!v) continue;
        if (!t.add(*v)) ++t.not_run;
    }
    return t;
}

std::string counted_items_text(std::int64_t sheet_items, std::int64_t tests, std::int64_t crashed_apart) {
    std::string text = "数は、シートの ID ごとの判定（" + std::to_string(sheet_items) + " 件）";
    if (crashed_apart > 0)
        text += "と、シートの ID のないテストで落ちた・固まったもの（" + std::to_string(crashed_apart) + " 件）";
    return text + "です（テストは " + std::to_string(tests) + " 件）。";
}

}  // namespace quarnel::ui
