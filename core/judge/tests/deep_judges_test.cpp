// The judges of the preset sweep and the lifecycle reconfiguration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/judge/deep_judges.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::deep_judges_test {
namespace {

using namespace quarnel::core::testing;

std::string item(int index, const std::string& kind, bool activated, long nf, long peak, long dc, long silence,
                 long load = 0) {
    return R"({"index": )" + std::to_string(index) + R"(, "kind": ")" + kind + R"(", "name": "P)" + std::to_string(index) +
           R"(", "load_result": )" + std::to_string(load) + R"(, "activated": )" + (activated ? "true" : "false") +
           R"(, "non_finite": )" + std::to_string(nf) + R"(, "peak_cdb": )" + std::to_string(peak) + R"(, "dc_cdb": )" +
           std::to_string(dc) + R"(, "silence_peak_cdb": )" + std::to_string(silence) + "}";
}

std::string deep_segment(int total, int limited, int programs, int files, int other, const std::vector<std::string>& items) {
    std::string list;
    for (const auto& i : items) list += (list.empty() ? "" : ",") + i;
    return "{" + audio_keys() + R"(, "total": )" + std::to_string(total) + R"(, "skipped": 0, "time_limited_from": )" +
           std::to_string(limited) + R"(, "programs": )" + std::to_string(programs) + R"(, "files": )" +
           std::to_string(files) + R"(, "other_class": )" + std::to_string(other) + R"(, "items": [)" + list + "]}";
}

std::string clean(int i, const std::string& kind = "file") { return item(i, kind, true, 0, -1200, -20000, -20000); }

TEST(DeepJudges, PresetSweepSheetsAndResult) {
    Thresholds th;
    const Json all_clean = parse_json(deep_segment(2, 0, 1, 1, 0, {clean(1, "program"), clean(2)}));
    TestJudgement j = judge_registered(test_id::kDeepPresetsSweep, all_clean, th);
    EXPECT_EQ(j.verdict, Verdict::pass);
    EXPECT_EQ(j.message,
              "プログラム 1 個と、バンドルの中のプリセット 1 個のうち、2 個を 1 つずつ読み込んで、無音・ピンクノイズ・正弦波を通した。どれも、落ちず、NaN・過大な音・直流・無音のときの音の問題はなかった");
    ASSERT_EQ(j.sheet_verdicts.size(), 5u);
    EXPECT_EQ(j.sheet_verdicts[4].sheet_id, "STATE-09");

    // NaN and noise on silence: SAFE-01's fail decides; SAFE-08 warns.
    j = judge_registered(test_id::kDeepPresetsSweep, parse_json(deep_segment(2, 0, 0, 2, 0, {item(1, "file", true, 5, -1200, -20000, -20000),
                                                                     item(2, "file", true, 0, -1200, -20000, -5000)})),
                                 th);
    EXPECT_EQ(j.code, "preset_non_finite");
    EXPECT_NE(j.message.find("。出力に NaN・inf を出したものがある: プリセット「P1」で 5 サンプル"), std::string::npos) << j.message;
    EXPECT_EQ(j.sheet_verdicts[3].verdict, Verdict::warn);

    // DC at -30 dBFS fails, warns for a distortion; -50 dBFS warns with the warning line at -60.
    const Json dc = parse_json(deep_segment(1, 0, 0, 1, 0, {item(1, "file", true, 0, -1200, -3000, -20000)}));
    EXPECT_EQ(judge_registered(test_id::kDeepPresetsSweep, dc, th).verdict, Verdict::fail);
    th.distortion_kind = 1;
    EXPECT_EQ(judge_registered(test_id::kDeepPresetsSweep, dc, th).verdict, Verdict::warn);
    th = Thresholds{};
    th.dc_warn_cdb = -6000;
    const Json dc50 = parse_json(deep_segment(1, 0, 0, 1, 0, {item(1, "file", true, 0, -1200, -5000, -20000)}));
    EXPECT_NE(judge_registered(test_id::kDeepPresetsSweep, dc50, th).sheet_verdicts[2].message.find("警告の目安 -60.0 dBFS"), std::string::npos);
    EXPECT_EQ(judge_registered(test_id::kDeepPresetsSweep, dc50, th).verdict, Verdict::warn);
    th = Thresholds{};
    // A level equal to its threshold is not flagged.
    const Json at = parse_json(deep_segment(1, 0, 0, 1, 0, {item(1, "file", true, 0, 2000, -4000, -9000)}));
    EXPECT_EQ(judge_registered(test_id::kDeepPresetsSweep, at, th).verdict, Verdict::pass);
    // Four overloads: three shown and the rest counted.
    const Json loud = parse_json(deep_segment(4, 0, 0, 4, 0, {item(1, "file", true, 0, 2001, -20000, -20000),
                                                         item(2, "file", true, 0, 2001, -20000, -20000),
                                                         item(3, "file", true, 0, 2001, -20000, -20000),
                                                         item(4, "file", true, 0, 2001, -20000, -20000)}));
    EXPECT_NE(judge_registered(test_id::kDeepPresetsSweep, loud, th).message.find("、ほか 1 件"), std::string::npos);
    // Not activated: STATE-09 fails.
    EXPECT_EQ(judge_registered(test_id::kDeepPresetsSweep, parse_json(deep_segment(1, 0, 0, 1, 0, {item(1, "file", false, 0, -20000, -20000, -20000)})), th)
                  .code,
              "preset_unusable");
}

