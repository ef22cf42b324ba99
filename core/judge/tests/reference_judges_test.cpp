// The reference judges: every well-formed result is a reference verdict
// ending in its suffix; malformed ones are runner errors.
#include <gtest/gtest.h>

#include "core/judge/tests/judge_fixture.h"
#include "core/judge/reference_judges.h"
#include "core/judge/tests/judge_documents.h"

namespace quarnel::core::reference_judges_test {
namespace {

using testing::audio_run_members;
using testing::Changes;
using testing::doc;
using testing::judge_registered;
using testing::verdict_code;
using testing::with;

constexpr const char* kReference = "（参考。合否に入れない）";
constexpr const char* kOutOfSpec = "（参考。仕様の外の呼び方なので、記録だけで、問題とはしない）";

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Json stage(const char* name, const char* own = "C", std::uint32_t thread_locale = 0x0411, bool loaded = false,
           const char* shared = "", bool ok = true) {
    Json o = Json::object();
    o["stage"] = name;
    o["ok"] = ok;
    o["own_crt"] = own;
    o["shared_crt_loaded"] = loaded;
    o["shared_crt"] = shared;
    o["shared_per_thread"] = 0;
    o["thread_locale"] = thread_locale;
    o["thread_ui_language"] = 1041;
    return o;
}

Json locale_document(std::vector<Json> stages) {
    Json d = doc("{" + audio_run_members() + R"(,"readable":true})");
    d["stages"] = Json(std::move(stages));
    return d;
}

TEST(RefLocale, ChangesBetweenKeptStages) {
    TestJudgement j = judge_registered(test_id::kRefLocale, locale_document({stage("before-load"), stage("test-start"), stage("created")}));
    EXPECT_EQ(verdict_code(j), "reference ok");
    EXPECT_EQ(j.message, std::string("DLL の読み込みの前、DLL の読み込み、作成・初期化の前後で、ロケール（C ランタイム・OS の"
                                     "スレッド）は変わらなかった") + kReference);
    j = judge_registered(test_id::kRefLocale, locale_document({stage("before-load"), stage("test-start", "German_Germany.1252", 0x0407)}));
    EXPECT_EQ(verdict_code(j), "reference locale_changed");
    EXPECT_EQ(j.message, std::string("DLL の読み込みで、実行役の C ランタイムのロケールが「C」から「German_Germany.1252」に変わった、"
                                     "DLL の読み込みで、OS のスレッドのロケールが 0x0411 から 0x0407 に変わった。ホストの数字の"
                                     "書き方（小数点など）が変わりうる") + kReference);
    // A stage that was not taken is neither compared nor named.
    j = judge_registered(test_id::kRefLocale, locale_document({stage("before-load"), stage("test-start", "X", 1, false, "", false),
                                          stage("created")}));
    EXPECT_EQ(verdict_code(j), "reference ok");
    EXPECT_EQ(j.message.find("DLL の読み込み、"), std::string::npos);
    // The shared runtime loaded by the plug-in with "C" is no change; another locale is.
    EXPECT_EQ(judge_registered(test_id::kRefLocale, locale_document({stage("before-load"), stage("created", "C", 0x0411, true, "C")})).code, "ok");
    EXPECT_EQ(judge_registered(test_id::kRefLocale, locale_document({stage("before-load"), stage("created", "C", 0x0411, true, "de-DE")})).code,
              "locale_changed");
    // Five changes: four texts and the rest counted.
    j = judge_registered(test_id::kRefLocale, locale_document({stage("before-load"), stage("test-start", "a", 1), stage("created", "b", 2),
                                          stage("prepared", "c", 2)}));
    EXPECT_NE(j.message.find("、ほか 1 件"), std::string::npos) << j.message;

    EXPECT_EQ(judge_registered(test_id::kRefLocale, locale_document({stage("before-load")})).message,
              "実行役から届いた計測値が決まりに合わないので、判定できない: 比べられる段階が 2 つない");
    j = judge_registered(test_id::kRefLocale, with(locale_document({}), {{"/readable", "false"}}));
    EXPECT_EQ(verdict_code(j), "not_run runner_error");
    EXPECT_EQ(j.message, "Quarnel の側の誤り: 実行役が、ロケールを読む口を用意していない");
    j = judge_registered(test_id::kRefLocale, with(locale_document({}), {{"/prepared", "false"},
                                                   {"/failure", R"({"class":"","step":"IComponent::initialize","result":1,"message":""})"}}));
    EXPECT_EQ(verdict_code(j), "reference prepare_failed");
    EXPECT_TRUE(ends_with(j.message, std::string("。確かめていない") + kReference)) << j.message;
    EXPECT_EQ(verdict_code(judge_registered(test_id::kRefLocale, with(locale_document({}), {{"/prepared", "false"}}))), "not_run runner_error");
}

TEST(RefOutOfRange, NonFiniteOutranksControllerValues) {
    const Json base = doc("{" + audio_run_members() +
                          R"(,"parameters_total":3,"parameters_tested":1,"values":[],"cases":5,"non_finite_cases":0,)"
                          R"("non_finite_examples":[],"controller_out_of_range":0,"controller_examples":[]})");
    TestJudgement j = judge_registered(test_id::kRefOutOfRangeValues, base);
    EXPECT_EQ(j.message, std::string("1 個のパラメーターに、範囲の外の値（-0.5・1.5・NaN・±無限大）を入れた（5 通り）。落ちず、"
                                     "NaN・inf を出さず、コントローラーの値も 0〜1 に収まった") + kOutOfSpec);
    Json m = with(base, {{"/non_finite_cases", "10"}, {"/controller_out_of_range", "2"}, {"/process_failures", "3"}});
    for (int i = 0; i < 8; ++i) m["non_finite_examples"].push_back(doc(R"({"id":0,"title":"Gain","value":"plus-inf"})"));
    j = judge_registered(test_id::kRefOutOfRangeValues, m);
    EXPECT_EQ(verdict_code(j), "reference non_finite");
    EXPECT_NE(j.message.find("（「Gain」に +無限大、「Gain」に +無限大、「Gain」に +無限大、「Gain」に +無限大、ほか 6 件）"),
              std::string::npos);
    EXPECT_NE(j.message.find("。コントローラーの値も、2 通りで 0〜1 の外のままだった。process が失敗を返したのは 3 回"),
              std::string::npos);
    m = with(base, {{"/controller_out_of_range", "1"}});
    m["controller_examples"].push_back(doc(R"({"id":0,"title":"Gain","value":"above-one","got":"1.5"})"));
    j = judge_registered(test_id::kRefOutOfRangeValues, m);
    EXPECT_EQ(verdict_code(j), "reference value_out_of_range");
    EXPECT_NE(j.message.find("（「Gain」に 1.5 → 1.5）"), std::string::npos);
    EXPECT_EQ(verdict_code(judge_registered(test_id::kRefOutOfRangeValues, with(base, {{"/parameters_tested", "0"}}))), "reference no_parameters");
    m = base;
    m["controller_examples"].push_back(doc(R"({"id":0,"title":"Gain","value":"nan"})"));
    EXPECT_EQ(verdict_code(judge_registered(test_id::kRefOutOfRangeValues, m)), "not_run runner_error");
}

TEST(RefOversizedBlock, OutcomesAndNonFinite) {
    Json base = doc("{" + audio_run_members() + R"(,"prepared_max":512})");
    base["cases"] = doc(R"([{"samples":1024,"process_failures":1,"unwritten":2048,"non_finite":0,"after_non_finite":0},)"
                        R"({"samples":4096,"process_failures":0,"unwritten":0,"non_finite":0,"after_non_finite":0}])");
    TestJudgement j = judge_registered(test_id::kRefOversizedBlock, base);
    EXPECT_EQ(j.message, std::string("最大 512 サンプルで準備して、それより大きいブロックを渡した（1024 サンプル: 断った（失敗を"
                                     "返した）、4096 サンプル: 処理した）。落ちず、NaN・inf も出なかった（断るのは正しい動き）") +
                             kOutOfSpec);
    j = judge_registered(test_id::kRefOversizedBlock, with(base, {{"/cases/1/after_non_finite", "9"}}));
    EXPECT_EQ(verdict_code(j), "reference non_finite");
    EXPECT_NE(j.message.find("4096 サンプル（次のふつうのブロックで NaN・inf が 9 サンプル）"), std::string::npos);
    EXPECT_EQ(judge_registered(test_id::kRefOversizedBlock, with(base, {{"/cases", "[]"}})).message,
              "実行役から届いた計測値が決まりに合わないので、判定できない: 「cases」が空");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kRefOversizedBlock, with(base, {{"/thread_violations", "1"}}))), "not_run runner_error");
}

