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

// The five safety tests that run at six rates under the deep preset.
bool is_multi_rate_test(std::string_view test_id);

}  // namespace quarnel::core
