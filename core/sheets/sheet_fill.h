#pragma once
// Writes one run's verdicts and memos into a copy of the user's own .xlsx
// test sheet, wholly in memory: the edited worksheets change by byte ranges,
// the workbook part only gets the flag that recomputes formulas on opening,
// every other entry is copied byte for byte. Macro workbooks are refused.
#include <string>
#include <string_view>

#include "core/export_writers/sheet_rows.h"
#include "core/sheets/sheet_plan.h"

namespace quarnel::core {

struct SheetFillFlags {
    bool overwrite = false;
    bool produce_output = true;
};

struct SheetFillResult {
    bool ok = false;
    std::string error;
    SheetPlan plan;
    std::string output;  // empty in a dry run and after any failure
};

SheetFillResult fill_test_sheet(std::string_view workbook, std::string_view result_document, SheetFillFlags flags);
// The same with the run's rows already read (from a stored text or from the
// run's own record).
SheetFillResult fill_test_sheet(std::string_view workbook, const SheetRowsResult& rows, SheetFillFlags flags);

}  // namespace quarnel::core
