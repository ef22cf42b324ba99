#include "ui/view/run_marks.h"

namespace quarnel::ui {

std::vector<widgets::Choice> run_outcome_marks(const RunOutcome& run) {
    std::vector<widgets::Choice> marks;
    if (run.cancelled) marks.push_back({"stopped", "途中で止めた"});
    else if (run.exit_code == 2 && run.crashed == 0) marks.push_back({"stopped", "途中で止まった"});
    else if (run.exit_code == 3) marks.push_back({"stopped", "入力やツールの誤り"});
    if (run.crashed >= 1) marks.push_back({"crashed", "落ちた " + std::to_string(run.crashed)});
    if (run.fail >= 1) marks.push_back({"fail", "不合格 " + std::to_string(run.fail)});
    if (run.fail == 0 && run.crashed == 0) {
        if (run.exit_code == 1) marks.push_back({"fail", "不合格あり"});
        else if (marks.empty() && run.exit_code == 0) marks.push_back({"pass", "不合格なし"});
    }
    return marks;
}

}  // namespace quarnel::ui
