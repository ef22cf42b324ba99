// The notes a run adds to its judged tests (apply_run_notes). A class whose
// output corr.deterministic found to change between instances: its audio
// findings say that the same seed may not give them again; its passes, other
// classes and corr.deterministic itself stay as they are.
#include <gtest/gtest.h>

#include "core/catalogue/catalogue.h"
#include "core/run/run_judging.h"

namespace quarnel::core {
namespace {

TestResult result(std::string_view test, const char* klass, Verdict verdict, const char* code) {
    TestResult t;
    t.definition = find_test_definition(test);
    t.class_id = klass;
    t.verdict = verdict;
    t.code = code;
    t.message = "m";
    t.sheet_verdicts.push_back(SheetVerdict{});
    t.sheet_verdicts.back().message = "s";
    return t;
}

TEST(RunNotes, FindingsOfAnUnrepeatableClassSaySo) {
    std::vector<TestResult> tests = {
        result("corr.deterministic", "A", Verdict::warn, "not_deterministic"),
        result("safe.runaway-gain", "A", Verdict::warn, "runaway"),
        result("safe.switching-transients", "A", Verdict::pass, "ok"),
        result("safe.runaway-gain", "B", Verdict::warn, "runaway"),
        result("perf.block-timing", "A", Verdict::warn, "spikes"),
    };
    apply_run_notes(tests);
    EXPECT_EQ(tests[0].message, "m");
    EXPECT_TRUE(tests[1].message.starts_with("m。なお、このクラスの出力は、同じ入力・同じ設定でも、インスタンスごとに変わる"));
    EXPECT_NE(tests[1].sheet_verdicts[0].message.find("同じ種で走らせ直しても同じになるとは限らない"), std::string::npos);
    EXPECT_EQ(tests[2].message, "m");
    EXPECT_EQ(tests[3].message, "m");
    EXPECT_EQ(tests[4].message, "m");

    // A deterministic class leaves every finding alone.
    std::vector<TestResult> steady = {result("corr.deterministic", "A", Verdict::pass, "ok"),
                                      result("safe.runaway-gain", "A", Verdict::warn, "runaway")};
    apply_run_notes(steady);
    EXPECT_EQ(steady[1].message, "m");
}

}  // namespace
}  // namespace quarnel::core
