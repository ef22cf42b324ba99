// The snapshot and cross-build judges on tables of measurement objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/judge/state_judges.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::compat_judges_test {
namespace {

using namespace quarnel::core::testing;

std::string step(const std::string& kind, long result = 0, bool activated = true, long non_finite = 0) {
    return R"({"component_result": )" + std::to_string(result) + R"(, "synced": true, "sync_result": 0,
        "controller_loaded": false, "controller_result": 0, "kind": ")" + kind + R"(", "activated": )" +
           (activated ? "true" : "false") + R"(, "non_finite": )" + std::to_string(non_finite) + R"(, "peak_cdb": -1200})";
}

std::string compat_entry(const std::string& title, long saved, long after, long def) {
    return R"({"id": 4, "title": ")" + title + R"(", "saved_n9": )" + std::to_string(saved) + R"(, "after_n9": )" +
           std::to_string(after) + R"(, "default_n9": )" + std::to_string(def) +
           R"(, "saved_text": "s", "after_text": "a"})";
}

Json old_doc(const std::string& steps, const std::string& compared, long steps_changed = 0) {
    return parse_json("{" + audio_keys() + R"(, "class_found": true, "inputs_ok": true, "input_error": null,
        "steps": )" + steps + R"(, "compared_total": 7, "steps_changed": )" + std::to_string(steps_changed) +
                      R"(, "compared": )" + compared + "}");
}

TEST(CompatJudges, OldStateCases) {
    const Thresholds th;
    const std::string both = "[" + step("default") + "," + step("values") + "]";
    std::string six;
    for (int i = 0; i < 6; ++i) six += (i ? "," : "") + compat_entry("P" + std::to_string(i), 100, 900000000, 0);
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"clean", old_doc(both, "[" + compat_entry("Gain", 300000000, 300001000, 500000000) + "]"),
         {Verdict::pass, "ok",
          "前の版の既定の状態と、値を入れた状態を、どちらも読み込めて、処理できた。比べた 7 個のパラメーターが、記録したときの値に戻った"}},
        {"one past the tolerance", old_doc(both, "[" + compat_entry("Gain", 300000000, 300001001, 500000000) + "]", 2),
         {Verdict::warn, "old_state_values_differ",
          "前の版の値を入れた状態を読ませたら、1 個のパラメーターが、記録したときと違う（「Gain」（ID 4）: 記録したとき 0.300000（s）→ 読ませたあと 0.300001（a））。版をまたいで値の範囲を変えたときは、正しいことがある。段数の変わったパラメーター 2 個は、比べていない（STATE-06 を見る）"}},
        {"kept defaults", old_doc(both, "[" + compat_entry("Gain", 300000000, 500000000, 500000000) + "]"),
         {Verdict::fail, "old_state_ignored",
          "前の版の値を入れた状態を読ませたのに、「成功」と答えて、比べた 1 個のパラメーターが、どれも、いまの版の既定値のまま（中身を捨てている）"}},
        {"all at default but none was changed", old_doc(both, "[" + compat_entry("Gain", 500000000, 500000000, 500000000) + "]"),
         {Verdict::pass, "ok", "~比べた 7 個"}},
        {"empty list never ignored", old_doc(both, "[]"), {Verdict::pass, "ok", "~比べた 7 個"}},
        {"NaN saved against NaN after", old_doc(both, "[" + compat_entry("N", -1, -1, 0) + "]"), {Verdict::pass, "ok", ""}},
        {"six differing", old_doc(both, "[" + six + "]"),
         {Verdict::warn, "old_state_values_differ", "~「P4」（ID 4）: 記録したとき 0.000000（s）→ 読ませたあと 0.900000（a）、ほか 1 件）"}},
        {"refusal outranks unusable", old_doc("[" + step("default", 0, false) + "," + step("values", 1) + "]", "[]"),
         {Verdict::fail, "old_state_rejected",
          "前の版が保存した値を入れた状態を、読み込めなかった（「失敗」と答えた。戻り値 0x00000001）。前の版で保存したプロジェクトが開けない"}},
        {"unusable first before NaN second",
         old_doc("[" + step("default", 0, false) + "," + step("values", 0, true, 9) + "]", "[]"),
         {Verdict::fail, "unusable_after_old_state", "前の版の既定の状態を読ませたあと、音声処理の準備ができなかった"}},
        {"NaN first before unusable second",
         old_doc("[" + step("default", 0, true, 9) + "," + step("values", 0, false) + "]", "[]"),
         {Verdict::fail, "non_finite", "前の版の既定の状態を読ませたあとの処理で、NaN・inf が 9 サンプル出た"}},
        {"broken entry after a refusal is not read",
         old_doc("[" + step("default", 1) + "," + step("values") + "]", R"([{"id": "x"}])"),
         {Verdict::fail, "old_state_rejected", "~既定の状態"}},
        {"broken entry", old_doc(both, R"([{"id": "x"}])"), {Verdict::not_run, "runner_error", "~id"}},
        {"one step", old_doc("[" + step("default") + "]", "[]"),
         {Verdict::not_run, "runner_error", kRunnerError + "「steps」が 2 つない"}},
        {"three steps", old_doc("[" + step("default") + "," + step("values") + "," + step("values") + "]", "[]"),
         {Verdict::not_run, "runner_error", "~steps"}},
        {"unknown kind", old_doc("[" + step("default") + "," + step("other") + "]", "[]"),
         {Verdict::not_run, "runner_error", kRunnerError + "「steps」の kind が決まりに合わない"}},
        {"inputs unread", with(old_doc(both, "[]"), R"({"inputs_ok": false, "input_error": "入力（values_component）が渡されていない"})"),
         {Verdict::not_run, "inputs_missing", "記録した状態を、実行役が読めなかった: 入力（values_component）が渡されていない"}},
        {"inputs unread, no reason", with(old_doc(both, "[]"), R"({"inputs_ok": false, "input_error": null})"),
         {Verdict::not_run, "inputs_missing", "記録した状態を、実行役が読めなかった: 理由は届いていない"}},
    };
    for (const Case& c : cases) {
        const TestJudgement j = judge_registered(test_id::kCompatOldState, c.m, th);
        if (c.e.message.empty()) {
            EXPECT_EQ(j.code, c.e.code) << c.label << ": " << j.message;
        } else {
            expect_judgement(j, c.e, c.label);
        }
    }
}

