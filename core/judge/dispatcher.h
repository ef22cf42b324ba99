#pragma once
// The one entry through which every runner test result is judged: it
// settles whether the result can be judged at all, parses the measurements
// and hands them to the judge registered for the test (its own judge, or
// judging per sample rate). No exception leaves it.
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/judge_registry.h"
#include "core/judge/runner_result.h"
#include "core/words/verdict.h"

namespace quarnel::core {

TestJudgement judge_test_result(const RunnerTestResult& result, const Thresholds& thresholds,
                                const std::vector<TestCheckpoint>& checkpoints);
TestJudgement judge_test_result_without_checkpoints(const RunnerTestResult& result, const Thresholds& thresholds);

// The entry's judge as the dispatcher calls it: first what its options ask
// read of the audio run, once, then the judge with that record. Nothing is
// checked after the judge here (the dispatcher's check of a pass is its own).
TestJudgement judge_with_entry(const JudgeEntry& entry, const RunnerTestResult& result, const json::Json& m,
                               const json::Json& t, const Thresholds& thresholds,
                               const std::vector<TestCheckpoint>& checkpoints);
// The judge registered for `id` given measurements alone, as judge_with_entry
// hands them: the named judges' own entry, for callers that hold no runner
// result. Not run, "unknown_test" when no judge has that id.
TestJudgement judge_registered_measurements(std::string_view id, const json::Json& m, const json::Json& t,
                                            const Thresholds& thresholds,
                                            const std::vector<TestCheckpoint>& checkpoints = {});
TestJudgement judge_registered_measurements(std::string_view id, const json::Json& m,
                                            const Thresholds& thresholds = {});

// The five safety tests that run at six rates under the deep preset.
bool is_multi_rate_test(std::string_view test_id);

}  // namespace quarnel::core
