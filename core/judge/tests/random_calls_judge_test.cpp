// The judge and the reader of deep.random-calls.
#include "core/judge/random_calls_judge.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/judge/audio_run.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::random_calls_judge_test {
namespace {

using namespace quarnel::core::testing;

std::string entry(int sequence, const std::string& patch = "") {
    std::string e = R"({"sequence": )" + std::to_string(sequence) +
                    R"(, "calls": 24, "ended": "done", "ended_at": 0, "unusable_kind": null, "peak_cdb": -1200,
        "peak_position": 3, "non_finite": 0, "non_finite_position": 0, "process_failures": 0, "failure_position": 0,
        "failure_result": 0, "unwritten": 0, "unwritten_position": 0})";
    return patch.empty() ? e : with(parse_json(e), patch).dump();
}

// One delivery of seed 42, 4 × 24, caps without editor and 3 movable.
std::string segment(const std::vector<std::string>& ran, const std::string& extra = "") {
    std::string list;
    for (const auto& r : ran) list += (list.empty() ? "" : ",") + r;
    std::string keys = audio_keys();
    keys.erase(keys.find(R"("seed": 1, )"), 11);
    return "{" + keys + R"(, "seed": 42, "sequences": 4, "length": 24, "total": 4, "budget_ms": 180000,
        "caps": {"editor": false, "bypass": false, "program_steps": 0, "movable": 3}, "caps_given": true,
        "skipped": 0, "time_limited": null, "calls": )" +
           std::to_string(24 * ran.size()) + R"(, "ran": [)" + list +
           R"(], "refused": {}, "unavailable": {}, "double_unsupported": 0, "mismatched": 0)" + extra + "}";
}

std::string merged(const std::vector<std::string>& segments) {
    std::string list;
    for (const auto& s : segments) list += (list.empty() ? "" : ",") + s;
    return R"({"total": 4, "segments": [)" + list + R"(], "stopped": [], "abandoned_from": null})";
}

const std::string kSummary =
    "でたらめな順番の呼び出し（4 本 × 24 回。乱数の種 42。エディター: 開け閉めしない・バイパス: ない・プログラムの切り替え: "
    "ない・動かせるパラメーター: 3 個）を、";
const std::string kRepro = "。再現のしかた: quarnel-cli run <プラグイン> --preset deep --only deep.random-calls --seed 42 "
                           "--class C1 --no-editor（回数をプロファイルで変えたときは、同じプロファイルで）";

TestJudgement random_judged(const Json& m) {
    return judge_registered(done_result(test_id::kDeepRandomCalls, "C1"), m, Thresholds{});
}
TestJudgement random_judge(const std::string& text) { return random_judged(parse_json(text)); }

