#pragma once
// The payloads of a run in progress and of the finished run: one message per
// progress event of run_plugin_tests, and the summary of its report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/run/run_records.h"

namespace quarnel::core::gui_messages {

// The stage's word; any number past the last stage names "save".
std::string_view stage_name(RunStage stage);
json::Json test_entry_json(const TestResult& test, std::uint64_t index, bool finished);
json::Json verdict_counts_json(const PluginRunReport& report);
// own_reason: the positions of the tests the plan will not run for a reason
// of their own (each entry's "will_not_run").
std::string run_plan_json(const PluginRunReport& report, const RunEstimate& estimate,
                          const std::vector<std::uint64_t>* own_reason = nullptr);
// The payload of the event; `type` receives the message type.
std::string run_event_json(const RunEvent& event, std::string& type);
std::string run_finished_json(const PluginRunReport& report);

}  // namespace quarnel::core::gui_messages

