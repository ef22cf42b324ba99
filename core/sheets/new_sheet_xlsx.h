#pragma once
// A new test-sheet workbook built from nothing: the built-in catalogue row by
// row with a run's result and memo for each item, laid out for people (fixed
// widths, wrapped text, frozen header, filter, a drop-down on 結果).
#include <string>
#include <string_view>
#include <vector>

#include "core/export_writers/result_document.h"
#include "core/export_writers/sheet_rows.h"
#include "core/sheets/sheet_catalogue.h"

namespace quarnel::core {

inline constexpr std::string_view kNewSheetName = "テストシート";

struct SheetCell {
    int style = 0;
    std::string text;  // empty: a cell without a value
};

// Throws std::runtime_error("テストシート（.xlsx）を作れない: " ...) only when the
// archive cannot be written.
std::string write_test_sheet_xlsx(const ResultDocument& document, const std::vector<SheetExportRow>& rows,
                                  const SheetCatalogue& catalogue);
std::string content_types_xml();
std::string package_rels_xml();
std::string workbook_rels_xml();
std::string styles_xml();
std::string workbook_xml(int last_row);

std::string sheet1_xml(const ResultDocument& document, const std::vector<SheetExportRow>& rows,
                       const SheetCatalogue& catalogue, int& last_row);
std::string row_xml(unsigned row, const std::vector<SheetCell>& cells);
std::string cell_xml(char column, unsigned row, int style, std::string_view text);
std::string cell_ref(char column, unsigned row);
// At most 32,767 UTF-16 units, never splitting a character.
std::string clip_cell_text(std::string_view text);
std::string item_handling_text(const SheetItem& item);

}  // namespace quarnel::core
