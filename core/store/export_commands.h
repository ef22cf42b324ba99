#pragma once
// The two file writers the run subcommand uses for its export and test-sheet
// options: write_export_file (core/export/export_command.h) and the test-sheet
// filler, which this build does not carry yet: it fails with a clear message,
// and nothing is written.
#include <functional>
#include <string>
#include <string_view>

#include "core/export/export_command.h"
#include "core/export/export_format.h"
#include "core/sheets/sheet_plan.h"

namespace quarnel::core {

bool fill_sheet_from_request(std::string_view document, const SheetFileRequest& request, SheetPlan& plan,
                             std::string& error, const std::function<void(const SheetPlan&)>& on_plan);

}  // namespace quarnel::core
