// Stand-ins until the judges of the deep tests are built: they claim no
// test, and deep.random-calls is reported as not judged, never passed. The
// real judges replace this file.
#include "core/judge/group_judges.h"

#include "core/judge/judgement_texts.h"

namespace quarnel::core {

bool judge_deep_tests(std::string_view, const Json&, const Thresholds&, TestJudgement&) { return false; }

TestJudgement judge_deep_random_calls(const Json&, const Thresholds&, std::string_view) {
    TestJudgement j;
    j.verdict = Verdict::not_run;
    j.code = "unknown_test";
    j.message = "判定のしかたが決まっていないテスト: deep.random-calls";
    return j;
}

}  // namespace quarnel::core
