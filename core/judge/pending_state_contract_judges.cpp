// Stand-ins until the judges of the state, compatibility and automation
// tests are built: they claim no test, so such a
// result is reported as not judged ("unknown_test"). The real group judges
// replace this file.
#include "core/judge/group_judges.h"

namespace quarnel::core {

bool judge_state_tests(std::string_view, const Json&, const Thresholds&, TestJudgement&) { return false; }
bool judge_automation_tests(std::string_view, const Json&, const Thresholds&, TestJudgement&) { return false; }
bool judge_compat_tests(std::string_view, const Json&, const Thresholds&, TestJudgement&) { return false; }

}  // namespace quarnel::core
