#pragma once
// The judges of one test group each, and the direct judge of
// deep.random-calls. A group judge returns true when the id is one of its
// tests (a judge registered in its family) and has then written the
// judgement; otherwise it returns false and leaves the output alone.
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/json/json.h"
#include "core/judge/dispatcher.h"

namespace quarnel::core {

using json::Json;

bool judge_contract_tests(std::string_view test_id, const Json& measurements, const Thresholds& thresholds,
                          TestJudgement& out);
bool judge_correctness_tests(std::string_view test_id, const Json& measurements, const Thresholds& thresholds,
                             TestJudgement& out);
bool judge_state_tests(std::string_view test_id, const Json& measurements, const Thresholds& thresholds,
                       TestJudgement& out);
bool judge_deep_tests(std::string_view test_id, const Json& measurements, const Thresholds& thresholds,
                      TestJudgement& out);
bool judge_automation_tests(std::string_view test_id, const Json& measurements, const Thresholds& thresholds,
                            TestJudgement& out);
bool judge_compat_tests(std::string_view test_id, const Json& measurements, const Thresholds& thresholds,
                        TestJudgement& out);
bool judge_unicode_profile_tests(std::string_view test_id, const Json& measurements, TestJudgement& out);
bool judge_reference_tests(std::string_view test_id, const Json& measurements, const Json& timings,
                           const Thresholds& thresholds, TestJudgement& out);
bool judge_performance_tests(std::string_view test_id, const Json& measurements, const Json& timings,
                             const Thresholds& thresholds, const std::vector<TestCheckpoint>& checkpoints,
                             TestJudgement& out);
bool judge_editor_tests(std::string_view test_id, const Json& measurements, const Json& timings,
                        const Thresholds& thresholds, const std::vector<TestCheckpoint>& checkpoints,
                        TestJudgement& out);

TestJudgement judge_deep_random_calls(const Json& measurements, const Thresholds& thresholds,
                                      std::string_view class_id);

}  // namespace quarnel::core
