#pragma once
// Edits of a user's worksheet and workbook parts as byte ranges: every byte
// outside the edited ranges stays as the user's spreadsheet program wrote it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheets/package_parts.h"
#include "core/sheets/worksheet_model.h"

namespace quarnel::core {

struct CellEdit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // equal to start: an insertion
    std::uint32_t column = 0;
    std::string replacement;
};

// Bijective base 26: 1 "A", 27 "AA", 16384 "XFD".
std::string column_letters(std::uint32_t column);
void write_row_cell(const WorksheetModel& model, const WorksheetRow& row, std::uint32_t column, std::string_view text,
                    std::vector<CellEdit>& edits);
std::string write_inline_string_cell(std::string_view prefix, std::uint32_t column, std::uint32_t row,
                                     std::string_view style, std::string_view text);
// Consumes the edits. Throws std::out_of_range for an offset past the text.
std::string apply_cell_edits(std::string_view text, std::vector<CellEdit>& edits);
std::string set_full_calc_on_load(std::string_view workbook, const WorkbookInfo& info);

}  // namespace quarnel::core
