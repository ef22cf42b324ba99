// Stand-in until the judge of the random call sequences is built:
// deep.random-calls is reported as not judged, never passed. Its real judge
// replaces this file.
#include "core/judge/group_judges.h"

#include "core/judge/judgement_texts.h"

namespace quarnel::core {

TestJudgement judge_deep_random_calls(const Json&, const Thresholds&, std::string_view) {
    TestJudgement j;
    j.verdict = Verdict::not_run;
    j.code = "unknown_test";
    j.message = "判定のしかたが決まっていないテスト: deep.random-calls";
    return j;
}

}  // namespace quarnel::core
