// Stand-in until the judges of the editor tests are built: it claims no
// test, so such a result is reported as not judged ("unknown_test"). The
// real group judge replaces this file.
#include "core/judge/group_judges.h"

namespace quarnel::core {

bool judge_editor_tests(std::string_view, const Json&, const Json&, const Thresholds&,
                        const std::vector<TestCheckpoint>&, TestJudgement&) {
    return false;
}

}  // namespace quarnel::core
