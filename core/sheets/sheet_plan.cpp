#include "core/sheets/sheet_plan.h"

namespace quarnel::core {

std::uint64_t SheetPlan::written_rows() const {
    std::uint64_t n = 0;
    for (const SheetPlanRow& r : rows) n += (r.action == 0 || r.action == 1);
    return n;
}

std::string describe_sheet_plan(const SheetPlan& plan) {
    return "テストシートに書く計画: " + std::to_string(plan.written_rows()) + " 行\n";
}

}  // namespace quarnel::core