TEST(RandomCallsJudge, Verdicts) {
    const std::vector<std::string> clean = {entry(1), entry(2), entry(3), entry(4)};
    const Expect ok{Verdict::pass, "ok",
                    kSummary + "4 本・合わせて 96 回呼んだ。落ちず、固まらず、NaN・inf・過大な音・process の失敗・出力の書き忘れもなかった"};
    expect_judgement(random_judge(segment(clean)), ok, "one delivery");
    expect_judgement(random_judge(merged({segment({entry(1), entry(2)}), segment({entry(3), entry(4)})})), ok, "two segments");
    expect_judgement(random_judge(merged({})), {Verdict::not_run, "all_stopped", "どの並びも、途中で止まった"}, "no segment");

    struct Case {
        std::string label;
        std::string text;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"peak at the threshold", segment({entry(1, R"({"peak_cdb": 2000})")}), {Verdict::pass, "ok", "~"}},
        {"overload", segment({entry(2, R"({"peak_cdb": 2001, "peak_position": 1})")}),
         {Verdict::fail, "random_calls_overload",
          "~。問題: 4 本の並びの 2 本めの 1 番め（コントローラーの値の設定（動かせるパラメーターの 2 番めを 0.151））で、過大な音を出した（"}},
        {"non-finite at 3 lists 2 before, then the repro command",
         segment({entry(2, R"({"non_finite": 7, "non_finite_position": 3})")}),
         {Verdict::fail, "random_calls_non_finite",
          "~で、出力に NaN・inf が出た（この並びで合わせて 7 サンプル。ここが初めて出たところ）。その前の 2 個（古い順）: 1 "
          "コントローラーの値の設定（動かせるパラメーターの 2 番めを 0.151） → 2 準備（setupProcessing: 44100 Hz・最大ブロック長 "
          "64・32 ビット）" + kRepro}},
        {"process failure", segment({entry(1, R"({"process_failures": 2, "failure_position": 5, "failure_result": 1})")}),
         {Verdict::fail, "random_calls_process_failed", "~process が失敗を返した（この並びで合わせて 2 回。ここが初めてで、戻り値 0x00000001）"}},
        {"unwritten", segment({entry(1, R"({"unwritten": 9, "unwritten_position": 4})")}),
         {Verdict::fail, "random_calls_unwritten", "~出力の書き忘れがあった（この並びで合わせて 9 サンプル。ここが初めて）"}},
        {"unusable setup", segment({entry(1, R"({"ended": "unusable", "ended_at": 2, "unusable_kind": "setup"})")}),
         {Verdict::fail, "random_calls_unusable", "~準備を断られ、前の設定に戻しても準備できなくなった"}},
        {"unusable activate", segment({entry(1, R"({"ended": "unusable", "ended_at": 3, "unusable_kind": "activate"})")}),
         {Verdict::fail, "random_calls_unusable", "~有効化を断られたので、この並びを続けられなかった（準備できているのに有効にできない）"}},
        {"further problems listed by their opening words",
         segment({entry(1, R"({"non_finite": 1, "non_finite_position": 1, "peak_cdb": 3000})"),
                  entry(2, R"({"unwritten": 1, "unwritten_position": 4})")}),
         {Verdict::fail, "random_calls_non_finite", "~。ほかに: 1 本めの 3 番め（過大な音を出した）、2 本めの 4 番め（出力の書き忘れがあった）"}},
        {"problems beat a time limit",
         with(parse_json(segment({entry(1, R"({"non_finite": 1, "non_finite_position": 1})")})),
              R"({"time_limited": {"sequence": 2, "position": 0}})").dump(),
         {Verdict::fail, "random_calls_non_finite", "~"}},
        {"time limited at the start of sequence 3",
         with(parse_json(segment({entry(1), entry(2)})), R"({"time_limited": {"sequence": 3, "position": 0}, "budget_ms": 1999})").dump(),
         {Verdict::warn, "time_limited", "~。時間の予算（1 秒）を過ぎたので、3 本めの 初めから先は呼んでいない"}},
        {"the smaller limit sequence wins",
         merged({with(parse_json(segment({entry(1)})), R"({"time_limited": {"sequence": 4, "position": 9}})").dump(),
                 with(parse_json(segment({entry(2)})), R"({"time_limited": {"sequence": 2, "position": 5}})").dump()}),
         {Verdict::warn, "time_limited", "~（180 秒）を過ぎたので、2 本めの 5 番めから先は呼んでいない"}},
        {"refused, 64-bit and mismatched in the summary",
         with(parse_json(segment({entry(1)})),
              R"({"caps_given": false, "refused": {"setup": 2, "activate": 1}, "unavailable": {"load-state": 4},
                  "double_unsupported": 3, "mismatched": 5})")
             .dump(),
         {Verdict::pass, "ok",
          "~1 本・合わせて 24 回呼んだ（並びの材料が監視役から届かなかったので、実行役がパラメーターから決めた）。プラグインが「"
          "できない」と答えた呼び出し（断るのは仕様の内なので、数えるだけ）: 有効化 1 回、準備 2 回。64 ビットに対応していない"
          "ので、64 ビットでの準備 3 回は 32 ビットで準備した。監視役がスキャンで決めたパラメーターが、このインスタンスになかっ"
          "たので、5 回は渡していない。落ちず"}},
        {"plug-in not created",
         with(parse_json(segment({})),
              R"({"prepared": false, "failure": {"class": "C", "step": "IPluginFactory::createInstance", "result": 1, "message": "x"}})")
             .dump(),
         {Verdict::fail, "prepare_failed", "~"}},
        {"thread rule", with(parse_json(segment({entry(1)})), R"({"thread_violations": 1})").dump(), {Verdict::fail, "thread_rule", "~"}},
    };
    for (const Case& c : cases) {
        TestJudgement j = random_judge(c.text);
        if (c.expect.code == "thread_rule") {
            EXPECT_EQ(j.code, make_thread_rule_judgement().code) << c.label;
            continue;
        }
        expect_judgement(j, c.expect, c.label);
    }
}