TEST(RefEditorAutomation, OpenFailuresAndResponse) {
    const Json base = doc("{" + audio_run_members() +
                          R"(,"parameters_moved":4,"duration_ms":5500,"concurrent_non_finite":0,"open_failure":null})");
    const Json timings = doc(R"({"response_max_us":500000,"response_checks":40})");
    const Thresholds th;
    TestJudgement j = judge_registered(test_id::kRefEditorAutomation, base, timings, th);
    EXPECT_EQ(j.message, std::string("エディターを開いたまま、5 秒、処理しながら 4 個のパラメーターを動かした（処理部とコントローラー"
                                     "の両方に渡した）。落ちず、固まらず、NaN・inf も出なかった（メインスレッドの応答は、いちばん"
                                     "長くて 500 ミリ秒。40 回測った）") + kReference);
    EXPECT_EQ(judge_registered(test_id::kRefEditorAutomation, base, with(timings, {{"/response_max_us", "500001"}}), th).code, "ui_stalled");
    EXPECT_EQ(judge_registered(test_id::kRefEditorAutomation, with(base, {{"/process_failures", "2"}}), timings, th).code, "process_failed");
    EXPECT_EQ(judge_registered(test_id::kRefEditorAutomation, with(base, {{"/concurrent_non_finite", "2"}, {"/process_failures", "2"}}), timings, th)
                  .code,
              "non_finite");
    EXPECT_EQ(judge_registered(test_id::kRefEditorAutomation, with(base, {{"/open_failure", R"({"step":"createView","created":false})"}}), timings, th)
                  .code,
              "no_editor");
    EXPECT_EQ(judge_registered(test_id::kRefEditorAutomation, with(base, {{"/open_failure", R"({"step":"attached","created":true})"}}), timings, th)
                  .code,
              "open_failed");
    // The runner's own frame that could not be made: no editor was tried.
    const TestJudgement frame = judge_registered(test_id::kRefEditorAutomation, 
        with(base, {{"/open_failure", R"({"step":"エディターの枠","result":0,"created":false,"message":"作れない理由"})"},
                    {"/class", R"("Gain")"}}),
        timings, th);
    EXPECT_EQ(verdict_code(frame), "not_run frame_window_failed");
    EXPECT_TRUE(frame.message.starts_with("「Gain」: Quarnel が、エディターを入れる自分の枠のウィンドウを作れなかった（作れない理由）"))
        << frame.message;
    // An editor that lived in this process before: the facts decide.
    EXPECT_EQ(verdict_code(judge_registered(test_id::kRefEditorAutomation, 
                  with(base, {{"/open_failure", R"({"step":"エディターの枠","result":0,"created":false,"message":"x","frame":{"frames_before":2}})"}}),
                  timings, th)),
              "not_run frame_window_undecided");
    EXPECT_EQ(judge_registered(test_id::kRefEditorAutomation, with(base, {{"/open_failure", "<delete>"}}), timings, th).message,
              "実行役から届いた計測値が決まりに合わないので、判定できない: 「open_failure」がない");
}

