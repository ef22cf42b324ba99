#pragma once
// One pass over a worksheet part of a user's test sheet: the header row with
// its ID, 結果, memo and 対象 columns, and below it every row that has a cell
// in the ID column, with the cells of those columns and the byte spans the
// edits need. A sheet without a header row among rows 1 to 10 is no test
// sheet and keeps nothing past those rows. A cell that names a shared string
// the workbook does not have is refused wherever it lies in sheetData.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheets/package_parts.h"

namespace quarnel::core {

inline constexpr std::uint32_t kSheetMaxColumn = 16384;
inline constexpr std::uint32_t kSheetMaxRow = 1048576;
inline constexpr std::uint32_t kHeaderSearchRows = 10;

struct ColumnStyle {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::string style;  // raw
};

struct CellStart {
    std::uint32_t column = 0;
    std::uint64_t offset = 0;
};

struct WorksheetCell {
    std::uint32_t column = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string style;  // raw
    bool has_formula = false;
    std::string text;
};

struct WorksheetRow {
    std::uint32_t number = 0;
    std::uint64_t end_offset = 0;
    std::string style;  // raw, only with customFormat
    // Only the starts an insertion can land on: for the 結果 and memo columns,
    // the first cell in document order with a greater column.
    std::vector<CellStart> cell_starts;
    std::vector<WorksheetCell> cells;
};

struct WorksheetModel {
    bool header_found = false;
    std::uint32_t header_row = 0;
    std::uint32_t id_column = 0;
    std::uint32_t result_column = 0;
    std::uint32_t memo_column = 0;
    std::uint32_t scope_column = 0;
    std::string element_prefix;
    std::vector<ColumnStyle> column_styles;
    std::vector<WorksheetRow> rows;
};

bool parse_sheet_data(std::string_view document, const SharedStrings& shared_strings, WorksheetModel& model,
                      std::string& error);
// Without spaces, tabs, line feeds and carriage returns at either end.
std::string trim_blanks(std::string_view text);
// The row's cell in that column, or null.
const WorksheetCell* row_cell(const WorksheetRow& row, std::uint32_t column);

}  // namespace quarnel::core
