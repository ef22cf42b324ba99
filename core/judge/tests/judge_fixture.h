#pragma once
// Measurement objects for the judges' case tables: a well-formed object of a
// test with some members replaced or removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/judge/judge_registry.h"
#include "core/words/verdict.h"

namespace quarnel::core::testing {

using json::Json;

inline Json parse_json(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Json::object();
}

// `base` with the top-level members of `patch` replaced (null stays null)
// and the members named in `removed` left out.
inline Json with(const Json& base, const std::string& patch, const std::vector<std::string>& removed = {}) {
    Json out = base;
    const Json replaced = parse_json(patch);
    for (auto& [k, v] : replaced.items()) out[k] = v;
    for (const std::string& k : removed) out.erase(k);
    return out;
}

// The common keys of a clean audio run at 48 kHz.
inline std::string audio_keys() {
    return R"("sample_rate": 48000, "block": 512, "seed": 1, "prepared": true, "failure": null, "blocks": 10,
        "samples": 5120, "process_failures": 0, "first_failure": null, "unwritten_samples": 0,
        "input_modified_samples": 0, "non_finite_samples": 0, "thread_violations": 0, "evidence_case": null)";
}

// A checkpoint record of that name that the supervisor took, with no
// figure filled in.
inline TestCheckpoint snapshot(const std::string& name) {
    TestCheckpoint c;
    c.name = name;
    c.ok = true;
    return c;
}

inline const std::string kRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

struct Expect {
    Verdict verdict;
    std::string code;
    std::string message;  // exact, or a part when it starts with "~"
};

inline void expect_judgement(const TestJudgement& j, const Expect& e, const std::string& label) {
    EXPECT_EQ(j.verdict, e.verdict) << label << ": " << j.message;
    EXPECT_EQ(j.code, e.code) << label << ": " << j.message;
    if (!e.message.empty() && e.message[0] == '~')
        EXPECT_NE(j.message.find(e.message.substr(1)), std::string::npos) << label << ": " << j.message;
    else
        EXPECT_EQ(j.message, e.message) << label;
    EXPECT_TRUE(j.sheet_verdicts.empty()) << label;
}

// Judges with the judge registered for the id, handed its parsed result as
// the dispatcher hands it; false, and `out` left alone, when none is
// registered for exactly that id.
inline bool judge_registered(std::string_view id, const Json& m, const Json& t, const Thresholds& th,
                             const std::vector<TestCheckpoint>& checkpoints, TestJudgement& out) {
    const JudgeEntry* entry = find_judge(id);
    if (!entry) return false;
    RunnerTestResult result;
    result.test = std::string(id);
    result.status = "done";
    out = judge_with_entry(*entry, result, m, t, th, checkpoints);
    return true;
}

inline bool judge_registered(std::string_view id, const Json& m, const Thresholds& th, TestJudgement& out) {
    return judge_registered(id, m, Json::object(), th, {}, out);
}

// The judgement of the judge registered for the id, handed its parsed result
// as the dispatcher hands it (a runner result of that id, done); when none
// is registered for exactly that id the test fails and the judgement is the
// dispatcher's "unknown_test".
inline TestJudgement judge_registered(std::string_view id, const Json& m, const Json& t, const Thresholds& th = {},
                                      const std::vector<TestCheckpoint>& checkpoints = {}) {
    TestJudgement out;
    if (judge_registered(id, m, t, th, checkpoints, out)) return out;
    ADD_FAILURE() << "no judge is registered for " << id;
    return make_unknown_test_judgement(id);
}

inline TestJudgement judge_registered(std::string_view id, const Json& m, const Thresholds& th = {}) {
    return judge_registered(id, m, Json::object(), th);
}

inline TestJudgement judge_registered(std::string_view id, const Json& m, const Thresholds& th,
                                      const std::vector<TestCheckpoint>& checkpoints) {
    return judge_registered(id, m, Json::object(), th, checkpoints);
}

// A runner result of the test that ran to its end, for the class when one
// is given.
inline RunnerTestResult done_result(std::string_view id, std::string_view class_id = {}) {
    RunnerTestResult result;
    result.test = std::string(id);
    result.class_id = std::string(class_id);
    result.status = "done";
    return result;
}

// The same for a runner result the test makes itself (its class, say), by
// the judge registered for its test id.
inline TestJudgement judge_registered(const RunnerTestResult& result, const Json& m, const Thresholds& th) {
    const JudgeEntry* entry = find_judge(result.test);
    if (entry) return judge_with_entry(*entry, result, m, Json::object(), th, {});
    ADD_FAILURE() << "no judge is registered for " << result.test;
    return make_unknown_test_judgement(result.test);
}

}  // namespace quarnel::core::testing
