#pragma once
// The run result document "quarnel.run/1" and the run text report, both pure
// functions of a run report, with the small writers they share.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/run/run_records.h"
#include "core/suite_driver/pluginval_estimate.h"

namespace quarnel::core {

std::string run_report_json(const PluginRunReport& report);
// Without tests, "tests" and "run"."tests" are empty: what a reader of the
// run's scan alone needs, at a fraction of the cost.
json::Json run_report_value(const PluginRunReport& report, bool with_tests = true);
std::string run_text_report(const PluginRunReport& report);

json::Json object_from_json_text(std::string_view text);
json::Json sources_json(const std::vector<SheetSource>& sources);
PluginvalLevelEstimate run_pluginval_estimate(const PluginRunReport& report);
std::string external_tool_measurements(const ExternalToolRun& run);
json::Json crash_json(const TestStop& stop);
std::string hex64_text(std::uint64_t value);
json::Json observation_json(const Observation& observation);
json::Json vm_json(const PluginRunReport& report);

}  // namespace quarnel::core
