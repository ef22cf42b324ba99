// The dispatcher's routes and not-run answers, and judging per sample rate.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/catalogue/catalogue.h"
#include "core/judge/dispatcher.h"
#include "core/json/json.h"

namespace quarnel::core {
namespace {

using json::Json;

RunnerTestResult result(const std::string& test, const std::string& measurements, const std::string& status = "done",
                        const std::string& message = "", const std::string& timings = "{}") {
    RunnerTestResult r;
    r.test = test;
    r.status = status;
    r.message = message;
    r.measurements.set_text(measurements);
    r.timings.set_text(timings);
    return r;
}

TestJudgement judge(const RunnerTestResult& r) { return judge_test_result_without_checkpoints(r, Thresholds{}); }

const std::string kDispatcherRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

// A clean safe.silence-in object at one rate, with overrides.
Json silence_in(std::int64_t rate, const char* extra = "{}") {
    Json m = *json::parse(R"({"sample_rate": 48000, "block": 512, "seed": 1, "window_samples": 48000,
        "peak_cdb": -20000, "rms_cdb": -20000, "window_non_finite": 0, "prepared": true, "failure": null,
        "blocks": 188, "samples": 96000, "process_failures": 0, "first_failure": null, "unwritten_samples": 0,
        "input_modified_samples": 0, "non_finite_samples": 0, "thread_violations": 0, "evidence_case": "silence"})");
    m["sample_rate"] = rate;
    const Json overrides = *json::parse(extra);
    for (auto& [k, v] : overrides.items()) m[k] = v;
    return m;
}

Json refused(std::int64_t rate, const char* step = "IAudioProcessor::setupProcessing") {
    Json f = Json::object();
    f["step"] = step;
    f["result"] = 1;
    f["class"] = "";
    f["message"] = "";
    Json m = silence_in(rate);
    m["prepared"] = false;
    m["failure"] = f;
    return m;
}

std::string rates_form(const std::vector<Json>& per_rate) {
    Json rates = Json::array();
    for (const Json& m : per_rate) rates.push_back(Json{{"sample_rate", m["sample_rate"]}, {"measurements", m}});
    Json top = Json::object();
    top["sample_rate"] = 48000;
    top["block"] = 512;
    top["seed"] = 1;
    top["rates"] = rates;
    return json::write_compact(top);
}

TEST(Dispatcher, StatusAndForm) {
    struct Case {
        RunnerTestResult r;
        const char* code;
        std::string message;
    } cases[] = {
        {result("safe.dc-offset", "not json", "error"), "runner_error", "実行役がテストを動かせなかった: 理由は届いていない"},
        {result("safe.dc-offset", "{}", "error", "落ちた\n"), "runner_error", "実行役がテストを動かせなかった: 落ちた?"},
        {result("safe.dc-offset", "[]"), "runner_error", kDispatcherRunnerError + "計測値がオブジェクトではない"},
        {result("safe.dc-offset", "{}", "done", "", "3"), "runner_error", kDispatcherRunnerError + "計測値がオブジェクトではない"},
        // Empty texts count as {}: the judge's own readers decide.
        {result("safe.dc-offset", "", "done", "", ""), "runner_error", kDispatcherRunnerError + "「prepared」がない、または真偽ではない"},
        {result("Load.speed", "{}"), "unknown_test", "判定のしかたが決まっていないテスト: Load.speed"},
        {result("load.speed.x", "{}"), "unknown_test", "判定のしかたが決まっていないテスト: load.speed.x"},
        {result("sys.network", "{}"), "unknown_test", "判定のしかたが決まっていないテスト: sys.network"},
        {result("a\tb", "{}"), "unknown_test", "判定のしかたが決まっていないテスト: a?b"},
        {result("deep.random-calls", "{}"), "runner_error", kDispatcherRunnerError + "「prepared」がない、または真偽ではない"},
    };
    for (const Case& c : cases) {
        const TestJudgement j = judge(c.r);
        EXPECT_EQ(j.verdict, Verdict::not_run) << c.r.test;
        EXPECT_EQ(j.code, c.code) << c.r.test;
        EXPECT_EQ(j.message, c.message) << c.r.test;
        EXPECT_TRUE(j.sheet_verdicts.empty());
    }
    const TestJudgement bad = judge(result("safe.dc-offset", "{\"a\":"));
    EXPECT_EQ(bad.code, "runner_error");
    EXPECT_TRUE(bad.message.starts_with(kDispatcherRunnerError + "読み取りに失敗: ")) << bad.message;

    // An id of 300 bytes is cut to 256 without splitting a character.
    std::string long_id = "a";
    while (long_id.size() < 300) long_id += "\xE3\x81\x82";
    const TestJudgement cut = judge(result(long_id, "{}"));
    const std::string head = "判定のしかたが決まっていないテスト: ";
    ASSERT_TRUE(cut.message.starts_with(head));
    EXPECT_EQ(cut.message.size() - head.size(), 256u);
}

TEST(Dispatcher, RoutesTheMultiRateForm) {
    // A "rates" member of the wrong type still goes to judging per rate.
    const TestJudgement not_array = judge(result("safe.dc-offset", R"({"rates": 5})"));
    EXPECT_EQ(not_array.message, kDispatcherRunnerError + "「rates」が配列ではない、または数が範囲の外");
    // Without "rates" the single-rate judge reads it.
    const TestJudgement single = judge(result("safe.silence-in", json::write_compact(silence_in(48000))));
    EXPECT_EQ(single.verdict, Verdict::pass);
    EXPECT_EQ(single.code, "ok");
    // A test outside the five keeps its "rates" member for its own judge,
    // whose opening reads the common members first.
    const TestJudgement other = judge(result("corr.sample-rates", R"({"rates": []})"));
    EXPECT_EQ(other.message, kDispatcherRunnerError + "「prepared」がない、または真偽ではない");
    // The same result judged twice gives the same judgement.
    EXPECT_EQ(judge(result("safe.silence-in", json::write_compact(silence_in(48000)))).message, single.message);
}

// The judges that read the per-rate form are those of the tests that play
// once per rate of the deep preset, as their catalogue rows declare.
TEST(Dispatcher, PerRateJudgesAreThoseOfTheTestsThatPlayTheDeepRates) {
    for (const TestDefinition& t : test_catalogue())
        EXPECT_EQ(is_multi_rate_test(t.id), t.rates == RatePlay::deep_rates) << t.id;
}

// A class with a side input: the judgement of one test leaves it unsaid
// (the run says it once per class), but bus counts that contradict each
// other never pass.
TEST(Dispatcher, SideInputsAreLeftToTheRunButTheirCountsAreRead) {
    const std::string note = "ほかの入力のバスにも、本線と同じ信号を入れた";
    const TestJudgement side = judge(result("safe.silence-in", json::write_compact(silence_in(48000, R"({"input_buses": 2, "output_buses": 1})"))));
    EXPECT_EQ(side.verdict, Verdict::pass);
    EXPECT_EQ(side.message.find(note), std::string::npos) << side.message;
    const TestJudgement too_many = judge(result(
        "safe.silence-in", json::write_compact(silence_in(48000, R"({"input_buses": 1, "output_buses": 1, "control_voltage_input_buses": 2})"))));
    EXPECT_EQ(too_many.code, "runner_error") << too_many.message;
}

TEST(PerSampleRate, FormErrors) {
    Json seventeen = Json::array();
    for (int i = 0; i < 17; ++i) seventeen.push_back(Json{{"sample_rate", 48000}, {"measurements", silence_in(48000)}});
    Json float_rate = Json::array({Json{{"sample_rate", 48000.0}, {"measurements", silence_in(48000)}}});
    Json nested = Json::array({Json{{"sample_rate", 48000}, {"measurements", Json{{"rates", 1}}}}});
    struct Case {
        Json rates;
        const char* problem;
    } cases[] = {
        {seventeen, "「rates」が配列ではない、または数が範囲の外"},
        {Json::array(), "「rates」が配列ではない、または数が範囲の外"},
        {Json::object(), "「rates」が配列ではない、または数が範囲の外"},
        {float_rate, "「rates」の 1 つの形が違う"},
        {Json::array({Json{{"sample_rate", "48000"}, {"measurements", silence_in(48000)}}}), "「rates」の 1 つの形が違う"},
        {Json::array({Json{{"measurements", silence_in(48000)}}}), "「rates」の 1 つの形が違う"},
        {nested, "「rates」の 1 つの形が違う"},
        {Json::array({Json{{"sample_rate", 7999}, {"measurements", silence_in(7999)}}}), "「rates」のサンプルレートが範囲の外"},
        {Json::array({Json{{"sample_rate", 768001}, {"measurements", silence_in(768001)}}}), "「rates」のサンプルレートが範囲の外"},
        {Json::array({Json{{"sample_rate", -48000}, {"measurements", silence_in(48000)}}}), "「rates」のサンプルレートが範囲の外"},
    };
    for (const Case& c : cases) {
        Json top = Json{{"rates", c.rates}};
        const TestJudgement j = judge(result("safe.silence-in", json::write_compact(top)));
        EXPECT_EQ(j.code, "runner_error") << c.rates.dump();
        EXPECT_EQ(j.message, kDispatcherRunnerError + c.problem) << c.rates.dump();
    }
    EXPECT_EQ(judge(result("safe.silence-in", rates_form({silence_in(8000), silence_in(768000)}))).verdict,
              Verdict::pass);
}

TEST(PerSampleRate, WorstRateDecides) {
    const std::vector<std::int64_t> six = {44100, 48000, 88200, 96000, 176400, 192000};
    const std::string head = "サンプルレート 44.1 kHz、48 kHz、88.2 kHz、96 kHz、176.4 kHz、192 kHz で動かした";
    std::vector<Json> all;
    for (auto r : six) all.push_back(silence_in(r));
    const TestJudgement pass = judge(result("safe.silence-in", rates_form(all)));
    const TestJudgement at48 = judge(result("safe.silence-in", json::write_compact(silence_in(48000))));
    EXPECT_EQ(pass.verdict, Verdict::pass);
    EXPECT_EQ(pass.message, head + "。どのレートでも問題なし。48 kHz では: " + at48.message);

    // Passing everywhere but without 48 kHz: the first rate is the worst.
    const TestJudgement no48 = judge(result("safe.silence-in", rates_form({silence_in(44100), silence_in(96000)})));
    EXPECT_EQ(no48.verdict, Verdict::pass);
    EXPECT_TRUE(no48.message.starts_with("サンプルレート 44.1 kHz、96 kHz で動かした。44.1 kHz で: ")) << no48.message;

    // Warn at 44.1 and fail at 96: the fail decides; two fails: the first.
    std::vector<Json> mixed = all;
    mixed[0] = silence_in(44100, R"({"peak_cdb": -5000})");
    mixed[3] = silence_in(96000, R"({"window_non_finite": 4})");
    const TestJudgement worst = judge(result("safe.silence-in", rates_form(mixed)));
    EXPECT_EQ(worst.verdict, Verdict::fail);
    EXPECT_EQ(worst.code, "non_finite");
    EXPECT_TRUE(worst.message.starts_with(head + "。96 kHz で: 無音を入れているのに、出力に NaN・inf が 4 サンプル"))
        << worst.message;
    mixed[0] = silence_in(44100, R"({"window_non_finite": 1})");
    EXPECT_TRUE(judge(result("safe.silence-in", rates_form(mixed))).message.starts_with(head + "。44.1 kHz で: "));

    // A malformed third rate is the judgement, without the head.
    std::vector<Json> broken = all;
    broken[2].erase("rms_cdb");
    const TestJudgement b = judge(result("safe.silence-in", rates_form(broken)));
    EXPECT_EQ(b.message, kDispatcherRunnerError + "「rms_cdb」がない、または整数ではない");
}

TEST(PerSampleRate, RefusedRates) {
    std::vector<Json> refusing = {silence_in(44100), silence_in(48000), silence_in(88200),
                                  silence_in(96000), refused(176400), refused(192000)};
    const TestJudgement j = judge(result("safe.silence-in", rates_form(refusing)));
    EXPECT_EQ(j.verdict, Verdict::pass);
    EXPECT_TRUE(j.message.starts_with("サンプルレート 44.1 kHz、48 kHz、88.2 kHz、96 kHz で動かした（176.4 kHz、192 kHz "
                                      "は、準備を断られたので数えるだけ）。どのレートでも問題なし。"))
        << j.message;

    // At 48 kHz a refusal is judged and outweighs passes elsewhere.
    const TestJudgement at48 = judge(result("safe.silence-in", rates_form({silence_in(44100), refused(48000)})));
    EXPECT_EQ(at48.verdict, Verdict::fail);
    EXPECT_EQ(at48.code, "prepare_failed");

    // Refused everywhere and no 48 kHz: nothing judged.
    const TestJudgement none = judge(result("safe.silence-in", rates_form({refused(44100), refused(96000)})));
    EXPECT_EQ(none.message, kDispatcherRunnerError + "どのサンプルレートでも判定できなかった");

    // An instance that cannot be created is no refusal of the rate: it fails.
    const TestJudgement created =
        judge(result("safe.silence-in", rates_form({silence_in(48000), refused(96000, "IPluginFactory::createInstance")})));
    EXPECT_EQ(created.verdict, Verdict::fail);
    EXPECT_EQ(created.code, "prepare_failed");
    EXPECT_TRUE(created.message.starts_with("サンプルレート 48 kHz、96 kHz で動かした。96 kHz で: ")) << created.message;
    const TestJudgement missing = judge(result("safe.silence-in", rates_form({silence_in(48000), refused(96000, "クラスが見つからない")})));
    EXPECT_EQ(missing.verdict, Verdict::fail);
}

}  // namespace
}  // namespace quarnel::core
