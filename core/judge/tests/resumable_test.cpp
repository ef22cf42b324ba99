// Joining the segments and stops of a resumable test.
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/judge/resumable.h"

namespace quarnel::core {
namespace {

TestJudgement j(Verdict v, const char* code, const char* message) {
    TestJudgement t;
    t.verdict = v;
    t.code = code;
    t.message = message;
    return t;
}

TEST(ResultSegments, Merge) {
    const std::string merged = merge_result_segments(0, {R"({"total": 0})", R"({"total": 40, "x": 1})", R"({"total": 9})"},
                                                     {{12, std::string(38, 'k') + "\n" + "z", "crashed", 2}}, 0);
    auto m = json::parse(merged);
    ASSERT_TRUE(m) << merged;
    EXPECT_EQ((*m)["total"], 40);
    EXPECT_EQ((*m)["segments"].size(), 3u);
    EXPECT_TRUE((*m)["abandoned_from"].is_null());
    EXPECT_EQ((*m)["stopped"][0]["kind"], std::string(32, 'k'));
    EXPECT_EQ(merged.find('\n'), std::string::npos);
    EXPECT_EQ(json::write_compact((*m)["stopped"][0]), R"({"index":12,"kind":")" + std::string(32, 'k') +
                                                            R"(","outcome":"crashed","session":2})");
    const std::string kept = merge_result_segments(5, {"", R"({"total": 40})"}, {}, 7);
    EXPECT_EQ(kept, R"({"total":5,"segments":[{},{"total":40}],"stopped":[],"abandoned_from":7})");
    EXPECT_EQ((*json::parse(merge_result_segments(0, {R"({"total": "40"})"}, {}, 0)))["total"], 0);
    EXPECT_EQ(merge_result_segments(0, {"{}", "[1]"}, {}, 0), "");
    EXPECT_EQ(merge_result_segments(0, {"{"}, {}, 0), "");
    // A control byte in the kind reads "?".
    EXPECT_EQ((*json::parse(merge_result_segments(1, {}, {{1, "a\nb", "hung", 1}}, 0)))["stopped"][0]["kind"], "a?b");
}

TEST(ResultSegments, StopJudgement) {
    const TestJudgement stop = j(Verdict::crashed, "crashed", "実行役が落ちた");
    const TestJudgement rest_pass = j(Verdict::pass, "ok", "問題なし");
    TestJudgement out = merge_stops_into_judgement(stop, rest_pass, {{12, "bitflip", "crashed", 1}}, 60, 0, "state.garbage");
    EXPECT_EQ(out.verdict, Verdict::crashed);
    EXPECT_EQ(out.code, "crashed");
    EXPECT_EQ(out.message,
              "60 通りの入力のうち、12 番（ビットを反転したもの）を読ませたところで、実行役が落ちた。残りの 59 通りでは、落ちず、固まらず、NaN・inf も出なかった");

    std::vector<ItemStop> seven;
    for (std::uint64_t i = 1; i <= 7; ++i) seven.push_back({i, "mono", "hung", i});
    out = merge_stops_into_judgement(stop, j(Verdict::fail, "x", "壊れた"), seven, 60, 0, "vst3.bus.arrangements");
    // Later stops are said as what they were: hangs as hangs.
    EXPECT_EQ(out.message,
              "60 通りのスピーカー配置のうち、1 番（モノ）を申し込んで処理しているところで、実行役が落ちた。ほかに、2 番（モノ）、3 番（モノ）、4 "
              "番（モノ）、5 番（モノ）、6 番（モノ）、ほか 1 件でも固まった。残りの並びでは: 壊れた");
    seven[2].outcome = "crashed";
    seven[6].outcome = "crashed";
    out = merge_stops_into_judgement(stop, j(Verdict::fail, "x", "壊れた"), seven, 60, 0, "vst3.bus.arrangements");
    EXPECT_NE(out.message.find("ほかに、2 番（モノ）、4 番（モノ）、5 番（モノ）、6 番（モノ）でも固まり、3 番（モノ）、ほか 1 件でも落ちた。"),
              std::string::npos)
        << out.message;

    out = merge_stops_into_judgement(stop, rest_pass, {{4, "", "hung", 1}, {5, "", "hung", 2}, {6, "", "hung", 3}}, 30, 7,
                                     "state.garbage");
    EXPECT_TRUE(out.message.ends_with(
        "。ほかに、5 番（）、6 番（）でも固まった。固まる入力が多い（続けて 3 個、または合わせて 8 個）ので、7 番から先は試していない。残りの 3 通りでは、落ちず、固まらず、NaN・inf も出なかった"))
        << out.message;
    out = merge_stops_into_judgement(stop, rest_pass, {{4, "", "crashed", 1}, {5, "", "hung", 2}, {6, "", "crashed", 3}}, 30,
                                     7, "state.garbage");
    EXPECT_NE(out.message.find("。ほかに、5 番（）でも固まり、6 番（）でも落ちた。落ちる・固まる入力が多い"), std::string::npos)
        << out.message;
    out = merge_stops_into_judgement(stop, rest_pass, {{1, "", "hung", 1}, {2, "", "hung", 2}}, 10, 3, "state.garbage");
    EXPECT_TRUE(out.message.ends_with("3 番から先は試していない")) << out.message;

    TestJudgement sweep = j(Verdict::pass, "ok", "問題なし");
    sweep.sheet_verdicts = {{"SAFE-01", Verdict::pass, "ok", "a"}, {"STATE-09", Verdict::pass, "ok", "b"}};
    out = merge_stops_into_judgement(stop, sweep, {{3, "program", "crashed", 1}}, 10, 0, "deep.presets.sweep");
    ASSERT_EQ(out.sheet_verdicts.size(), 2u);
    EXPECT_EQ(out.sheet_verdicts[0].message, "a");
    EXPECT_EQ(out.sheet_verdicts[1].verdict, Verdict::crashed);
    EXPECT_EQ(out.sheet_verdicts[1].message, out.message);
    EXPECT_TRUE(out.message.ends_with("。残りでは、問題は見つからなかった（NaN・inf、過大な音、直流、無音のときの音）"));

    EXPECT_EQ(merge_stops_into_judgement(stop, rest_pass, {}, 10, 0, "state.garbage").message, "問題なし");
}

TEST(ResultSegments, CaseNames) {
    struct Case {
        const char* key;
        const char* name;
    } cases[] = {
        {"off-in2", "補助の音声の入力 2 だけオフ"}, {"off-in12345", "off-in12345"}, {"off-ina", "off-ina"},
        {"off-ev-out3", "イベントの出力 3 だけオフ"}, {"Mono", "Mono"},            {"7-1-4", "7.1.4"},
        {"no-context", "ProcessContext なし"},
    };
    for (const Case& c : cases) EXPECT_EQ(case_display_name(c.key), c.name) << c.key;
    EXPECT_EQ(numeric_suffix("off-in12345", "off-in"), "");
    EXPECT_EQ(numeric_suffix("off-in1a", "off-in"), "");
    EXPECT_EQ(numeric_suffix("off-in0042", "off-in"), "0042");
    EXPECT_EQ(item_position_text(7, "empty"), "7 番（空）");
}

}  // namespace
}  // namespace quarnel::core