TEST(RandomCallsJudge, MalformedMeasurementsAreRunnerErrors) {
    const Json base = parse_json(segment({entry(1)}));
    struct Case {
        std::string label;
        std::string text;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"seed above 2^53", with(base, R"({"seed": 9007199254740993})").dump(), "「seed」が範囲の外"},
        {"nine sequences", with(base, R"({"sequences": 9})").dump(), "「sequences」が範囲の外"},
        {"zero length", with(base, R"({"length": 0})").dump(), "並びの本数・回数が 0"},
        {"caps missing", with(base, "{}", {"caps"}).dump(), "「caps」がない"},
        {"caps not an object", with(base, R"({"caps": []})").dump(), "「caps」がオブジェクトではない"},
        {"movable above 4096", with(base, R"({"caps": {"editor": false, "bypass": false, "program_steps": 0, "movable": 4097}})").dump(),
         "「movable」が範囲の外"},
        {"misspelt kind", with(base, R"({"refused": {"set-up": 1}})").dump(), "「refused」の中身が決まりに合わない"},
        {"kind count too large", with(base, R"({"unavailable": {"setup": 1048577}})").dump(), "「unavailable」の中身が決まりに合わない"},
        {"refused missing", with(base, "{}", {"refused"}).dump(), "「refused」がない、オブジェクトではない、または多すぎる"},
        {"time_limited missing", with(base, "{}", {"time_limited"}).dump(), "「time_limited」がない"},
        {"time limit in sequence 0", with(base, R"({"time_limited": {"sequence": 0, "position": 0}})").dump(),
         "「time_limited」の並びが 0"},
        {"nine ran entries", segment({entry(1), entry(1), entry(1), entry(1), entry(1), entry(1), entry(1), entry(1), entry(1)}),
         "「ran」がない、配列ではない、または多すぎる"},
        {"non-finite without a position", segment({entry(1, R"({"non_finite": 3})")}), "並びの記録が決まりに合わない"},
        {"sequence 0", segment({entry(0)}), "並びの記録が決まりに合わない"},
        {"unknown ending", segment({entry(1, R"({"ended": "crashed"})")}), "並びの記録が決まりに合わない"},
        {"unusable without a kind", segment({entry(1, R"({"ended": "unusable", "ended_at": 2})")}),
         "続けられなくなった呼び出しが分からない"},
        {"unusable at 0", segment({entry(1, R"({"ended": "unusable", "unusable_kind": "setup"})")}),
         "続けられなくなった呼び出しが分からない"},
        {"unusable_kind missing", with(parse_json(segment({})), R"({"ran": [)" + with(parse_json(entry(1)), "{}", {"unusable_kind"}).dump() + "]}").dump(),
         "「unusable_kind」がない"},
        {"position beyond the length", segment({entry(1, R"({"peak_position": 25})")}), "「peak_position」が範囲の外"},
        {"segments differ in movable",
         merged({segment({entry(1)}),
                 with(parse_json(segment({entry(2)})), R"({"caps": {"editor": false, "bypass": false, "program_steps": 0, "movable": 2}})").dump()}),
         "並びの条件（種・本数・回数・材料）が、実行役ごとに違う"},
    };
    for (const Case& c : cases) {
        const TestJudgement j = random_judge(c.text);
        EXPECT_EQ(j.verdict, Verdict::not_run) << c.label;
        EXPECT_EQ(j.code, "runner_error") << c.label;
        EXPECT_EQ(j.message, kRunnerError + c.problem) << c.label;
        EXPECT_TRUE(read_random_calls_measurements(c.text, Thresholds{}).empty()) << c.label;
    }
}

