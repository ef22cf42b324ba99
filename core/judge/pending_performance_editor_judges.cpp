// Stand-ins until the judges of the performance and editor tests are built:
// they claim no test, so such a result is reported as not judged
// ("unknown_test"). The real group judges replace this file.
#include "core/judge/group_judges.h"

namespace quarnel::core {

bool judge_performance_tests(std::string_view, const Json&, const Json&, const Thresholds&,
                             const std::vector<TestCheckpoint>&, TestJudgement&) {
    return false;
}
bool judge_editor_tests(std::string_view, const Json&, const Json&, const Thresholds&,
                        const std::vector<TestCheckpoint>&, TestJudgement&) {
    return false;
}

}  // namespace quarnel::core
