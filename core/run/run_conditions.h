#pragma once
// What each "run" command tells one test: its time limit and the conditions
// object, a wire format the runner reads byte for byte.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/catalogue/plugin_kind.h"
#include "core/run/run_records.h"
#include "core/suite_driver/random_calls.h"
#include "core/suite_driver/run_conditions.h"

namespace quarnel::core {

// The conditions of one test: the run's own, with the items a resumed test
// has done, the inputs handed to it and its class's tail wait.
RunConditions run_conditions_for(const PluginRunOptions& options, std::string_view class_id,
                                 const std::set<std::uint64_t>& done, const InputFiles& inputs,
                                 const PluginKindDecision* kind);
// The same, written as the runner reads it.
std::string runner_plan_json(const PluginRunOptions& options, std::string_view class_id,
                             const std::set<std::uint64_t>& done, const InputFiles& inputs,
                             const PluginKindDecision* kind);
// The random-call capabilities that deep.random-calls runs with.
void add_random_calls(RunConditions& conditions, const RandomCallPlan& plan);
// The limit of one test of the run: its own or the session's, widened by the
// work that grows with the plug-in's size and by what the preset multiplies.
std::uint32_t test_limit_for(const PluginRunOptions& options, const PluginRunReport& report,
                             const TestDefinition& definition, std::string_view class_id);
std::uint64_t parameters_played(const PluginRunReport& report, std::string_view class_id);
// The scan session's effective per-test limit.
std::uint32_t scan_test_limit_ms(const PluginRunReport& report);

}  // namespace quarnel::core
