// The automation judges on tables of measurement objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/judge/automation_judges.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::automation_judges_test {
namespace {

using namespace quarnel::core::testing;

struct AutomationCase {
    std::string label;
    Json m;
    Expect e;
};

void check(const std::vector<AutomationCase>& cases, std::string_view id) {
    for (const AutomationCase& c : cases) expect_judgement(judge_registered(id, c.m), c.e, c.label);
}

Json doc(const std::string& members) { return parse_json("{" + audio_keys() + ", " + members + "}"); }

TEST(AutomationJudges, ConcurrentChanges) {
    const std::string base = R"("parameters_total": 3, "parameters_moved": 3, "duration_ms": 12345, )";
    check({{"clean", doc(base + R"("concurrent_non_finite": 0, "after_non_finite": 0)"),
            {Verdict::pass, "ok",
             "音声処理スレッドがパラメーター 3 個の変化を渡しながら処理している間、メインスレッドから、コントローラーの値の設定・取得・文字列の変換を 12.3 秒呼び続けた。落ちず、固まらず、NaN・inf も出なかった"}},
           {"after only", doc(base + R"("concurrent_non_finite": 0, "after_non_finite": 3)"),
            {Verdict::fail, "non_finite", "~。出力に NaN・inf が出た（呼んでいる間に 0 サンプル、そのあとの処理で 3 サンプル）"}},
           {"frame count alone does not fail",
            with(doc(base + R"("concurrent_non_finite": 0, "after_non_finite": 0)"), R"({"non_finite_samples": 7})"),
            {Verdict::pass, "ok", "~。落ちず、固まらず、NaN・inf も出なかった"}},
           {"nothing to move", doc(R"("parameters_moved": 0, "duration_ms": 2000, "concurrent_non_finite": 0, "after_non_finite": 0)"),
            {Verdict::not_run, "no_parameters", "~動かせるパラメーター"}},
           {"duration past bound", doc(R"("parameters_moved": 1, "duration_ms": 600001, "concurrent_non_finite": 0, "after_non_finite": 0)"),
            {Verdict::not_run, "runner_error", "~duration_ms"}}},
          test_id::kAutoConcurrentChanges);
}

std::string group(int first, int count, int non_finite, int first_bad) {
    return R"({"first": )" + std::to_string(first) + R"(, "count": )" + std::to_string(count) + R"(, "non_finite": )" +
           std::to_string(non_finite) + R"(, "first_non_finite": )" + std::to_string(first_bad) + R"(, "peak_cdb": -1200})";
}

Json sweep(int total, int swept, const std::string& groups) {
    return doc(R"("parameters_total": )" + std::to_string(total) + R"(, "parameters_swept": )" + std::to_string(swept) +
               R"(, "group_size": 16, "groups": [)" + groups + "]");
}

TEST(AutomationJudges, FastSweep) {
    std::string five;
    for (int g = 0; g < 5; ++g) five += (g ? "," : "") + group(16 * g, 16, 1, 0);
    check({{"clean, grouped", sweep(40, 17, group(0, 16, 0, -1) + "," + group(16, 1, 0, -1)),
            {Verdict::pass, "ok",
             "パラメーター 17 個（全 40 個のうち、動かせるもの）を、16 個ずつ、1 サンプルごとに値を変えながら、1 秒ずつ処理した。落ちず、固まらず、NaN・inf も出なかった"}},
           {"one group", sweep(3, 3, group(0, 3, 0, -1)),
            {Verdict::pass, "ok", "パラメーター 3 個を、1 サンプルごとに値を変えながら、1 秒処理した。落ちず、固まらず、NaN・inf も出なかった"}},
           {"single parameter named alone", sweep(20, 20, group(0, 6, 0, -1) + "," + group(6, 1, 9, 120) + "," + group(7, 13, 2, -1)),
            {Verdict::fail, "non_finite", "~。出力に NaN・inf が出た: 7 個めを動かしたときに 9 サンプル（最初は 120 サンプルめ）、8〜20 個めを動かしたときに 2 サンプル"}},
           {"five failing groups", sweep(80, 80, five), {Verdict::fail, "non_finite", "~、ほか 2 件"}},
           {"gap", sweep(9, 9, group(0, 4, 0, -1) + "," + group(5, 4, 0, -1)),
            {Verdict::not_run, "runner_error", kRunnerError + "動かしたパラメーターの組が、順に並んでいない"}},
           {"empty group", sweep(9, 9, group(0, 0, 0, -1)),
            {Verdict::not_run, "runner_error", kRunnerError + "動かしたパラメーターの組が、順に並んでいない"}},
           {"count short", sweep(9, 9, group(0, 4, 0, -1)),
            {Verdict::not_run, "runner_error", kRunnerError + "動かしたパラメーターの数が合わない"}},
           {"nothing swept", sweep(2, 0, ""), {Verdict::not_run, "no_parameters", "~動かせるパラメーター"}}},
          test_id::kAutoFastSweep);
}

TEST(AutomationJudges, ShortNames) {
    const auto names = [](int clash_total, int clashing, const std::string& clashes) {
        return doc(R"("parameters_total": 6, "parameters_named": 6, "with_short_title": 4, "name_length": 8, "clash_total": )" +
                   std::to_string(clash_total) + R"(, "clashing_parameters": )" + std::to_string(clashing) +
                   R"(, "clashes": )" + clashes);
    };
    const std::string long_title(100, 'x');
    check({{"no clash", names(0, 0, R"([{"broken": true}])"),
            {Verdict::pass, "ok",
             "パラメーター 6 個の短い名前（短い名前のあるもの 4 個。ないものは、名前の先頭 8 文字）を並べた。同じになる組はない"}},
           {"clash with more than listed",
            names(1, 5, R"([{"short": "Level", "count": 5, "titles": ["Level A", "Lev\tel B"]}])"),
            {Verdict::warn, "short_names_clash",
             "パラメーター 6 個の短い名前（短い名前のあるもの 4 個。ないものは、名前の先頭 8 文字）を並べた。同じになる組が 1 組（パラメーター 5 個）ある: 「Level」になるものが 5 個（「Level A」「Lev?el B」 ほか）。名前を短く表示する DAW やコントローラーで、区別がつかない"}},
           {"long title cut", names(1, 2, R"([{"short": "x", "count": 2, "titles": [")" + long_title + R"(", "y"]}])"),
            {Verdict::warn, "short_names_clash", "~（「" + std::string(64, 'x') + "」「y」）"}},
           {"a clash of one", names(2, 3, "[]"), {Verdict::not_run, "runner_error", kRunnerError + "パラメーターの数が合わない"}},
           {"title not text", names(1, 2, R"([{"short": "x", "count": 2, "titles": [1, 2]}])"),
            {Verdict::not_run, "runner_error", kRunnerError + "「titles」の中身が文字列ではない"}}},
          test_id::kAutoShortNames);
    // Nothing to line up: the reason says which of the three it was.
    const auto few = [](int total, int named) {
        return doc(R"("parameters_total": )" + std::to_string(total) + R"(, "parameters_named": )" + std::to_string(named) +
                   R"(, "with_short_title": 0, "name_length": 8, "clash_total": 0, "clashing_parameters": 0, "clashes": [])");
    };
    check({{"no parameter", few(0, 0), {Verdict::not_run, "no_parameters", "パラメーターがないので、確かめていない"}},
           {"all hidden", few(2080, 0),
            {Verdict::not_run, "no_parameters",
             "パラメーター 2080 個が、どれも隠してある（hidden: DAW の一覧に出ない）ので、短い名前を並べて比べるものがなく、確かめていない"}},
           {"one, hidden", few(1, 0),
            {Verdict::not_run, "no_parameters",
             "パラメーターは 1 個で、それも隠してある（hidden: DAW の一覧に出ない）ので、短い名前を並べて比べるものがなく、確かめていない"}},
           {"one shown", few(1, 1),
            {Verdict::not_run, "no_parameters",
             "DAW の一覧に出るパラメーターが 1 個だけなので、短い名前が重なる相手がなく、確かめていない"}},
           {"one shown among hidden ones", few(5, 1),
            {Verdict::not_run, "no_parameters",
             "DAW の一覧に出るパラメーターが 1 個だけなので、短い名前が重なる相手がなく、確かめていない（ほかの 4 個は、隠してある）"}}},
          test_id::kAutoShortNames);
}

TEST(AutomationJudges, StepsAndUnits) {
    const auto steps = [](const std::string& members) {
        return doc(R"("parameters_total": 4, "stepped": 2, "steps_total": 6, "with_units": 1, "steps_truncated": 0, )" + members);
    };
    const std::string no_empty = R"("failed_total": 0, "empty_total": 0, "empty": [], )";
    check({{"clean", steps(no_empty + R"("duplicate_total": 0, "duplicates": [])"),
            {Verdict::pass, "ok",
             "段階のあるパラメーター 2 個の、段ごとの文字列（計 6 個）を取った。どの段にも文字列があり、同じパラメーターの中で重なっていない（単位のあるもの 1 個）"}},
           {"empty wins over duplicates",
            steps(R"("failed_total": 0, "empty_total": 1, "empty": [{"id": 5, "title": "Mode", "step": 2, "steps": 4}],
                     "duplicate_total": 1, "duplicates": [{"broken": 1}])"),
            {Verdict::fail, "empty_step_text",
             "段階のあるパラメーター 2 個の、段ごとの文字列（計 6 個）を取った。文字列が空の段があるパラメーターが 1 個ある: 「Mode」の 3 段め（全 4 段）。DAW の一覧に、名前のない項目が出る"}},
           {"duplicate",
            steps(no_empty + R"("duplicate_total": 1, "duplicates": [{"id": 5, "title": "Mode", "step_a": 0, "step_b": 2, "text": "A"}])"),
            {Verdict::warn, "duplicate_step_text", "~「Mode」の 1 段めと 3 段めが、どちらも「A」。一覧で、区別がつかない"}},
           {"duplicate of a shared title",
            steps(no_empty + R"("duplicate_total": 1, "duplicates": [{"id": 5, "title": "Mode", "title_shared": true, "step_a": 0, "step_b": 2, "text": "A"}])"),
            {Verdict::warn, "duplicate_step_text", "~「Mode」（ID 5）の 1 段めと 3 段めが"}},
           {"fewer texts than parameters",
            with(steps(no_empty + R"("duplicate_total": 0, "duplicates": [])"), R"({"steps_total": 1})"),
            {Verdict::not_run, "runner_error", kRunnerError + "パラメーターの数が合わない"}},
           {"nothing stepped", with(steps(no_empty + R"("duplicate_total": 0, "duplicates": [])"), R"({"stepped": 0})"),
            {Verdict::not_run, "no_stepped_parameters", "段階のあるパラメーターがないので、確かめていない"}}},
          test_id::kAutoStepsAndUnits);
}

Json roundtrip(const std::string& patch) {
    return with(doc(R"("parameters_total": 4, "parameters_tested": 4, "values_per_parameter": 9,
        "string_mismatch_total": 0, "string_mismatches": [],
        "string_mismatch_breakdown": {"stepped": 0, "not_automatable": 0, "same_value": 0, "small_change": 0, "large_change": 0},
        "plain_different_total": 0, "plain_max_difference_n9": 0, "plain_mismatches": [], "no_string": 0,
        "unsupported_typed": 0, "unsupported_other": 0, "partly_unparsed": 0)"),
                patch);
}

TEST(AutomationJudges, StringRoundtrip) {
    const Thresholds th;
    const std::string large = R"({"title": "Gain", "value_n9": 250000000, "first": "0.25", "second": "0.27", "kind": "large_change", "back_n9": 265000000})";
    const std::string stepped = R"({"title": "Mode", "value_n9": 0, "first": "A", "second": "B", "kind": "stepped"})";
    const std::string kindless = R"({"title": "Any", "value_n9": 0, "first": "x", "second": "y"})";
    const std::vector<AutomationCase> cases{
        {"clean", roundtrip("{}"),
         {Verdict::pass, "ok", "パラメーター 4 個で、値 9 通りずつ、値 ⇔ 文字列と、正規化した値 ⇔ 実際の値の変換が、往復で一致した"}},
        {"same value noted",
         roundtrip(R"({"string_mismatch_total": 1, "string_mismatch_breakdown": {"stepped": 0, "not_automatable": 0, "same_value": 1, "small_change": 0, "large_change": 0}})"),
         {Verdict::pass, "ok",
          "パラメーター 4 個で、値 9 通りずつ、値 ⇔ 文字列は値として、正規化した値 ⇔ 実際の値は、往復で一致した。1 個は、文字列の書き方が変わるだけ（値の差は 1% 以内）なので、数えるだけ"}},
        {"plain at the tolerance goes on", roundtrip(R"({"plain_different_total": 1, "plain_max_difference_n9": 1000})"),
         {Verdict::pass, "ok", ""}},
        {"plain one past fails even with no listed entry",
         roundtrip(R"({"plain_different_total": 1, "plain_max_difference_n9": 1001,
             "plain_mismatches": [{"title": "G", "value_n9": 500000000, "back_n9": 500000500}]})"),
         {Verdict::fail, "plain_roundtrip_differs",
          "パラメーター 4 個で、値 9 通りずつ、正規化した値 → 実際の値 → 正規化した値と変換したら、もとに戻らないものがある（もとの値 → 戻ってきた値）: "}},
        {"plain NaN back",
         roundtrip(R"({"plain_different_total": 1, "plain_max_difference_n9": 1000000000,
             "plain_mismatches": [{"title": "G", "value_n9": 500000000, "back_n9": -1}]})"),
         {Verdict::fail, "plain_roundtrip_differs", "~「G」0.500000 → 数でない値"}},
        {"large change",
         roundtrip(R"({"string_mismatch_total": 2, "string_mismatches": [)" + stepped + "," + large + R"(],
             "string_mismatch_breakdown": {"stepped": 1, "not_automatable": 0, "same_value": 0, "small_change": 0, "large_change": 1}})"),
         {Verdict::fail, "string_roundtrip_differs",
          "~1 個ある: 「Gain」の 0.250000 は「0.25」→「0.27」（戻した値 0.265000）。段階のあるパラメーター 1 個も、文字列が変わる"}},
        {"no breakdown: all large, kindless taken",
         [&] {
             Json m = roundtrip(R"({"string_mismatch_total": 2, "string_mismatches": [)" + kindless + "]}");
             m.erase("string_mismatch_breakdown");
             return m;
         }(),
         {Verdict::fail, "string_roundtrip_differs", "~の変換をしたら"}},
        {"stepped only",
         roundtrip(R"({"string_mismatch_total": 2, "string_mismatches": [)" + stepped + "," + kindless + R"(],
             "string_mismatch_breakdown": {"stepped": 2, "not_automatable": 0, "same_value": 0, "small_change": 0, "large_change": 0}})"),
         {Verdict::warn, "stepped_string_roundtrip_differs", "~「Mode」の 0.000000 は「A」→「B」、「Any」の 0.000000 は「x」→「y」"}},
        {"breakdown does not add up",
         roundtrip(R"({"string_mismatch_total": 2, "string_mismatch_breakdown": {"stepped": 1, "not_automatable": 0, "same_value": 0, "small_change": 0, "large_change": 0}})"),
         {Verdict::not_run, "runner_error", kRunnerError + "文字列が違ったパラメーターの内訳の数が合わない"}},
        {"typed and no string", roundtrip(R"({"unsupported_typed": 1, "no_string": 2, "unsupported_other": 1})"),
         {Verdict::warn, "string_conversion_unsupported",
          "パラメーター 4 個で、値 9 通りずつ確かめた。変換できたものは、往復で一致した。ただし、連続の値のパラメーター 1 個で、文字列 → 値の変換ができない（DAW で、値を文字で打ち込めない）。2 個で、値 → 文字列の変換ができない。段階のあるもの・読み取り専用のもの 1 個は、文字列 → 値に対応していない（一覧から選ぶパラメーターなので、数えるだけ）"}},
        {"no string only", roundtrip(R"({"no_string": 1})"),
         {Verdict::warn, "string_conversion_unsupported", "~。ただし、1 個で、値 → 文字列の変換ができない"}},
        {"support counts above tested", roundtrip(R"({"no_string": 3, "partly_unparsed": 2})"),
         {Verdict::not_run, "runner_error", kRunnerError + "パラメーターの数が合わない"}},
        {"nothing tested", roundtrip(R"({"parameters_tested": 0})"),
         {Verdict::not_run, "no_parameters", "パラメーターがないので、確かめていない"}},
        // A title another parameter has too names no one parameter: the id is added.
        {"shared title named with its id",
         roundtrip(R"({"string_mismatch_total": 1, "string_mismatches": [{"id": 2, "title": "Latency", "title_shared": true,
             "value_n9": 250000000, "first": "0.25", "second": "0.37", "kind": "large_change"}],
             "string_mismatch_breakdown": {"stepped": 0, "not_automatable": 0, "same_value": 0, "small_change": 0, "large_change": 1}})"),
         {Verdict::fail, "string_roundtrip_differs", "~1 個ある: 「Latency」（ID 2）の 0.250000 は「0.25」→「0.37」"}},
        {"unique title named alone",
         roundtrip(R"({"string_mismatch_total": 1, "string_mismatches": [{"id": 2, "title": "Latency", "title_shared": false,
             "value_n9": 250000000, "first": "0.25", "second": "0.37", "kind": "large_change"}],
             "string_mismatch_breakdown": {"stepped": 0, "not_automatable": 0, "same_value": 0, "small_change": 0, "large_change": 1}})"),
         {Verdict::fail, "string_roundtrip_differs", "~1 個ある: 「Latency」の 0.250000 は"}},
        {"plain mismatch with a shared title",
         roundtrip(R"({"plain_different_total": 1, "plain_max_difference_n9": 1000000000,
             "plain_mismatches": [{"id": 9, "title": "G", "title_shared": true, "value_n9": 500000000, "back_n9": -1}]})"),
         {Verdict::fail, "plain_roundtrip_differs", "~「G」（ID 9）0.500000 → 数でない値"}},
        {"shared title without an id",
         roundtrip(R"({"string_mismatch_total": 1, "string_mismatches": [{"title": "Latency", "title_shared": true,
             "value_n9": 0, "first": "0", "second": "1", "kind": "large_change"}],
             "string_mismatch_breakdown": {"stepped": 0, "not_automatable": 0, "same_value": 0, "small_change": 0, "large_change": 1}})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「id」がない、または整数ではない"}},
    };
    for (const AutomationCase& c : cases) {
        const TestJudgement j = judge_registered(test_id::kAutoStringRoundtrip, c.m, th);
        if (c.e.message.empty() || c.e.message == "~の変換をしたら") {
            EXPECT_EQ(j.verdict, c.e.verdict) << c.label << ": " << j.message;
            EXPECT_EQ(j.code, c.e.code) << c.label << ": " << j.message;
        } else {
            expect_judgement(j, c.e, c.label);
        }
    }
    TestJudgement out;
    EXPECT_FALSE(core::testing::judge_registered("auto.other", Json::object(), th, out));
    EXPECT_TRUE(core::testing::judge_registered("auto.short-names", Json::object(), th, out));
    EXPECT_EQ(out.code, "runner_error");
}

}  // namespace
}  // namespace quarnel::core::automation_judges_test
