#include "ui/view/run_marks.h"

#include "core/words/verdict.h"

namespace quarnel::ui {

std::string stopped_tests_text(std::int64_t stopped, std::int64_t hung, std::int64_t crashes) {
    return core::stops_word(hung, crashes) + " " + std::to_string(stopped);
}

std::vector<widgets::Choice> run_outcome_marks(const RunOutcome& run) {
    std::vector<widgets::Choice> marks;
    const std::string_view stop = core::run_model::run_stop_word(run.stop);
    if (run.cancelled) marks.push_back({"stopped", "途中で止めた"});
    else if (!stop.empty()) marks.push_back({"stopped", std::string(stop)});
    else if (run.exit_code == 2 && run.crashed == 0) marks.push_back({"stopped", "途中で止まった"});
    else if (run.exit_code == 3) marks.push_back({"stopped", "入力やツールの誤り"});
    if (run.crashed >= 1) marks.push_back({"crashed", stopped_tests_text(run.crashed, run.hung, run.crashes)});
    if (run.fail >= 1) marks.push_back({"fail", "不合格 " + std::to_string(run.fail)});
    if (run.fail == 0 && run.crashed == 0) {
        if (run.exit_code == 1) marks.push_back({"fail", "不合格あり"});
        else if (marks.empty() && run.exit_code == 0) marks.push_back({"pass", "不合格なし"});
    }
    return marks;
}

}  // namespace quarnel::ui
