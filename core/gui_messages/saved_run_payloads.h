#pragma once
// Payloads about stored runs: one run's document, the test-sheet verdicts of
// several runs side by side, and what writing a test sheet would do.
#include <string>
#include <string_view>
#include <vector>

#include "core/gui_messages/saved_run_lookups.h"
#include "core/json/json.h"
#include "core/sheets/sheet_plan.h"

namespace quarnel::core {

json::Json string_list_value(const std::vector<std::string>& items);
// The plan with its counts and rows, the "plan" member of "sheet_plan".
std::string sheet_plan_json(const SheetPlan& plan);

}  // namespace quarnel::core

namespace quarnel::core::gui_messages {

// "dumps": the crash dumps found in the run's folder, by name with their size
// (the document names them, but their size is the file system's).
std::string run_view_json(std::string_view run_id, bool work_folder, bool evidence_folder, std::string_view document,
                          const std::vector<RunDumpFile>& dumps = {});
std::string trend_json(const std::vector<std::string>& documents);

}  // namespace quarnel::core::gui_messages
