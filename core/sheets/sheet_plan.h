#pragma once
// What filling a copy of a test sheet does, or would do in a dry run, and its
// Japanese text; and the request that asks for such a fill.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

struct SheetFileRequest {
    std::string sheet_path;
    std::string output_path;
    bool overwrite = false;
    bool dry_run = false;
};

enum class SheetRowAction : std::int32_t {
    write = 0,
    overwrite = 1,
    skip_filled = 2,
    skip_formula = 3,
    skip_not_applicable = 4,
};

struct SheetPlanRow {
    std::string sheet;
    std::uint32_t row = 0;
    std::string id;
    std::string result;  // "合格", "不合格", "未実施", or empty for a warning
    SheetRowAction action = SheetRowAction::write;
};

struct SheetPlan {
    std::vector<std::string> sheets;
    std::vector<SheetPlanRow> rows;
    std::vector<std::string> missing_ids;
    std::vector<std::string> quarnel_added_ids;
    std::vector<std::string> duplicate_ids;
    std::vector<std::string> reference_ids;
    // Sheet rows' ids of a sheet id's shape that no catalogue knows (a typing
    // slip, a row of the user's own): never written, named once each in
    // sheet order.
    std::vector<std::string> unknown_ids;
    bool overwrite = false;

    std::uint64_t written_rows() const;
    // Rows written (or overwritten) with exactly this result text.
    std::uint64_t count_rows_with_result(std::string_view result) const;
};

std::string describe_sheet_plan(const SheetPlan& plan);
// The first `limit` items joined with "、", then "、ほか N 件" for the rest.
std::string join_ids(const std::vector<std::string>& items, std::size_t limit);

}  // namespace quarnel::core
