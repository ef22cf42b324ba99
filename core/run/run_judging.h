#pragma once
// The supervisor's layer around the judge dispatcher: checkpoints attached to
// a test, the thresholds of the test's class, the notes on what strictness
// and plug-in kind changed, and the plan of deep.random-calls.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/judge/dispatcher.h"
#include "core/run/run_records.h"
#include "core/suite_driver/random_calls.h"

namespace quarnel::core {

using CheckpointList = std::vector<TestCheckpoint>;

void test_checkpoints_json(const SessionResult& session, const PluginRunReport& report,
                           std::vector<CheckpointList>& lists, std::size_t position, TestResult& entry);
TestJudgement judge_with_adjustments(const RunnerTestResult& result, const PluginRunReport& report,
                                     const CheckpointList* checkpoints);
const PluginKindDecision* find_kind_decision(const PluginRunReport& report, std::string_view class_id);
RandomCallPlan random_call_plan(const PluginRunOptions& options, const PluginRunReport& report,
                                const ScanData& scan, std::string_view class_id);
std::string staged_plugin_path(const PluginRunReport& report);
// Adds the run-wide notes every test's judge registered, once every test of
// the run is judged; the notes read no message, so each sees the run as judged.
void apply_run_notes(std::vector<TestResult>& tests);

}  // namespace quarnel::core
