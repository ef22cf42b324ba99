#include "core/run/stop_texts.h"

#include "core/judge/judge_registry.h"

namespace quarnel::core {

std::optional<RunnerTestProgress> last_test_step(const SessionResult& session, std::string_view test_id,
                                                 std::string_view class_id) {
    std::optional<RunnerTestProgress> last;
    for (const DataEntry& entry : session.data) {
        if (entry.kind != "test_step") continue;
        RunnerTestProgress progress;
        std::string problem;
        if (!read_runner_progress(entry.payload, progress, problem)) continue;
        if (progress.test == test_id && progress.class_id == class_id) last = std::move(progress);
    }
    return last;
}

std::string test_phase_context(std::string_view test_id, const std::optional<RunnerTestProgress>& step) {
    const JudgeEntry* judge = find_judge(test_id);
    if (!judge || !judge->words.stop_phrase) return {};
    return judge->words.stop_phrase(step);
}

}  // namespace quarnel::core