TEST(DeepJudges, PresetSweepCountsAndMergedSegments) {
    const Thresholds th;
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const auto merged = [](int total, const std::vector<std::string>& segments, const std::string& stopped,
                           const std::string& abandoned) {
        std::string list;
        for (const auto& s : segments) list += (list.empty() ? "" : ",") + s;
        return parse_json(R"({"total": )" + std::to_string(total) + R"(, "segments": [)" + list + R"(], "stopped": )" +
                          stopped + R"(, "abandoned_from": )" + abandoned + "}");
    };
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(clean(i));
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(clean(i));
    const std::vector<Case> cases{
        {"nothing", parse_json(deep_segment(0, 0, 0, 0, 0, {})),
         {Verdict::not_run, "no_presets",
          "プログラムの切り替えのパラメーターも、バンドルの中のプリセット（.vstpreset）もないので、確かめていない"}},
        {"only another class", parse_json(deep_segment(2, 0, 0, 0, 2, {})),
         {Verdict::not_run, "no_presets",
          "バンドルの中のプリセット（.vstpreset）が、どれもこのクラスのものではない（2 個）ので、確かめていない"}},
        {"stops and abandoned with one other class", merged(20, {deep_segment(20, 0, 0, 12, 1, twelve)}, R"([{"index": 13}, {"index": 14}])", "16"),
         {Verdict::pass, "ok", "~（ほかのクラスのプリセット 1 個は、数えるだけ）"}},
        {"accounting off", merged(20, {deep_segment(20, 0, 0, 12, 0, twelve)}, R"([{"index": 13}, {"index": 14}])", "16"),
         {Verdict::not_run, "runner_error", kRunnerError + "試したプリセットの数が合わない"}},
        {"time limited", parse_json(deep_segment(20, 11, 0, 10, 0, ten)),
         {Verdict::warn, "time_limited", "~。ただし、時間がかかるので、11 番から先（10 個）は、試していない"}},
        {"total changes", merged(3, {deep_segment(4, 0, 0, 0, 0, {})}, "[]", "null"),
         {Verdict::not_run, "runner_error", kRunnerError + "プリセットの数が、途中で変わった"}},
        {"item repeated", merged(6, {deep_segment(6, 0, 0, 1, 0, {clean(5)}), deep_segment(6, 0, 0, 1, 0, {clean(5)})}, "[]", "1"),
         {Verdict::not_run, "runner_error", kRunnerError + "プリセットの番号・種類が、決まりに合わない"}},
        {"abandoned missing", parse_json(R"({"total": 1, "segments": [], "stopped": []})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「abandoned_from」がない"}},
    };
    for (const Case& c : cases) {
        const TestJudgement j = judge_registered(test_id::kDeepPresetsSweep, c.m, th);
        EXPECT_EQ(j.verdict, c.e.verdict) << c.label << ": " << j.message;
        EXPECT_EQ(j.code, c.e.code) << c.label << ": " << j.message;
        if (c.e.message[0] == '~')
            EXPECT_NE(j.message.find(c.e.message.substr(1)), std::string::npos) << c.label << ": " << j.message;
        else
            EXPECT_EQ(j.message, c.e.message) << c.label;
    }
}