TEST(CompatJudges, NewStateInOldCases) {
    const auto doc = [](const std::string& steps, bool found = true) {
        return parse_json("{" + audio_keys() + R"(, "class_found": )" + (found ? "true" : "false") +
                          R"(, "inputs_ok": true, "input_error": null, "steps": )" + steps + "}");
    };
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"clean", doc("[" + step("default") + "," + step("values") + "]"),
         {Verdict::pass, "ok", "新しい版の既定の状態と、値を入れた状態を、古い版に読ませても、落ちず、処理できた"}},
        {"two refusals are correct", doc("[" + step("default", 1) + "," + step("values", 1) + "]"),
         {Verdict::pass, "ok",
          "古い版は、新しい版の既定の状態、値を入れた状態を「読めない」と断った（断るのは、正しい動き）。落ちず、そのあとも処理できた"}},
        {"NaN of the second outranks a refusal of the first", doc("[" + step("default", 1) + "," + step("values", 0, true, 3) + "]"),
         {Verdict::fail, "non_finite", "新しい版の値を入れた状態を、古い版に読ませたあとの処理で、NaN・inf が 3 サンプル出た"}},
        {"unusable", doc("[" + step("default") + "," + step("values", 0, false) + "]"),
         {Verdict::warn, "unusable_after_new_state",
          "新しい版の値を入れた状態を読ませたあと、古い版の音声処理の準備ができなかった（落ちてはいない）"}},
        {"class missing", doc("[]", false),
         {Verdict::not_run, "class_not_in_older", "古い版（--older）に、このクラス ID のオーディオのクラスがない"}},
        {"no steps", doc("[]"), {Verdict::not_run, "runner_error", kRunnerError + "「steps」が 2 つない"}},
    };
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kCompatNewStateInOld, c.m), c.e, c.label);
}

TEST(CompatJudges, SnapshotCases) {
    const auto save = [](long bytes, bool truncated = false, int result = 0) {
        return R"({"component_result": )" + std::to_string(result) + R"(, "component_bytes": )" + std::to_string(bytes) +
               R"(, "component_truncated": )" + (truncated ? "true" : "false") +
               R"(, "controller_asked": true, "controller_result": 0, "controller_bytes": 4, "controller_truncated": false})";
    };
    const auto doc = [&](const std::string& values, bool written = true, bool truncated = false) {
        return parse_json("{" + audio_keys() + R"(, "default": )" + save(24) + R"(, "values": )" + values +
                          R"(, "parameters_total": 5000, "parameters_recorded": 4096, "parameters_set": 2,
                          "parameters_snapped": 0, "truncated": )" + (truncated ? "true" : "false") +
                          R"(, "written": )" + (written ? "true" : "false") + R"(, "files": []})");
    };
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"clean", doc(save(24)),
         {Verdict::pass, "ok", "既定の状態（28 バイト）と、値を入れた状態（28 バイト）、パラメーター 4096 個の値と表示を記録した"}},
        {"truncated list", doc(save(24), true, true), {Verdict::pass, "ok", "~（パラメーターが多いので、5000 個のうち、先頭だけ）"}},
        {"no parameter", with(doc(save(24)), R"({"parameters_total": 0, "parameters_recorded": 0, "parameters_set": 0})"),
         {Verdict::pass, "ok", "既定の状態（28 バイト）と、値を入れた状態（28 バイト）を記録した（パラメーターはないので、値と表示はない）"}},
        {"16 MiB exactly", doc(save(16777216)), {Verdict::pass, "ok", ""}},
        {"one byte more", doc(save(16777217)),
         {Verdict::not_run, "snapshot_too_large", "値を入れた状態が大きすぎて、記録しない（1 つ 16.0 MB まで）"}},
        {"truncated by the stream", doc(save(100, true)), {Verdict::not_run, "snapshot_too_large", ""}},
        {"not saved", doc(save(0, false, 1)),
         {Verdict::not_run, "state_not_saved", "値を入れた状態を保存できなかった（戻り値 0x00000001）"}},
        {"not written", doc(save(24), false), {Verdict::not_run, "snapshot_not_written", "状態の記録を、作業フォルダーに書けなかった"}},
        {"prepare failed", with(doc(save(24)), R"({"prepared": false, "failure": {"class": "", "step": "x", "result": 1, "message": ""}})"),
         {Verdict::not_run, "snapshot_failed", "~状態を記録できなかった: 音声処理の準備ができなかった: "}},
    };
    for (const Case& c : cases) {
        const TestJudgement j = judge_registered(test_id::kStateSnapshot, c.m);
        if (c.e.message.empty()) {
            EXPECT_EQ(j.verdict, c.e.verdict) << c.label << ": " << j.message;
            EXPECT_EQ(j.code, c.e.code) << c.label << ": " << j.message;
        } else {
            expect_judgement(j, c.e, c.label);
        }
    }
    TestJudgement out;
    EXPECT_TRUE(judge_registered("state.snapshot", Json::object(), Thresholds{}, out));
    EXPECT_FALSE(judge_registered("compat.parameters", Json::object(), Thresholds{}, out));
}

}  // namespace
}  // namespace quarnel::core::compat_judges_test
