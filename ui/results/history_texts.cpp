#include "ui/results/history_texts.h"

#include <set>

#include "core/run_model/narrowed.h"
#include "ui/model.h"
#include "ui/view/run_marks.h"
#include "ui/view/run_texts.h"

namespace quarnel::ui {

core::run_model::RunStopCause listed_stop_cause(const Value& run) {
    return core::run_model::run_stop_cause_named(member_string(member_view(run, "stop"), "cause"));
}

std::string listed_level_text(const Value& run) {
    return core::run_model::narrowed_level_text(preset_label(member_string(run, "preset")), member_bool(run, "filtered"));
}

std::vector<widgets::Choice> run_summary_badges(const Value& run) {
    const Value& counts = member_view(run, "counts");
    std::vector<widgets::Choice> badges = run_outcome_marks(
        {member_bool(run, "cancelled"), member_number(run, "exit_code"), member_number(counts, "crashed"),
         member_number(counts, "fail"), member_number(counts, "hung"),
         member_number(counts, "crashes"), listed_stop_cause(run)});
    const std::int64_t warn = member_number(counts, "warn");
    // The badge draws its own "▲": the label names the verdict as the others do.
    if (warn >= 1) badges.push_back({"warn", "警告 " + std::to_string(warn)});
    return badges;
}

namespace {

// The keys of every run's `member` whose verdict was a failure or a warning.
std::vector<std::string> trend_keys(const Value& trend, const char* member) {
    const Value& runs = member_view(trend, "runs");
    std::set<std::string> ids;
    if (!runs.is_array()) return {};
    for (const Value& run : runs) {
        const Value& sheets = member_view(run, member);
        if (!sheets.is_object()) continue;
        for (auto it = sheets.begin(); it != sheets.end(); ++it) {
            const std::string verdict = it.value().is_string() ? it.value().get<std::string>() : std::string();
            if (verdict == "fail" || verdict == "crashed" || verdict == "warn") ids.insert(it.key());
        }
    }
    return {ids.begin(), ids.end()};
}

}  // namespace

std::vector<std::string> trend_sheet_ids(const Value& trend) { return trend_keys(trend, "sheets"); }

std::vector<std::string> trend_test_ids(const Value& trend) { return trend_keys(trend, "tests"); }

std::string compared_runs_text(const Value& payload) {
    const Value& result = member_view(payload, "result");
    auto side = [&](const char* name) {
        const Value& r = member_view(result, name);
        if (r.is_object()) return member_string(r, "version") + "（実行 " + member_string(r, "run_id") + "）";
        return member_string(payload, name);
    };
    std::string text = "基準 " + side("baseline") + " → 相手 " + side("current");
    // Only builds of one plug-in can have got worse; the other two are said.
    const std::string relation = member_string(result, "relation");
    if (relation == "one_run") text += "（同じ実行どうし。変わったところは出ません）";
    else if (relation == "different_plugins")
        text += "（別のプラグインの実行どうし。前の版との比べではないので、悪くなったかどうかは判定していません）";
    return text;
}

std::string history_filter_text(std::string_view filter, std::size_t runs) {
    return "「" + std::string(filter) + "」で絞り込んだ実行だけを並べています（" + std::to_string(runs) +
           " 件）。すべての実行を見るには、絞り込みをやめてください。";
}

}  // namespace quarnel::ui
