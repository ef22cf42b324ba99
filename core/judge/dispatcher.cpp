#include "core/judge/dispatcher.h"

#include <exception>

#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"
#include "core/judge/judge_registry.h"
#include "core/judge/per_sample_rate.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

// Deeper than any measurement object a runner may send (its payload nests at
// most 32 deep), shallow enough to keep the parser's recursion small.
constexpr int kMaxMeasurementDepth = 64;

// The value of a measurements or timings text: the one read off the wire
// with it, or else (a result made here, not read) the text parsed now.
struct ParsedObject {
    bool ok = false;
    const Json* value = nullptr;
    Json parsed;
    std::string problem;
};

void parse_object_text(const json::ObjectText& text, ParsedObject& p) {
    if (const Json* kept = text.value()) {
        p.value = kept;
        p.ok = true;
        return;
    }
    p.value = &p.parsed;
    if (text.empty()) {
        p.ok = true;
        p.parsed = Json::object();
        return;
    }
    json::ParseError error;
    json::ParseOptions options;
    options.max_depth = kMaxMeasurementDepth;
    auto parsed = json::parse(text.text(), &error, options);
    if (!parsed) {
        p.problem = "読み取りに失敗: " + parse_error_description(error);
        return;
    }
    p.parsed = std::move(*parsed);
    p.ok = true;
}

TestJudgement judge_parsed(const RunnerTestResult& result, const Json& m, const Json& t,
                           const Thresholds& th, const std::vector<TestCheckpoint>& checkpoints) {
    const std::string& id = result.test;
    const JudgeEntry* entry = find_judge(id);
    if (!entry) return make_unknown_test_judgement(id);
    if (entry->opening.per_sample_rate) {
        if (const Json* rates = field_value(m, "rates"))
            return judge_per_sample_rate(result, *rates, [&](const RunnerTestResult& one) {
                return judge_test_result(one, th, checkpoints);
            });
    }
    AudioRecord audio;
    TestJudgement out = judge_with_entry(*entry, result, m, t, th, checkpoints, audio);
    // The bus counts are read for every test, so a result whose counts
    // contradict each other never passes; that the side inputs got the main
    // signal is said once per class by the run.
    if (out.verdict == Verdict::pass && !entry->opening.own_side_inputs && !audio.buses_read)
        return make_bus_problem_judgement(audio);
    return out;
}

}  // namespace

bool is_multi_rate_test(std::string_view id) {
    const JudgeEntry* entry = find_judge(id);
    return entry && entry->opening.per_sample_rate;
}

TestJudgement judge_test_result(const RunnerTestResult& result, const Thresholds& thresholds,
                                const std::vector<TestCheckpoint>& checkpoints) {
    if (result.status != "done") {
        TestJudgement j;
        j.verdict = Verdict::not_run;
        j.code = "runner_error";
        j.message = "実行役がテストを動かせなかった: " +
                    (result.message.empty() ? std::string("理由は届いていない") : clip_for_message(result.message, 4096));
        return j;
    }
    try {
        ParsedObject m, t;
        parse_object_text(result.measurements, m);
        if (!m.ok) return make_runner_error_judgement(m.problem);
        parse_object_text(result.timings, t);
        if (!t.ok) return make_runner_error_judgement(t.problem);
        if (!m.value->is_object() || !t.value->is_object())
            return make_runner_error_judgement("計測値がオブジェクトではない");
        return judge_parsed(result, *m.value, *t.value, thresholds, checkpoints);
    } catch (const std::exception& e) {
        const char* what = e.what();
        return make_runner_error_judgement(what && *what ? std::string("読み取りに失敗: ") + what : "読み取りに失敗");
    } catch (...) {
        return make_runner_error_judgement("読み取りに失敗");
    }
}

TestJudgement judge_test_result_without_checkpoints(const RunnerTestResult& result, const Thresholds& thresholds) {
    return judge_test_result(result, thresholds, {});
}

}  // namespace quarnel::core