Json lifecycle(const std::string& patch) {
    return with(parse_json("{" + audio_keys() + R"(, "cycles": 50, "completed": 50, "double_supported": true,
        "actions": {"reconfigure": 20, "reactivate": 15, "restart": 15}, "refused": [], "unusable_after_refusal": false,
        "non_finite_cycles": []})"),
                patch);
}

TEST(DeepJudges, LifecycleCases) {
    std::string refused;
    for (int i = 0; i < 10; ++i)
        refused += std::string(i ? "," : "") + R"({"cycle": 1, "rate": 96000, "block": 256, "double": false, "step": "x"})";
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"clean", lifecycle("{}"),
         {Verdict::pass, "ok",
          "再設定を 50 回くり返した（準備のし直し 20 回・無効化 → 有効化 15 回・処理の停止 → 開始 15 回。64 ビットは対応）。落ちず、固まらず、NaN・inf も出なかった"}},
        {"refusals listed", lifecycle(R"({"refused": [)" + refused + "]}"),
         {Verdict::pass, "ok", "~。断られた設定（数えるだけ）: 96000 Hz・256・32 ビット、96000 Hz・256・32 ビット、96000 Hz・256・32 ビット、ほか 7 件。"}},
        {"NaN after a switch",
         lifecycle(R"({"non_finite_cycles": [{"cycle": 3, "action": "reconfigure", "rate": 96000, "block": 256, "double": false, "samples": 512}],
                       "unusable_after_refusal": true})"),
         {Verdict::fail, "non_finite_after_reconfigure", "~。出力に NaN・inf が出た: 3 回め（準備のし直しのあと、96000 Hz）に 512 サンプル"}},
        {"unusable", lifecycle(R"({"unusable_after_refusal": true, "completed": 10})"),
         {Verdict::fail, "unusable_after_refusal", "~。準備のし直しを断ったあと、前の設定に戻しても、準備できなくなった"}},
        {"reactivation refused in cycle 31", lifecycle(R"({"completed": 30})"),
         {Verdict::fail, "reconfigure_failed", "~。無効化 → 有効化を断られて、31 回めで続けられなくなった"}},
        {"actions above cycles", lifecycle(R"({"actions": {"reconfigure": 20, "reactivate": 20, "restart": 15}})"),
         {Verdict::not_run, "runner_error", kRunnerError + "くり返しの回数が合わない"}},
        {"no cycles", lifecycle(R"({"cycles": 0, "completed": 0})"),
         {Verdict::not_run, "runner_error", kRunnerError + "くり返しの回数が合わない"}},
    };
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kDeepLifecycleReconfigure, c.m), c.e, c.label);
    TestJudgement out;
    EXPECT_FALSE(core::testing::judge_registered("deep.lifecycle.reconfigure.x", Json::object(), Thresholds{}, out));
    EXPECT_TRUE(core::testing::judge_registered("deep.lifecycle.reconfigure", Json::object(), Thresholds{}, out));
}

}  // namespace
}  // namespace quarnel::core::deep_judges_test
