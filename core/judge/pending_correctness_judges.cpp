// Stand-in until the correctness judges are built: claims no test, so a
// corr.* result is reported as not judged ("unknown_test"), never passed.
// The real group judge replaces this file.
#include "core/judge/group_judges.h"

namespace quarnel::core {

bool judge_correctness_tests(std::string_view, const Json&, const Thresholds&, TestJudgement&) { return false; }

}  // namespace quarnel::core