// An editor with no parameter to move gives no reference of moving them;
// what did happen while it stayed open is still recorded.
TEST(RefEditorAutomation, NothingMovedIsNotExercised) {
    const Json none = doc("{" + audio_run_members() +
                          R"(,"parameters_moved":0,"duration_ms":2000,"concurrent_non_finite":0,"open_failure":null})");
    const Json timings = doc(R"({"response_max_us":12000,"response_checks":8})");
    const Thresholds th;
    const TestJudgement j = judge_registered(test_id::kRefEditorAutomation, none, timings, th);
    EXPECT_EQ(verdict_code(j), "not_run not_exercised");
    EXPECT_EQ(j.message, "動かせるパラメーターがないので、エディターを開いたままパラメーターを動かしたときのことは、確かめていない"
                         "（エディターを開いたまま 2 秒処理して、落ちず、固まらず、NaN・inf も出なかった。メインスレッドの応答は、"
                         "いちばん長くて 12 ミリ秒）");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kRefEditorAutomation, with(none, {{"/concurrent_non_finite", "3"}}), timings, th)),
              "reference non_finite");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kRefEditorAutomation, none, with(timings, {{"/response_max_us", "600000"}}), th)),
              "reference ui_stalled");
}

TEST(ReferenceGroup, RegistrationsTakeTheirIdsExactly) {
    TestJudgement out;
    out.code = "untouched";
    EXPECT_FALSE(core::testing::judge_registered("ref.locales", Json::object(), Json::object(), Thresholds{}, {}, out));
    EXPECT_EQ(out.code, "untouched");
    EXPECT_TRUE(core::testing::judge_registered("ref.oversized-block", Json::object(), Json::object(), Thresholds{}, {}, out));
    EXPECT_EQ(verdict_code(out), "not_run runner_error");
}

}  // namespace
}  // namespace quarnel::core::reference_judges_test
