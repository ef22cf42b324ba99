#include "core/sheets/sheet_plan.h"

namespace quarnel::core {

std::uint64_t SheetPlan::written_rows() const {
    std::uint64_t n = 0;
    for (const SheetPlanRow& r : rows) n += (r.action == SheetRowAction::write || r.action == SheetRowAction::overwrite);
    return n;
}

std::uint64_t SheetPlan::count_rows_with_result(std::string_view result) const {
    std::uint64_t n = 0;
    for (const SheetPlanRow& r : rows)
        n += (r.action == SheetRowAction::write || r.action == SheetRowAction::overwrite) && r.result == result;
    return n;
}

std::string join_ids(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i > 0) out += "、";
        out += items[i];
    }
    if (items.size() > limit) out += "、ほか " + std::to_string(items.size() - limit) + " 件";
    return out;
}

std::string describe_sheet_plan(const SheetPlan& plan) {
    std::uint64_t pass = 0, fail = 0, not_run = 0, memo_only = 0, overwritten = 0, filled = 0, formula = 0, out_of_scope = 0;
    for (const SheetPlanRow& r : plan.rows) {
        switch (r.action) {
        case SheetRowAction::overwrite:
            ++overwritten;
            [[fallthrough]];
        case SheetRowAction::write:
            if (r.result == "合格") ++pass;
            else if (r.result == "不合格") ++fail;
            else if (r.result == "未実施") ++not_run;
            else if (r.result.empty()) ++memo_only;
            break;
        case SheetRowAction::skip_filled: ++filled; break;
        case SheetRowAction::skip_formula: ++formula; break;
        case SheetRowAction::skip_not_applicable: ++out_of_scope; break;
        }
    }
    std::string t = "テストシートに書く計画";
    if (plan.sheets.empty()) t += "（確かめるためのシートが見つからない）:\n";
    else t += "（シート: " + join_ids(plan.sheets, 20) + "）:\n";
    t += "  書く行: " + std::to_string(plan.written_rows()) + "（合格 " + std::to_string(pass) + "・不合格 " +
         std::to_string(fail) + "・未実施 " + std::to_string(not_run) + "・警告のメモだけ " + std::to_string(memo_only) +
         "）\n";
    if (plan.overwrite) t += "  そのうち、入っていた行に上書きする: " + std::to_string(overwritten) + "\n";
    t += "  書かない行: 入っている " + std::to_string(filled) + "・式 " + std::to_string(formula) + "・シートで対象外 " +
         std::to_string(out_of_scope) + "\n";
    t += "  シートにない ID: " + std::to_string(plan.missing_ids.size());
    t += plan.missing_ids.empty() ? "\n" : "（" + join_ids(plan.missing_ids, 10) + "）\n";
    if (!plan.unknown_ids.empty())
        t += "  シートの行の ID で、どのカタログにもないもの（書かない。打ち間違いかもしれない）: " +
             std::to_string(plan.unknown_ids.size()) + "（" + join_ids(plan.unknown_ids, 10) + "）\n";
    if (!plan.quarnel_added_ids.empty())
        t += "  Quarnel で足した ID（元のシートにない項目なので、書かない。新しく作るテストシート（sheet-xlsx）には入る）: " +
             std::to_string(plan.quarnel_added_ids.size()) + "（" + join_ids(plan.quarnel_added_ids, 10) + "）\n";
    if (!plan.duplicate_ids.empty())
        t += "  2 か所以上にある ID（全部に書く）: " + std::to_string(plan.duplicate_ids.size()) + "（" +
             join_ids(plan.duplicate_ids, 10) + "）\n";
    t += "  参考の判定（シートに書かない）: " + std::to_string(plan.reference_ids.size()) + "\n";
    return t;
}

}  // namespace quarnel::core