TEST(RandomCallsJudge, ReaderListsEveryProblemAndRefusesHostileText) {
    const std::string two = merged({segment({entry(1, R"({"non_finite": 2, "non_finite_position": 4, "peak_cdb": 2500, "peak_position": 6})")}),
                                    segment({entry(3, R"({"unwritten": 1, "unwritten_position": 9})")})});
    const auto problems = read_random_calls_measurements(two, Thresholds{});
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].sequence, 1u);
    EXPECT_EQ(problems[0].position, 4u);
    EXPECT_EQ(problems[0].code, "random_calls_non_finite");
    EXPECT_EQ(problems[1].position, 6u);
    EXPECT_EQ(problems[1].code, "random_calls_overload");
    EXPECT_EQ(problems[2].sequence, 3u);
    EXPECT_EQ(problems[2].code, "random_calls_unwritten");

    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::string bad_utf8 = segment({entry(1, R"({"non_finite": 2, "non_finite_position": 4})")}) + "";
    std::string broken = bad_utf8;
    broken.insert(broken.find("\"ended\""), "\"x\": \"\xff\", ");
    for (const std::string& text : {deep, broken, std::string("{"), std::string("[]"), std::string("not json")})
        EXPECT_TRUE(read_random_calls_measurements(text, Thresholds{}).empty()) << text.substr(0, 40);
    std::string segments = R"({"segments": [)";
    for (int i = 0; i < 257; ++i) segments += (i ? "," : "") + segment({});
    segments += "]}";
    EXPECT_EQ(random_judge(segments).message, kRunnerError + "「segments」がない、配列ではない、または多すぎる");
    std::string huge = segment({entry(1, R"({"non_finite": 2, "non_finite_position": 4})")});
    huge.insert(huge.size() - 1, R"(, "pad": ")" + std::string(78643200, 'a') + "\"");
    EXPECT_TRUE(read_random_calls_measurements(huge, Thresholds{}).empty());
}

TEST(RandomCallsJudge, MutatedMeasurementsAlwaysEndInAResult) {
    // The reader must neither crash nor loop on any mutation of a valid text;
    // what it returns is either the full list or nothing.
    const std::string seed = merged(
        {segment({entry(1, R"({"non_finite": 2, "non_finite_position": 4})"), entry(2)},
                 ""),
         segment({entry(3, R"({"ended": "unusable", "ended_at": 2, "unusable_kind": "setup"})")})});
    ASSERT_EQ(read_random_calls_measurements(seed, Thresholds{}).size(), 2u);
    std::mt19937_64 random(20261215);
    const char pool[] = "{}[]\",:0123456789-.etrufalsn \xff\xc3";
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0: text[at] = pool[random() % (sizeof pool - 1)]; break;
                case 1: text.erase(at, 1 + random() % 8); break;
                default: text.insert(at, 1, pool[random() % (sizeof pool - 1)]);
            }
            if (text.empty()) text = "{";
        }
        const auto problems = read_random_calls_measurements(text, Thresholds{});
        EXPECT_LE(problems.size(), 16u) << text;
        const auto parsed = json::parse(text);
        if (parsed && parsed->is_object()) {
            const TestJudgement j = random_judged(*parsed);
            EXPECT_FALSE(j.code.empty());
            if (!problems.empty()) EXPECT_EQ(j.code, problems.front().code);
        }
    }
}

}  // namespace
}  // namespace quarnel::core::random_calls_judge_test
