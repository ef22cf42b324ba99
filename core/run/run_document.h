#pragma once
// The run's typed result record "quarnel.run/1", filled from a run report,
// and the run text report, with the small writers they share.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/run/run_records.h"
#include "core/run_model/run_model.h"
#include "core/suite_driver/pluginval_estimate.h"

namespace quarnel::core {

// The whole record, filled once from the report as it stands.
run_model::Document run_document_of(const PluginRunReport& report);
// The scan's part with its facts, and the plan: what a reader of the run's
// scan (the earlier build's look-up, the checks against it) needs, at a
// fraction of the cost; its tests and sheet results are empty.
run_model::Document scan_part_of(const PluginRunReport& report);
// The members that change once the record is filled: the comparisons, and
// whether the history holds the run (with the exit code that follows it).
void set_comparisons(run_model::Document& document, const PluginRunReport& report);
void set_save_outcome(run_model::Document& document, const PluginRunReport& report);
// The written document of the report (run_document_of, then the writer).
std::string run_report_json(const PluginRunReport& report);
// A plain folder given to a run asks for one of its plug-ins on `pick`.
inline constexpr std::string_view kRunPickCommand = "quarnel-cli run <そのパス>";
std::string run_text_report(const PluginRunReport& report, std::string_view pick = kRunPickCommand);

json::Json object_from_json_text(std::string_view text);
PluginvalLevelEstimate run_pluginval_estimate(const PluginRunReport& report);
std::string external_tool_measurements(const ExternalToolRun& run);
run_model::Stop stop_record(const TestStop& stop);
std::string hex64_text(std::uint64_t value);
json::Json observation_json(const Observation& observation);
json::Json vm_json(const PluginRunReport& report);

}  // namespace quarnel::core
