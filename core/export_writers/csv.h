#pragma once
// The flat exports of one stored run: the CSV of every verdict (scan rows,
// then the tests) and the sheet-results CSV (ID, 結果, メモ). UTF-8 with BOM,
// CR LF after every line, every field quoted and guarded against formulas.
#include <string>
#include <string_view>
#include <vector>

#include "core/export_writers/result_document.h"

namespace quarnel::core {

std::string write_csv(const ResultDocument& document);
std::string write_sheet_csv(const ResultDocument& document);
std::string csv_line(const std::vector<std::string>& fields);
std::string csv_field(std::string_view text);

}  // namespace quarnel::core
