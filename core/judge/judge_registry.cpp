#include "core/judge/judge_registry.h"

#include "core/words/judgement_texts.h"
#include "core/words/registry.h"

namespace quarnel::core {

using json::Json;

JudgeRegistration::JudgeRegistration(std::string_view id, JudgeFunction judge, JudgeOpening opening, RunWords words) {
    Registry<JudgeEntry>::add(JudgeEntry{id, judge, opening, words});
}

JudgeRegistration::JudgeRegistration(std::string_view id, JudgeFunction judge, RunWords words)
    : JudgeRegistration(id, judge, JudgeOpening{}, words) {}

const std::vector<JudgeEntry>& registered_judges() { return Registry<JudgeEntry>::entries(); }

const JudgeEntry* find_judge(std::string_view id) { return Registry<JudgeEntry>::find(id); }

TestJudgement make_unknown_test_judgement(std::string_view id) {
    TestJudgement out;
    out.verdict = Verdict::not_run;
    out.code = "unknown_test";
    out.message = "判定のしかたが決まっていないテスト: " + clip_for_message(id, 256);
    return out;
}

TestJudgement judge_with_entry(const JudgeEntry& entry, const RunnerTestResult& result, const Json& m, const Json& t,
                               const Thresholds& th, const std::vector<TestCheckpoint>& checkpoints,
                               AudioRecord& audio) {
    const JudgeOpening& o = entry.opening;
    const Json* opened = &m;
    Json view;
    if (o.audio_view && o.audio_view(m, view)) opened = &view;
    static_cast<OpenedRun&>(audio) = open_run(*opened, o.audio, o.buses);
    if (!audio.may_go_on && !o.judge_meets_opening) return audio.decision;
    if (o.segment_runs != AudioOpening::none) audio.segments = open_segment_runs(m, o.segment_runs);
    return entry.judge(JudgeInput{result, m, t, th, checkpoints, audio});
}

TestJudgement judge_with_entry(const JudgeEntry& entry, const RunnerTestResult& result, const Json& m, const Json& t,
                               const Thresholds& thresholds, const std::vector<TestCheckpoint>& checkpoints) {
    AudioRecord audio;
    return judge_with_entry(entry, result, m, t, thresholds, checkpoints, audio);
}

}  // namespace quarnel::core
