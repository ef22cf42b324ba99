#pragma once
// What filling a copy of a test sheet asks and would do. This build does not
// carry the workbook filler yet: the plan is always empty.
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::core {

struct SheetFileRequest {
    std::string sheet_path;
    std::string output_path;
    bool overwrite = false;
    bool dry_run = false;
};

struct SheetPlanRow {
    std::string sheet_id;
    std::int32_t action = 0;  // 0 written, 1 overwritten, 2 filled, 3 formula, 4 out of scope
};

struct SheetPlan {
    std::vector<SheetPlanRow> rows;
    std::uint64_t written_rows() const;
};

std::string describe_sheet_plan(const SheetPlan& plan);

}  // namespace quarnel::core
