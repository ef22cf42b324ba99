#pragma once
// The run-flow payloads: the estimate, and (with the run orchestration) the
// messages made of run events and of the finished run; and the test
// selection a run request asks for.
#include <string>
#include <vector>

#include "core/catalogue/run_plan.h"
#include "core/gui_messages/request.h"

namespace quarnel::core::gui_messages {

// `notes` are what the plan leaves out of the filter (TestSelection::notes).
std::string estimate_json(const RunEstimate& estimate, const std::vector<std::string>& errors,
                          const std::vector<std::string>& notes = {});
json::Json estimate_value(const RunEstimate& estimate, const std::vector<std::string>& errors,
                          const std::vector<std::string>& notes = {});
// Preset, only, class id (a-f written A-F), older build given, editors and
// kind from the request; desktop and tool facts stay at their defaults.
SelectionOptions run_selection_options(const RunRequest& run);

}  // namespace quarnel::core::gui_messages
