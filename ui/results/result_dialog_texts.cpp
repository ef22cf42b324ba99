#include "ui/results/result_dialog_texts.h"

#include <algorithm>

namespace quarnel::ui {
namespace {

std::string count_of(const Value& counts, std::string_view name) { return std::to_string(member_number(counts, name)); }

}  // namespace

const std::vector<ExportOption>& export_formats() {
    static const std::vector<ExportOption> formats = {
        {"json", "JSON（全部。ほかのツール・AI エージェント向け）", true},
        {"junit", "JUnit XML（CI 向け。テストごとの合否）", true},
        {"csv", "CSV（表計算向け。テストごと）", true},
        {"sheet-csv", "シート用の CSV（ID・結果・メモの 3 列）", true},
        {"html", "HTML（読むためのレポート。1 つのファイルで開ける。画像入り）", false},
        {"sheet-xlsx",
         "テストシートを新しく作る（.xlsx。シートの全項目の表に「結果」「メモ」を書く。シートを持っていなくてよい）",
         false},
        {"xlsx", "テストシート（.xlsx）に書く（持っているシートの写しの「結果」「メモ」に。元のファイルは変えない）", false},
    };
    return formats;
}

std::vector<widgets::Choice> sheet_plan_rows(const Value& payload) {
    const Value& plan = member_view(payload, "plan");
    const Value& counts = member_view(plan, "counts");
    std::vector<widgets::Choice> rows;
    rows.push_back({"書く行", count_of(counts, "write") + "（合格 " + count_of(counts, "pass") + "・不合格 " +
                                  count_of(counts, "fail") + "・未実施 " + count_of(counts, "not_run") +
                                  "・警告のメモだけ " + count_of(counts, "memo_only") + "）"});
    if (member_bool(payload, "overwrite")) rows.push_back({"そのうち上書きする行", count_of(counts, "overwrite")});
    rows.push_back({"書かない行", "入っている " + count_of(counts, "skip_filled") + "・式 " +
                                      count_of(counts, "skip_formula") + "・シートで対象外 " +
                                      count_of(counts, "skip_not_applicable")});
    // A count with the first ten of its ids.
    const auto counted_ids = [&](std::string_view count, std::string_view list) {
        std::string text = count_of(counts, count);
        if (std::vector<std::string> ids = member_strings(plan, list); !ids.empty()) {
            const bool more = ids.size() > 10;
            ids.resize(std::min<std::size_t>(ids.size(), 10));
            text += "（" + join_texts(ids, "、") + (more ? "、ほか" : "") + "）";
        }
        return text;
    };
    rows.push_back({"シートにない ID", counted_ids("missing", "missing_ids")});
    if (member_number(counts, "unknown") > 0)
        rows.push_back({"どのカタログにもない ID（書かない。打ち間違いかもしれない）", counted_ids("unknown", "unknown_ids")});
    if (member_number(counts, "quarnel_added") > 0) {
        std::string added = count_of(counts, "quarnel_added");
        if (const std::vector<std::string> ids = member_strings(plan, "quarnel_added_ids"); !ids.empty())
            added += "（" + join_texts(ids, "、") + "）";
        rows.push_back({"Quarnel で足した ID（元のシートにないので書かない）", added});
    }
    if (member_number(counts, "duplicate") > 0)
        rows.push_back({"2 か所以上にある ID（全部に書く）", count_of(counts, "duplicate")});
    rows.push_back({"参考の判定（書かない）", count_of(counts, "reference")});
    return rows;
}

std::string export_summary_text(const core::run_model::Document& document, std::string_view run_id) {
    return "テスト " + std::to_string(document.tests.size()) + " 件・シートの ID " + std::to_string(document.results.size()) +
           " 件を書き出します（実行 " + std::string(run_id) + "）。JSON・XML・CSV はクリップボードにもコピーできます。";
}

std::string overwrite_fields(std::string_view run_id, bool overwrite) {
    Value fields = Value::object();
    fields["run_id"] = std::string(run_id);
    fields["overwrite"] = overwrite;
    return json::write_compact(fields);
}

}  // namespace quarnel::ui
