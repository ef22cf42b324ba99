#pragma once
// The two file writers the run subcommand uses for its export and test-sheet
// options. This build does not carry the export formats or the workbook
// filler yet: both fail with a clear message, and nothing is written.
#include <functional>
#include <string>
#include <string_view>

#include "core/export/export_format.h"
#include "core/sheets/sheet_plan.h"

namespace quarnel::core {

bool write_export_file(std::string_view document, ExportFormat format, const std::string& output_path,
                       std::string& error, const std::string& data_folder);
bool fill_sheet_from_request(std::string_view document, const SheetFileRequest& request, SheetPlan& plan,
                             std::string& error, const std::function<void(const SheetPlan&)>& on_plan);

}  // namespace quarnel::core
