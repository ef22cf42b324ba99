// The correctness judges: one table of cases per judge, each case a clean
// measurement object with a few members replaced, and the shared texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/judge/correctness_shared.h"
#include "core/judge/dispatcher.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core {
namespace {

using json::Json;
using testing::judge_registered;

const std::string kCorrectnessRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

Json correctness_parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Json::object();
}

// The opening members every correctness test ends with, then the test's own.
Json document(const std::string& own) {
    Json m = correctness_parse(R"({"sample_rate": 48000, "block": 512, "seed": 1})");
    const Json members = correctness_parse(own);
    for (auto& [k, v] : members.items()) m[k] = v;
    const Json closing = correctness_parse(R"({"prepared": true, "failure": null, "blocks": 10, "samples": 5120,
        "process_failures": 0, "first_failure": null, "unwritten_samples": 0, "input_modified_samples": 0,
        "non_finite_samples": 0, "thread_violations": 0, "evidence_case": null})");
    for (auto& [k, v] : closing.items()) m[k] = v;
    return m;
}

struct CorrectnessCase {
    const char* name;
    std::string overrides;  // top-level members replaced
    Verdict verdict;
    std::string code;
    // The whole message; with a leading "~" a part of it; empty: not checked.
    std::string message;
    std::function<void(Thresholds&)> thresholds = {};
};

using Judge = std::function<TestJudgement(const Json&, const Thresholds&)>;

void run_table(const Judge& judge, const std::string& clean, const std::vector<CorrectnessCase>& cases) {
    for (const CorrectnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json m = document(clean);
        const Json overrides = correctness_parse(c.overrides);
        for (auto& [k, v] : overrides.items()) m[k] = v;
        Thresholds th;
        if (c.thresholds) c.thresholds(th);
        const TestJudgement j = judge(m, th);
        EXPECT_EQ(verdict_name(j.verdict), verdict_name(c.verdict)) << j.code << " " << j.message;
        EXPECT_EQ(j.code, c.code) << j.message;
        if (!c.message.empty() && c.message[0] == '~') {
            EXPECT_NE(j.message.find(c.message.substr(1)), std::string::npos) << j.message;
        } else if (!c.message.empty()) {
            EXPECT_EQ(j.message, c.message);
        }
        EXPECT_TRUE(j.sheet_verdicts.empty());
    }
}

// The table judged by the judge registered for the id.
void run_table(std::string_view id, const std::string& clean, const std::vector<CorrectnessCase>& cases) {
    run_table([id](const Json& m, const Thresholds& th) { return judge_registered(id, m, th); }, clean, cases);
}

TEST(CorrectnessJudges, RegistrationsHoldTheNineIds) {
    const Json empty = Json::object();
    for (const char* id : {"corr.bypass-null", "corr.latency-reported", "corr.latency-change-notified",
                           "corr.sample-rates", "corr.block-size-independent", "corr.deterministic", "corr.left-right",
                           "corr.tail-reported", "corr.double-precision"}) {
        TestJudgement out;
        EXPECT_TRUE(core::testing::judge_registered(id, empty, Thresholds{}, out)) << id;
        EXPECT_EQ(out.code, "runner_error") << id;
    }
    // Same length, own judges: the tail judge reads "latency" first, the
    // determinism judge "cases".
    Json m = document(R"({"cases": []})");
    TestJudgement tail, deterministic;
    core::testing::judge_registered("corr.tail-reported", m, Thresholds{}, tail);
    core::testing::judge_registered("corr.deterministic", m, Thresholds{}, deterministic);
    EXPECT_EQ(tail.message, kCorrectnessRunnerError + "「latency」がない、または整数ではない");
    EXPECT_EQ(deterministic.message, kCorrectnessRunnerError + "比べた入力が 1 つもない");

    TestJudgement untouched;
    untouched.code = "kept";
    for (const char* id : {"corr.bypass", "Corr.left-right", "corr.left-right.x"}) {
        EXPECT_FALSE(core::testing::judge_registered(id, m, Thresholds{}, untouched)) << id;
    }
    EXPECT_EQ(untouched.code, "kept");

    // Through the dispatcher; a "rates" member does not send corr.sample-rates
    // to judging per sample rate.
    RunnerTestResult r;
    r.test = "corr.sample-rates";
    r.status = "done";
    r.measurements.set_text(json::write_compact(document(R"({"rates": []})")));
    EXPECT_EQ(judge_test_result_without_checkpoints(r, Thresholds{}).message,
              kCorrectnessRunnerError + "サンプルレートが 1 つもない");
}

TEST(CorrectnessJudges, SharedTexts) {
    EXPECT_EQ(difference_cdb_text(-20000), "0");
    EXPECT_EQ(difference_cdb_text(-4500), "-45.0 dBFS");
    EXPECT_EQ(difference_cdb_text(100000), "無限大（NaN・inf がある）");
    EXPECT_EQ(gain_text(-20000), "無音");
    EXPECT_EQ(gain_text(-602), "-6.0 dB");
    EXPECT_EQ(samples_text(4800, 48000), "4800 サンプル（0.10 秒）");
    EXPECT_EQ(samples_text(4799, 48000), "4799 サンプル");
    EXPECT_EQ(samples_text(4800, 0), "4800 サンプル");
    EXPECT_EQ(ms_text(22001), "22.0 ミリ秒");
    EXPECT_EQ(hz_text(44100), "44100 Hz");
    EXPECT_EQ(hz_text(500), "500 Hz");
    EXPECT_EQ(hz_text(48000), "48 kHz");
    EXPECT_EQ(block_config_text("32", "で"), "ブロック長 32 で");
    EXPECT_EQ(block_config_text("不規則", "で"), "ブロック長 不規則で");
    EXPECT_EQ(left_right_levels_text(-1500, -20000), "左 -15.0 dBFS、右 無音");
    EXPECT_EQ(parameter_change_text("Mix", 7, "default"), "パラメーター「Mix」（ID 7）を既定値に戻したら");
    EXPECT_EQ(parameter_change_text("Byp", 2, "on"), "バイパス（パラメーター「Byp」（ID 2））を入れたら");
    EXPECT_EQ(parameter_change_text("Byp", 2, "off"), "バイパス（パラメーター「Byp」（ID 2））を切ったら");

    WorstCase worst;
    keep_worst(worst, "32", "pink", -5000);
    keep_worst(worst, "64", "sweep", -5000);
    EXPECT_EQ(worst.config, "32");
    keep_worst(worst, "64", "sweep", -4999);
    EXPECT_EQ(worst.config, "64");

    FieldReader r;
    ImpulseLatencyReading reading;
    const Json edge = correctness_parse(R"({"latency": 4294967296, "too_long": false, "measured": -4294967296, "peak_cdb": -602,
        "strong_samples": 1})");
    EXPECT_TRUE(read_impulse_latency(r, edge, reading));
    EXPECT_EQ(latency_difference_text(reading), "8589934592");
    Json beyond = edge;
    beyond["measured"] = -4294967297ll;
    EXPECT_FALSE(read_impulse_latency(r, beyond, reading));
    EXPECT_EQ(r.problem, "「measured」が範囲の外");
}

TEST(CorrectnessJudges, BlockSizeIndependent) {
    const std::string clean = R"({"reference_block": 512, "max_block": 1024, "static_samples": 49152,
        "parameters_automated": 3, "comparisons": [
        {"config": "repeat", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000, "automated_reference_cdb": -600},
        {"config": "repeat", "signal": "sweep", "static_difference_cdb": -20000, "automated_difference_cdb": -20000, "automated_reference_cdb": -1200},
        {"config": "32", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000, "automated_reference_cdb": -600},
        {"config": "32", "signal": "sweep", "static_difference_cdb": -20000, "automated_difference_cdb": -20000, "automated_reference_cdb": -1200},
        {"config": "irregular", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000, "automated_reference_cdb": -600},
        {"config": "irregular", "signal": "sweep", "static_difference_cdb": -20000, "automated_difference_cdb": -20000, "automated_reference_cdb": -1200}]})";
    auto comparisons = [](const std::string& repeat, const std::string& c32, const std::string& irregular) {
        return R"({"comparisons": [{"config": "repeat", "signal": "pink", )" + repeat +
               R"(, "automated_reference_cdb": -600}, {"config": "32", "signal": "pink", )" + c32 +
               R"(, "automated_reference_cdb": -600}, {"config": "irregular", "signal": "pink", )" + irregular +
               R"(, "automated_reference_cdb": -600}]})";
    };
    const std::string quiet = R"("static_difference_cdb": -20000, "automated_difference_cdb": -20000)";
    const std::string base_32 = "ブロック長 32 で処理した出力が、512 のときと違う（「ピンクノイズ」で、差のピーク -30.0 dBFS。目安 -90.0 dBFS 以下）";
    run_table(test_id::kCorrBlockSizeIndependent, clean,
              {
                  {"all identical", "{}", Verdict::pass, "ok",
                   "ブロック長 32・不規則で処理した出力が、512 のときと一致した（ピンクノイズとスイープ。パラメーターを動かしていない区間の差のピークは最大 0、目安 -90.0 dBFS 以下）。パラメーター 3 個を途中で動かした区間も、一致した"},
                  {"no parameters", R"({"parameters_automated": 0})", Verdict::pass, "ok",
                   "~。動かせるパラメーターがないので、パラメーターは動かしていない"},
                  {"static at the limit",
                   comparisons(quiet, R"("static_difference_cdb": -9000, "automated_difference_cdb": -20000)", quiet),
                   Verdict::pass, "ok", "~差のピークは最大 -90.0 dBFS、"},
                  {"automated within its limit",
                   comparisons(quiet, R"("static_difference_cdb": -20000, "automated_difference_cdb": -7000)", quiet),
                   Verdict::pass, "ok",
                   "~パラメーター 3 個を途中で動かした区間の差のピークは -70.0 dBFS、その区間の出力のピーク -6.0 dBFS より 64.0 dB 小さい（動かした区間の目安 -60.0 dBFS 以下）"},
                  {"automated part of irregular blocks",
                   comparisons(quiet, quiet, R"("static_difference_cdb": -20000, "automated_difference_cdb": -5000)"),
                   Verdict::warn, "block_dependent_automation",
                   "~ブロック長 不規則で処理した出力が、512 のときと違う（「ピンクノイズ」で、差のピーク -50.0 dBFS、その区間の出力のピーク -6.0 dBFS より 44.0 dB 小さい。動かした区間の目安 -60.0 dBFS 以下）。違うのは、"},
                  {"silent reference leaves the note out",
                   R"({"comparisons": [{"config": "repeat", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000},
                       {"config": "64", "signal": "sweep", "static_difference_cdb": -20000, "automated_difference_cdb": -5000, "automated_reference_cdb": -20000}]})",
                   Verdict::warn, "block_dependent_automation",
                   "~（「スイープ」で、差のピーク -50.0 dBFS。動かした区間の目安 -60.0 dBFS 以下）"},
                  {"static and repeat differ",
                   comparisons(R"("static_difference_cdb": -4000, "automated_difference_cdb": -4000)",
                               R"("static_difference_cdb": -3000, "automated_difference_cdb": -20000)", quiet),
                   Verdict::warn, "block_dependent_or_random",
                   base_32 + "。ただし、同じブロック長（512）でもう 1 回処理しても違う（差のピーク -40.0 dBFS）ので、乱数を使うプラグインとみて、警告にとどめた（corr.deterministic を見る）"},
                  {"static only",
                   comparisons(quiet, R"("static_difference_cdb": -3000, "automated_difference_cdb": -20000)", quiet),
                   Verdict::fail, "block_dependent",
                   base_32 + "。パラメーターを動かしていない区間で違うので、ブロックの境目で音が変わっている"},
                  {"static only, pitch shifter",
                   comparisons(quiet, R"("static_difference_cdb": -3000, "automated_difference_cdb": -20000)", quiet),
                   Verdict::warn, "block_dependent", "", [](Thresholds& t) { t.pitch_shift_kind = 1; }},
                  {"non-finite output fails first", R"({"non_finite_samples": 5})", Verdict::fail, "non_finite",
                   "出力に NaN・inf が 5 サンプル出た"},
                  {"only repeat",
                   R"({"comparisons": [{"config": "repeat", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000}]})",
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "比べた結果が足りない"},
                  {"none", R"({"comparisons": []})", Verdict::not_run, "runner_error", kCorrectnessRunnerError + "比べた結果が足りない"},
                  {"hostile level",
                   comparisons(quiet, R"("static_difference_cdb": 100001, "automated_difference_cdb": -20000)", quiet),
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "「static_difference_cdb」が範囲の外"},
                  {"not prepared", R"({"prepared": false, "failure": {"class": "", "step": "setupProcessing", "result": 1, "message": ""}})",
                   Verdict::fail, "prepare_failed", "~setupProcessing が失敗した"},
              });
}

TEST(CorrectnessJudges, Deterministic) {
    const std::string clean = R"({"cases": [
        {"signal": "pink", "samples": 96000, "different_samples": 0, "difference_cdb": -20000},
        {"signal": "sweep", "samples": 96000, "different_samples": 0, "difference_cdb": -20000}]})";
    const auto two = [](int pink, int sweep, int sweep_level) {
        return R"({"cases": [{"signal": "pink", "samples": 96000, "different_samples": )" + std::to_string(pink) +
               R"(, "difference_cdb": -8000}, {"signal": "sweep", "samples": 48000, "different_samples": )" +
               std::to_string(sweep) + R"(, "difference_cdb": )" + std::to_string(sweep_level) + "}]}";
    };
    const Judge judge = [](const Json& m, const Thresholds&) { return judge_registered(test_id::kCorrDeterministic, m); };
    run_table(judge, clean,
              {
                  {"identical", "{}", Verdict::pass, "ok",
                   "同じ条件で、インスタンスを作り直して 2 回処理した出力が、1 サンプルも違わなかった（ピンクノイズとスイープ、各 1 秒）"},
                  {"equal counts name the first", two(10, 10, -7000), Verdict::warn, "not_deterministic",
                   "同じ条件で、インスタンスを作り直して 2 回処理した出力が違う（「ピンクノイズ」で、96000 サンプルのうち 10 サンプル。差のピーク -80.0 dBFS）。乱数を使うプラグインなら、正しいことがある。オフラインの書き出しが、毎回同じにならない"},
                  {"more different samples decide", two(3, 7, -7000), Verdict::warn, "not_deterministic",
                   "~（「スイープ」で、48000 サンプルのうち 7 サンプル。差のピーク -70.0 dBFS）"},
                  // The renders went on past the signal for the reported latency.
                  {"latency covered", R"({"latency": 48000, "latency_covered": 48000})", Verdict::pass, "ok",
                   "同じ条件で、インスタンスを作り直して 2 回処理した出力が、1 サンプルも違わなかった（ピンクノイズとスイープ、各 1 秒。報告された遅れ 48000 サンプルのぶん、信号のあとも通して比べた）"},
                  {"latency longer than covered", R"({"latency": 4000000, "latency_covered": 2880000})", Verdict::pass, "ok",
                   "~各 1 秒。報告された遅れ 4000000 サンプルが長いので、信号のあと 2880000 サンプルまで通して比べた）"},
                  {"latency covered beside a difference", "{\"latency\": 256, \"latency_covered\": 256, " + two(3, 0, -20000).substr(1),
                   Verdict::warn, "not_deterministic", "~差のピーク -80.0 dBFS。報告された遅れ 256 サンプルのぶん、信号のあとも通して比べた）。乱数"},
                  {"hostile latency", R"({"latency": "x", "latency_covered": 0})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「latency」がない、または整数ではない"},
                  {"no output",
                   R"({"cases": [{"signal": "pink", "samples": 0, "different_samples": 4, "difference_cdb": -20000}]})",
                   Verdict::not_run, "no_output", "音声の出力がないので、比べていない"},
                  {"no case", R"({"cases": []})", Verdict::not_run, "runner_error", kCorrectnessRunnerError + "比べた入力が 1 つもない"},
                  {"five cases", R"({"cases": [{}, {}, {}, {}, {}]})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「cases」がない、配列ではない、または多すぎる"},
                  {"hostile count",
                   R"({"cases": [{"signal": "pink", "samples": 1099511627777, "different_samples": 0, "difference_cdb": -20000}]})",
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "「samples」が範囲の外"},
              });
}

// Outputs that stayed silent throughout: a comparison of silence with
// silence is no pass. A finding stays; sound, or a result that does not
// tell, is judged as before.
TEST(CorrectnessJudges, SilenceComparesNothing) {
    const std::string clean = R"({"cases": [
        {"signal": "pink", "samples": 96000, "different_samples": 0, "difference_cdb": -20000},
        {"signal": "sweep", "samples": 96000, "different_samples": 0, "difference_cdb": -20000}]})";
    const Judge deterministic = [](const Json& m, const Thresholds&) { return judge_registered(test_id::kCorrDeterministic, m); };
    run_table(deterministic, clean,
              {
                  {"silent", R"({"input_buses": 1, "output_buses": 1, "output_peak_cdb": -20000})", Verdict::not_run,
                   "silent_output", "出力は最後まで無音だったので、比べたのは無音どうしで、何も確かめていない"},
                  {"silent with a side-chain", R"({"input_buses": 2, "output_buses": 1, "output_peak_cdb": -20000})",
                   Verdict::not_run, "silent_output",
                   "出力は最後まで無音だった（サイドチェインなど、ほかの入力のバスにも、本線と同じ信号を入れた）ので、比べたのは無音どうしで、何も確かめていない"},
                  {"sound", R"({"input_buses": 2, "output_buses": 1, "output_peak_cdb": -1800})", Verdict::pass, "ok", ""},
                  {"not told", "{}", Verdict::pass, "ok", ""},
                  {"a difference stays", R"({"output_peak_cdb": -20000, "cases": [
                      {"signal": "pink", "samples": 96000, "different_samples": 3, "difference_cdb": -20000}]})",
                   Verdict::warn, "not_deterministic", ""},
                  {"malformed peak", R"({"output_peak_cdb": "quiet"})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「output_peak_cdb」がない、または整数ではない"},
              });
    const std::string silent_pink = R"({"signal": "pink", "side": "left", "left_cdb": -20000, "right_cdb": -20000},
        {"signal": "pink", "side": "right", "left_cdb": -20000, "right_cdb": -20000},
        {"signal": "pink", "side": "both", "left_cdb": -20000, "right_cdb": -20000})";
    run_table(test_id::kCorrLeftRight, R"({"stereo": true, "cases": [)" + silent_pink + "]}",
              {
                  {"all sides silent", R"({"output_peak_cdb": -20000})", Verdict::not_run, "silent_output", ""},
                  {"not stereo stays", R"({"output_peak_cdb": -20000, "stereo": false})", Verdict::not_run, "not_stereo", ""},
              });

    // The block-length and the 64-bit comparisons: silence throughout is no
    // pass, a difference found in it stays, and a refusal of 64 bits keeps
    // its own reason.
    const std::string silent_blocks = R"({"reference_block": 512, "max_block": 1024, "static_samples": 49152,
        "parameters_automated": 0, "comparisons": [
        {"config": "repeat", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000},
        {"config": "32", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000}]})";
    run_table(test_id::kCorrBlockSizeIndependent, silent_blocks,
              {
                  {"silent blocks", R"({"output_peak_cdb": -20000})", Verdict::not_run, "silent_output",
                   "出力は最後まで無音だったので、比べたのは無音どうしで、何も確かめていない"},
                  {"blocks with sound", R"({"output_peak_cdb": -600})", Verdict::pass, "ok", ""},
                  {"silent blocks that differ", R"({"output_peak_cdb": -20000, "comparisons": [
                      {"config": "repeat", "signal": "pink", "static_difference_cdb": -20000, "automated_difference_cdb": -20000},
                      {"config": "32", "signal": "pink", "static_difference_cdb": -3000, "automated_difference_cdb": -20000}]})",
                   Verdict::fail, "block_dependent", ""},
              });
    const std::string silent_double = R"({"supported": true, "cases": [
        {"signal": "pink", "difference_cdb": -20000, "repeat_difference_cdb": -20000}]})";
    run_table(test_id::kCorrDoublePrecision, silent_double,
              {
                  {"silent 64 bits", R"({"input_buses": 2, "output_buses": 1, "output_peak_cdb": -20000})",
                   Verdict::not_run, "silent_output",
                   "出力は最後まで無音だった（サイドチェインなど、ほかの入力のバスにも、本線と同じ信号を入れた）ので、比べたのは無音どうしで、何も確かめていない"},
                  {"64 bits with sound", R"({"output_peak_cdb": -600})", Verdict::pass, "ok", ""},
                  {"silent 64 bits that differ", R"({"output_peak_cdb": -20000, "cases": [
                      {"signal": "pink", "difference_cdb": -3000, "repeat_difference_cdb": -20000}]})",
                   Verdict::fail, "double_differs", ""},
                  {"64 bits refused while silent", R"({"output_peak_cdb": -20000, "supported": false, "cases": []})",
                   Verdict::not_run, "no_double", ""},
              });
}

TEST(CorrectnessJudges, BypassNull) {
    const std::string clean = R"({"bypass_found": true, "bypass_id": 1, "bypass_title": "Bypass", "latency": 0,
        "latency_too_long": false, "delay": {"latency": 0, "too_long": false, "measured": 0, "peak_cdb": -602, "strong_samples": 1},
        "cases": [{"signal": "pink", "compared": 96000, "input_peak_cdb": -629, "difference_cdb": -20000, "aligned_difference_cdb": -20000},
                  {"signal": "sweep", "compared": 96000, "input_peak_cdb": -1200, "difference_cdb": -20000, "aligned_difference_cdb": -20000}]})";
    const auto with = [](const std::string& delay, int pink, int pink_aligned, int sweep) {
        return R"({"delay": )" + delay +
               R"(, "cases": [{"signal": "pink", "compared": 96000, "input_peak_cdb": -629, "difference_cdb": )" +
               std::to_string(pink) + R"(, "aligned_difference_cdb": )" + std::to_string(pink_aligned) +
               R"(}, {"signal": "sweep", "compared": 96000, "input_peak_cdb": -1200, "difference_cdb": )" +
               std::to_string(sweep) + R"(, "aligned_difference_cdb": -20000}]})";
    };
    const std::string late = R"({"latency": 0, "too_long": false, "measured": 64, "peak_cdb": -602, "strong_samples": 1})";
    const std::string late_two = R"({"latency": 0, "too_long": false, "measured": 64, "peak_cdb": -602, "strong_samples": 2})";
    const std::string right = R"({"latency": 0, "too_long": false, "measured": 0, "peak_cdb": -602, "strong_samples": 1})";
    const std::string silent = R"({"latency": 0, "too_long": false, "measured": 0, "peak_cdb": -20000, "strong_samples": 0})";
    const std::string at_silence = R"({"latency": 0, "too_long": false, "measured": 64, "peak_cdb": -9000, "strong_samples": 1})";
    run_table(test_id::kCorrBypassNull, clean,
              {
                  {"clean", "{}", Verdict::pass, "ok",
                   "バイパス（「Bypass」ID 1）を入れて、ピンクノイズとスイープを 1 秒ずつ通した。報告された遅れ（0 サンプル）の分だけずらして入力と引いた、差のピークは 0（目安 -90.0 dBFS 以下）"},
                  {"at the limit", with(right, -9000, -9000, -20000), Verdict::pass, "ok", ""},
                  {"silent bypass", with(silent, -629, -629, -1200), Verdict::fail, "bypass_differs",
                   "バイパス（「Bypass」ID 1）を入れても、出力が入力と一致しない。「ピンクノイズ」（入力のピーク -6.3 dBFS）で、報告された遅れ（0 サンプル）の分だけずらして引いた、差のピークが -6.3 dBFS（目安 -90.0 dBFS 以下）。バイパス中も、音量や音色が変わっている"},
                  {"clean but late", with(late, -603, -12000, -598), Verdict::warn, "latency_mismatch",
                   "バイパス（「Bypass」ID 1）を入れた出力は、報告された遅れ（0 サンプル）の分だけずらすと、入力と合わない（「スイープ」で、差のピーク -6.0 dBFS。目安 -90.0 dBFS 以下）。実際の遅れ（インパルスで測って 64 サンプル）でそろえると、一致する（差のピーク -120.0 dBFS）。バイパスの音そのものは原音どおりで、遅れの報告が違っている（corr.latency-reported を見る）"},
                  {"late with two strong samples", with(late_two, -603, -12000, -598), Verdict::fail, "bypass_differs", ""},
                  {"delay right, sound wrong", with(right, -3000, -3000, -20000), Verdict::fail, "bypass_differs", ""},
                  {"delay peak at silence", with(at_silence, -603, -12000, -598), Verdict::fail, "bypass_differs", ""},
                  {"equal differences name pink", with(right, -3000, -3000, -3000), Verdict::fail, "bypass_differs",
                   "~「ピンクノイズ」（入力のピーク -6.3 dBFS）"},
                  {"no bypass decided first", R"({"bypass_found": false, "latency_too_long": true})", Verdict::not_run,
                   "no_bypass_parameter", "バイパスのパラメーターがないので、確かめていない"},
                  {"latency too long", R"({"latency": 480001, "latency_too_long": true, "cases": []})", Verdict::not_run,
                   "latency_too_long",
                   "バイパスを入れた状態で報告された遅れが長い（480001 サンプル（10.00 秒））ので、確かめていない（比べるのは、遅れ 10 秒まで）"},
                  {"no delay", R"({"delay": null})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「delay」がない、またはオブジェクトではない"},
                  {"hostile delay",
                   R"({"delay": {"latency": 0, "too_long": false, "measured": 4294967297, "peak_cdb": -602, "strong_samples": 1}})",
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "「measured」が範囲の外"},
                  {"no case", R"({"cases": []})", Verdict::not_run, "runner_error", kCorrectnessRunnerError + "比べた入力が 1 つもない"},
                  {"five cases", R"({"cases": [{}, {}, {}, {}, {}]})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「cases」がない、配列ではない、または多すぎる"},
                  {"nothing compared",
                   R"({"cases": [{"signal": "pink", "compared": 0, "input_peak_cdb": -629, "difference_cdb": -20000, "aligned_difference_cdb": -20000},
                                 {"signal": "sweep", "compared": 96000, "input_peak_cdb": -1200, "difference_cdb": -20000, "aligned_difference_cdb": -20000}]})",
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "比べたサンプルがない"},
                  {"non-finite first", R"({"non_finite_samples": 1, "bypass_found": false})", Verdict::fail, "non_finite", ""},
                  {"hostile id", R"({"bypass_id": 4294967297})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「bypass_id」が範囲の外"},
              });
}

TEST(CorrectnessJudges, LatencyReported) {
    const auto reading = [](int latency, long long measured, int peak, int strong) {
        return R"({"latency": )" + std::to_string(latency) + R"(, "too_long": )" +
               (latency > 480000 ? "true" : "false") + R"(, "measured": )" + std::to_string(measured) +
               R"(, "peak_cdb": )" + std::to_string(peak) + R"(, "strong_samples": )" + std::to_string(strong);
    };
    const auto with = [&](const std::string& bypass, const std::string& def) {
        return R"({"bypass": )" + bypass + R"(, "default": )" + def + "}";
    };
    const auto b = [&](int latency, long long measured, int peak, int strong) {
        return reading(latency, measured, peak, strong) + R"(, "id": 1, "title": "Bypass"})";
    };
    const auto d = [&](int latency, long long measured, int peak, int strong) {
        return reading(latency, measured, peak, strong) + "}";
    };
    const std::string clean = R"({"impulse_position": 1000})" ;
    run_table(test_id::kCorrLatencyReported, with(b(0, 0, -602, 1), d(0, 0, -602, 1)),
              {
                  {"both right", "{}", Verdict::pass, "ok",
                   "バイパスを入れた状態で、インパルスは 0 サンプル遅れて出てきた（報告は 0 サンプル）。既定の設定では 0 サンプル（報告は 0 サンプル）"},
                  {"no bypass", with("null", d(128, 128, -602, 1)), Verdict::pass, "ok",
                   "バイパスのパラメーターはない。既定の設定では 128 サンプル（報告は 128 サンプル）"},
                  {"bypass late", with(b(0, 64, -602, 1), d(0, 0, -602, 1)), Verdict::fail, "latency_wrong",
                   "バイパス（「Bypass」）を入れた状態でインパルスを通すと、出力は 64 サンプル遅れて出てきたが、報告されている遅れは 0 サンプル（差 64 サンプル）。ホストは報告どおりに補正するので、ほかのトラックと 64 サンプルずれる"},
                  {"default differs", with(b(0, 0, -602, 1), d(0, 100, -602, 1)), Verdict::warn, "latency_differs",
                   "既定の設定でインパルスを通すと、出力のピークは 100 サンプル遅れて出てきたが、報告されている遅れは 0 サンプル（差 100 サンプル）。バイパスを入れた状態では、報告どおり（0 サンプル）。音を遅らせる効果（ディレイなど）なら、問題ない"},
                  {"bypass unclear", with(b(0, 64, -602, 2), d(0, 100, -602, 1)), Verdict::warn, "latency_unclear",
                   "バイパス（「Bypass」）を入れた状態でも、インパルスの出力のピークが 1 つにならない（ピークの -3 dB より大きいサンプルが 2 個）。いちばん大きい所は 64 サンプル遅れで、報告されている遅れは 0 サンプル。はっきり測れないので、警告にとどめた"},
                  {"bypass unclear but right", with(b(0, 0, -602, 2), d(0, 100, -602, 1)), Verdict::warn,
                   "latency_differs", ""},
                  {"bypass peak before the impulse", with(b(0, -40, -602, 1), d(0, 0, -602, 1)), Verdict::warn,
                   "latency_unclear", "~入力より 40 サンプル前に出た（報告されている遅れは 0 サンプル）"},
                  {"default peak before the impulse", with("null", d(0, -40, -602, 1)), Verdict::pass, "ok",
                   "バイパスのパラメーターはない。既定の設定では、出力のピークが入力より前に出たので、比べていない（報告は 0 サンプル）"},
                  {"default peak not single", with("null", d(0, 30, -602, 3)), Verdict::pass, "ok",
                   "バイパスのパラメーターはない。既定の設定では、出力のピークが 1 つにならないので、比べていない（報告は 0 サンプル）"},
                  {"bypass silent", with(b(0, 0, -20000, 0), d(0, 0, -602, 1)), Verdict::pass, "ok",
                   "~バイパスを入れた状態では、出力が出ないので測れない。"},
                  {"both silent", with(b(0, 0, -20000, 0), d(0, 0, -20000, 0)), Verdict::not_run, "no_output",
                   "インパルス（-6.0 dBFS）を入れても、出力が出てこない（ピーク 無音）ので、遅れを測れない"},
                  {"default at silence", with("null", d(0, 0, -9000, 1)), Verdict::not_run, "no_output", ""},
                  {"default too long", with("null", d(480001, 0, -20000, 0)), Verdict::not_run, "latency_too_long",
                   "報告された遅れが長い（480001 サンプル（10.00 秒））ので、確かめていない（測るのは、遅れ 10 秒まで）"},
                  {"only the bypass too long", with(b(500000, 0, -20000, 0), d(0, 0, -20000, 0)), Verdict::not_run,
                   "latency_too_long", "~（500000 サンプル（10.42 秒））"},
                  {"edge of measured", with("null", d(0, -4294967296ll, -602, 1)), Verdict::pass, "ok", ""},
                  {"bypass an array", with("[]", d(0, 0, -602, 1)), Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「bypass」がオブジェクトでも null でもない"},
                  {"default null", with("null", "null"), Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「default」がオブジェクトではない"},
                  {"bypass without title", with(d(0, 0, -602, 1), d(0, 0, -602, 1)), Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「title」がない、または文字列ではない"},
              });
    Json m = document(clean);
    m["bypass"] = nullptr;
    EXPECT_EQ(judge_registered(test_id::kCorrLatencyReported, m, Thresholds{}).message, kCorrectnessRunnerError + "「bypass」・「default」がない");
}

TEST(CorrectnessJudges, LatencyChangeNotified) {
    const std::string change_a = R"({"id": 3, "title": "Look", "to": "max", "from_latency": 0, "to_latency": 256, "notified": true})";
    const std::string change_b = R"({"id": 3, "title": "Look", "to": "min", "from_latency": 256, "to_latency": 0, "notified": false})";
    const std::string clean = R"({"parameters_total": 40, "parameters_tested": 10, "moves": 30, "initial_latency": 0,
        "final_latency": 0, "notifications": 2, "changes_total": 2, "silent_total": 0, "changes": [)" +
                              change_a + "," + change_a + "]}";
    const Judge judge = [](const Json& m, const Thresholds&) { return judge_registered(test_id::kCorrLatencyChangeNotified, m); };
    run_table(judge, clean,
              {
                  {"notified", "{}", Verdict::pass, "ok",
                   "パラメーター 10 個（40 個から選んだ）を、1 つずつ最大・最小・既定値に動かした。遅れが 2 回変わり（例: パラメーター「Look」（ID 3）を最大にしたら、0 → 256 サンプル）、どれも、ホストへの知らせ（kLatencyChanged）が来た"},
                  {"all tested", R"({"parameters_tested": 40})", Verdict::pass, "ok",
                   "~パラメーター 40 個を、1 つずつ"},
                  {"no change", R"({"changes_total": 0, "changes": []})", Verdict::pass, "ok",
                   "パラメーター 10 個（40 個から選んだ）を、1 つずつ最大・最小・既定値に動かした。遅れは変わらなかった（0 サンプルのまま）"},
                  {"silent second", R"({"changes_total": 3, "silent_total": 1, "changes": [)" + change_a + "," + change_b +
                                        "," + change_a + "]}",
                   Verdict::fail, "latency_change_silent",
                   "パラメーター「Look」（ID 3）を最小にしたら、遅れが 256 → 0 サンプルに変わったが、ホストへの知らせ（IComponentHandler::restartComponent の kLatencyChanged）が来なかった（200 ミリ秒待っても来ない）。ホストは古い遅れのまま補正するので、音がずれる。遅れが変わった 3 回のうち 1 回で、知らせがなかった"},
                  {"silent change not listed", R"({"changes_total": 40, "silent_total": 1})", Verdict::fail,
                   "latency_change_silent", "~パラメーターを動かして遅れが変わったのに、ホストへの知らせ"},
                  {"nothing to move",
                   R"({"parameters_total": 0, "parameters_tested": 0, "moves": 0, "changes_total": 0, "changes": []})",
                   Verdict::not_run, "no_parameters", "動かせるパラメーターがないので、確かめていない"},
                  {"no moves", R"({"parameters_tested": 5, "moves": 0})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "回数が合わない"},
                  {"more silent than changes", R"({"silent_total": 2, "changes_total": 1})", Verdict::not_run,
                   "runner_error", kCorrectnessRunnerError + "回数が合わない"},
                  {"hostile count", R"({"moves": 1048577})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「moves」が範囲の外"},
              });
}

TEST(CorrectnessJudges, DoublePrecision) {
    const auto cases = [](int pink, int pink_repeat, int sweep, int sweep_repeat) {
        return R"({"cases": [{"signal": "pink", "difference_cdb": )" + std::to_string(pink) +
               R"(, "repeat_difference_cdb": )" + std::to_string(pink_repeat) +
               R"(}, {"signal": "sweep", "difference_cdb": )" + std::to_string(sweep) +
               R"(, "repeat_difference_cdb": )" + std::to_string(sweep_repeat) + "}]}";
    };
    const std::string beginning = "64 ビットで処理した出力が、32 ビットのときと違う（「ピンクノイズ」で、差のピーク -30.0 dBFS。目安 -90.0 dBFS 以下）";
    run_table(test_id::kCorrDoublePrecision, R"({"supported": true})" ,
              {
                  {"identical", cases(-20000, -20000, -20000, -20000), Verdict::pass, "ok",
                   "64 ビットで処理した出力（float に丸めて比べた）が、32 ビットのときと一致した（ピンクノイズとスイープ。差のピークは最大 0、目安 -90.0 dBFS 以下）"},
                  {"at the limit", cases(-9000, -20000, -20000, -20000), Verdict::pass, "ok", ""},
                  {"differs, repeat at the limit", cases(-3000, -9000, -20000, -20000), Verdict::fail, "double_differs",
                   beginning + "。64 ビットのときだけ、処理が違っている"},
                  {"another case's repeat decides", cases(-3000, -20000, -3000, -5000), Verdict::warn,
                   "double_differs_or_random",
                   beginning + "。ただし、同じ 32 ビットでもう 1 回処理しても違う（差のピーク -50.0 dBFS）ので、乱数を使うプラグインとみて、警告にとどめた（corr.deterministic を見る）"},
                  {"non-finite first", R"({"non_finite_samples": 2, "cases": []})", Verdict::fail, "non_finite", ""},
                  {"refused", R"({"supported": false, "cases": []})", Verdict::not_run, "no_double",
                   "64 ビット（double）の処理に対応していない（canProcessSampleSize が断った）ので、確かめていない"},
                  {"no case", R"({"cases": []})", Verdict::not_run, "runner_error", kCorrectnessRunnerError + "比べた入力が 1 つもない"},
              });
}

std::string rate_element(int rate, const std::string& gains = "0,0,0,0", int t30 = 500, int band1 = 4125,
                         int band2 = 1000, bool bands = true, int non_finite = 0) {
    std::string g = "[";
    const int hz[] = {100, 1000, 5000, 10000};
    std::size_t start = 0;
    for (int i = 0; start <= gains.size(); ++i) {
        const std::size_t comma = gains.find(',', start);
        const std::string value = gains.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        g += std::string(i == 0 ? "" : ",") + R"({"hz": )" + std::to_string(hz[i % 4]) + R"(, "gain_cdb": )" + value + "}";
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    g += "]";
    std::string e = R"({"rate": )" + std::to_string(rate) +
                    R"(, "prepared": true, "step": "", "result": 0, "latency": 0, "non_finite": )" +
                    std::to_string(non_finite) + R"(, "process_failures": 0, "gains": )" + g +
                    R"(, "impulse_peak_cdb": -602, "decay_us": 0, "t30_us": )" + std::to_string(t30) +
                    R"(, "decay_range_db": 30)";
    if (bands) {
        e += R"(, "t30_bands": [{"hz": 1000, "t30_us": )" + std::to_string(band1) +
             R"(, "range_db": 30}, {"hz": 4000, "t30_us": )" + std::to_string(band2) + R"(, "range_db": 30}])";
    }
    return e + "}";
}

std::string correctness_refused(int rate) {
    return R"({"rate": )" + std::to_string(rate) +
           R"(, "prepared": false, "step": "IAudioProcessor::setupProcessing", "result": 1})";
}

std::string rates(const std::vector<std::string>& elements) {
    std::string text = R"({"rates": [)";
    for (std::size_t i = 0; i < elements.size(); ++i) text += (i == 0 ? "" : ",") + elements[i];
    return text + "]}";
}

TEST(CorrectnessJudges, SampleRates) {
    const auto six = [](const std::string& r44, const std::string& r192) {
        return rates({r44, rate_element(48000), rate_element(88200), rate_element(96000), rate_element(176400), r192});
    };
    const std::string criteria = "（目安: 利得の差 1.0 dB 以内、時間の差 10% 以内）";
    run_table(test_id::kCorrSampleRates, R"({"gain_band": {"tones": 128, "octaves": 1}})" ,
              {
                  {"all alike", six(rate_element(44100), rate_element(192000)), Verdict::pass, "ok",
                   "44.1・48・88.2・96・176.4・192 kHz で準備して、処理できた。100 Hz・1 kHz・5 kHz・10 kHz を中心にした 1 オクターブの帯の利得は、48 kHz のときとの差が最大 0.0 dB、1 kHz・4 kHz の帯の残響の長さ（T30。後方積分から）の差は最大 0.0 ミリ秒" + criteria},
                  {"48 kHz refused first",
                   rates({rate_element(44100), correctness_refused(48000), rate_element(96000)}), Verdict::fail, "rate_rejected",
                   "48 kHz での準備ができなかった（IAudioProcessor::setupProcessing、戻り値 0x00000001）。44.1・96 kHz では、処理できた"},
                  {"only 192 kHz refused", six(rate_element(44100), correctness_refused(192000)), Verdict::fail, "rate_rejected",
                   "192 kHz での準備ができなかった（IAudioProcessor::setupProcessing、戻り値 0x00000001）。44.1・48・88.2・96・176.4 kHz では、処理できた"},
                  {"above 96 kHz refused",
                   rates({rate_element(44100), rate_element(48000), rate_element(88200), rate_element(96000),
                          correctness_refused(176400), correctness_refused(192000)}),
                   Verdict::fail, "rate_rejected",
                   "176.4 kHz での準備ができなかった（IAudioProcessor::setupProcessing、戻り値 0x00000001）。準備できなかったのは 176.4・192 kHz。44.1・48・88.2・96 kHz では、処理できた"},
                  {"all refused", rates({correctness_refused(44100), correctness_refused(48000)}), Verdict::fail, "rate_rejected",
                   "~。どのサンプルレートでも、準備できなかった"},
                  {"NaN at 96 kHz",
                   rates({rate_element(44100), rate_element(48000), rate_element(96000, "0,0,0,0", 500, 4125, 1000, true, 3000)}),
                   Verdict::fail, "non_finite", "96 kHz で処理した出力に、NaN・inf が 3000 サンプル出た"},
                  {"gain at the tolerance", six(rate_element(44100, "0,0,100,0"), rate_element(192000)), Verdict::pass,
                   "ok", "~差が最大 1.0 dB、"},
                  {"gain one cdB more", six(rate_element(44100, "0,0,101,0"), rate_element(192000)), Verdict::warn,
                   "rate_dependent",
                   "サンプルレートで、特性が変わる: 44.1 kHz では、5 kHz の帯の利得が +1.0 dB（48 kHz では +0.0 dB。差 1.01 dB）" +
                       criteria},
                  // The figure that decides is shown with its digits, on both sides of the threshold.
                  {"gain just within", six(rate_element(44100, "0,0,96,0"), rate_element(192000)), Verdict::pass, "ok",
                   "~差が最大 0.96 dB、"},
                  {"a threshold with hundredths", six(rate_element(44100, "0,0,105,0"), rate_element(192000)), Verdict::pass,
                   "ok", "~差が最大 1.05 dB、", [](Thresholds& t) { t.rate_gain_tolerance_cdb = 105; }},
                  {"over a threshold with hundredths", six(rate_element(44100, "0,0,106,0"), rate_element(192000)), Verdict::warn,
                   "rate_dependent", "~差 1.1 dB）（目安: 利得の差 1.05 dB 以内", [](Thresholds& t) { t.rate_gain_tolerance_cdb = 105; }},
                  // Control-voltage outputs were left out of the gains: said so.
                  {"control-voltage output left out",
                   R"({"input_buses": 1, "output_buses": 2, "control_voltage_output_buses": 1, )" +
                       six(rate_element(44100), rate_element(192000)).substr(1),
                   Verdict::pass, "ok", "~以内）（制御電圧の出力のバス 1 本は、音声ではなく、値を保つのが役目なので、大きさの判定から外した）"},
                  {"only control-voltage outputs",
                   R"({"input_buses": 1, "output_buses": 1, "control_voltage_output_buses": 1, )" +
                       six(rate_element(44100), rate_element(192000)).substr(1),
                   Verdict::not_run, "control_voltage_only", "~出力のバスがどれも制御電圧"},
                  {"five problems",
                   six(rate_element(44100, "-500,-500,-500,-500"), rate_element(192000, "0,0,0,-300")),
                   Verdict::warn, "rate_dependent", "~（48 kHz では +0.0 dB。差 5.0 dB）、ほか 2 件（目安"},
                  {"band both unmeasured",
                   rates({rate_element(44100, "0,0,0,0", 500, 0), rate_element(48000, "0,0,0,0", 500, 0)}),
                   Verdict::pass, "ok", "~の差は最大 0.0 ミリ秒"},
                  {"band unmeasured at one rate",
                   rates({rate_element(44100, "0,0,0,0", 500, 0), rate_element(48000)}), Verdict::warn, "rate_dependent",
                   "~44.1 kHz では、1 kHz の帯の残響の長さ（T30）が 0.0 ミリ秒（48 kHz では 4.1 ミリ秒）"},
                  {"gain counts differ", rates({rate_element(44100, "0,0,0"), rate_element(48000)}), Verdict::not_run,
                   "runner_error", kCorrectnessRunnerError + "測った周波数の数が、サンプルレートで違う"},
                  {"no 48 kHz", rates({rate_element(44100), rate_element(96000)}), Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "48 kHz の結果がない"},
                  {"no rate", rates({}), Verdict::not_run, "runner_error", kCorrectnessRunnerError + "サンプルレートが 1 つもない"},
                  {"rate 0", rates({rate_element(0)}), Verdict::not_run, "runner_error", kCorrectnessRunnerError + "サンプルレートが 0"},
                  {"hostile gain", rates({rate_element(44100, "0,20001,0,0"), rate_element(48000)}), Verdict::not_run,
                   "runner_error", kCorrectnessRunnerError + "「gain_cdb」が範囲の外"},
                  {"run non-finite is not the opening's", R"({"non_finite_samples": 7, )" + six(rate_element(44100), rate_element(192000)).substr(1),
                   Verdict::pass, "ok", ""},
              });
    // Without band times: the overall time, 10 % of 20 ms or the 1 ms floor.
    const auto overall = [](int t44, int t48) {
        return rates({rate_element(44100, "0,0,0,0", t44, 0, 0, false), rate_element(48000, "0,0,0,0", t48, 0, 0, false)});
    };
    run_table(test_id::kCorrSampleRates, "{}",
              {
                  {"within 10 %", overall(22000, 20000), Verdict::pass, "ok",
                   "44.1・48 kHz で準備して、処理できた。100 Hz・1 kHz・5 kHz・10 kHz の利得は、48 kHz のときとの差が最大 0.0 dB、残響の長さ（T30。後方積分から）の差は最大 2.0 ミリ秒" + criteria},
                  {"past 10 %", overall(22001, 20000), Verdict::warn, "rate_dependent",
                   "~44.1 kHz では、残響の長さ（T30）が 22.0 ミリ秒（48 kHz では 20.0 ミリ秒）"},
                  {"floor", overall(6000, 5000), Verdict::pass, "ok", ""},
                  {"past the floor", overall(6001, 5000), Verdict::warn, "rate_dependent", ""},
              });
    // A cause is named only when the times show it: a time that lasts the
    // 48 kHz count of samples at the other rate.
    const auto at_96k = [](int t96, const std::string& gains96 = "0,0,0,0") {
        return rates({rate_element(48000, "0,0,0,0", 20000, 0, 0, false), rate_element(96000, gains96, t96, 0, 0, false)});
    };
    const std::string cause = "違った時間は、48 kHz と同じサンプル数の長さになっている（時間をサンプル数で決めている）。時間の設定を、サンプルレートに合わせて計算していないとみられる";
    run_table(test_id::kCorrSampleRates, "{}",
              {
                  {"time counted in samples", at_96k(10000), Verdict::warn, "rate_dependent", "~" + criteria + "。" + cause},
                  {"time changed otherwise", at_96k(15000), Verdict::warn, "rate_dependent",
                   "サンプルレートで、特性が変わる: 96 kHz では、残響の長さ（T30）が 15.0 ミリ秒（48 kHz では 20.0 ミリ秒）" + criteria},
                  {"gains alone", at_96k(20000, "0,0,0,-600"), Verdict::warn, "rate_dependent",
                   "サンプルレートで、特性が変わる: 96 kHz では、10 kHz の利得が -6.0 dB（48 kHz では +0.0 dB。差 6.0 dB）" + criteria},
              });
}

TEST(CorrectnessJudges, TailReported) {
    const std::string resets_clean = R"([{"mode": "restart", "after_peak_cdb": -20000, "after_offset_cdb": -20000, "non_finite": 0},
        {"mode": "reactivate", "after_peak_cdb": -20000, "after_offset_cdb": -20000, "non_finite": 0}])";
    const std::string clean = R"({"latency": 0, "tail": 0, "tail_infinite": false, "tail_too_long": false,
        "wait_samples": 96000, "level_cdb": -9000, "tail_signal": "sine", "measured_tail": 0, "still_sounding": false,
        "offset_cdb": -20000, "tail_non_finite": 0, "resets": )" + resets_clean + "}";
    const auto reset = [](const char* mode, int peak, int non_finite, int offset = -20000) {
        return R"({"resets": [{"mode": ")" + std::string(mode) + R"(", "after_peak_cdb": )" + std::to_string(peak) +
               R"(, "after_offset_cdb": )" + std::to_string(offset) + R"(, "non_finite": )" + std::to_string(non_finite) +
               "}]}";
    };
    const auto carried = [](const char* mode, int level) {
        return R"({"input_buses": 2, "output_buses": 2, "control_voltage_output_buses": 1, "resets": [{"mode": ")" +
               std::string(mode) + R"(", "after_peak_cdb": -20000, "after_offset_cdb": -20000, "control_carried_cdb": )" +
               std::to_string(level) + R"(, "non_finite": 0}]})";
    };
    const std::string offset_warning =
        "入力がないときも、出力に一定の値（直流 -60.0 dBFS）が出ていた。減っていく音ではないので、テイルとは見ない（その値を除くと、正弦波・ピンクノイズを 1 秒ずつ入れて止めてから、";
    run_table(test_id::kCorrTailReported, clean,
              {
                  {"clean", "{}", Verdict::pass, "ok",
                   "正弦波・ピンクノイズを 1 秒ずつ入れて止めてから、出力は -90.0 dBFS より下がっていた（正弦波・ピンクノイズとも 0 サンプル）。報告されたテイルは 0 サンプル、遅れは 0 サンプル。処理の停止 → 開始、無効化 → 有効化のあとに、前の音の続きは出なかった"},
                  {"too long decided first", R"({"tail_too_long": true, "tail_infinite": true, "wait_samples": 3456000})",
                   Verdict::not_run, "tail_too_long",
                   "報告された遅れとテイルが長い（待つ長さ 72.0 秒）ので、確かめていない（待つのは 20 秒まで）"},
                  {"infinite", R"({"tail": 4294967295, "tail_infinite": true, "wait_samples": 480000, "measured_tail": 147950, "resets": []})",
                   Verdict::not_run, "infinite_tail",
                   "プラグインが、テイルを「無限」と報告しているので、確かめていない。正弦波・ピンクノイズを 1 秒ずつ入れて止めてから 10.0 秒通して、出力が -90.0 dBFS より下がるまでは、長いほうで 147950 サンプル（3.08 秒）だった"},
                  {"infinite, still sounding", R"({"tail_infinite": true, "wait_samples": 480000, "still_sounding": true})",
                   Verdict::not_run, "infinite_tail", "~通して、「正弦波 1 kHz」では終わりまで、-90.0 dBFS より大きい音が出ていた"},
                  {"within the margin", R"({"tail": 1000, "measured_tail": 1511})", Verdict::pass, "ok",
                   "~より下がるまで、長いほうで 1511 サンプル（「正弦波 1 kHz」）。報告されたテイルは 1000 サンプル"},
                  {"at the margin", R"({"tail": 1000, "measured_tail": 1512})", Verdict::fail, "tail_too_short",
                   "「正弦波 1 kHz」を 1 秒入れて止めてから、出力が -90.0 dBFS より下がるまで、1512 サンプルかかった。報告されたテイルは 1000 サンプル（遅れ 0 サンプルの分は、引いてある。目安: 報告より 512 サンプル以上長くない）。ホストが、音の残っているうちに処理を止めてしまう"},
                  {"the signal that rang longer is named", R"({"tail_signal": "pink", "measured_tail": 600})", Verdict::fail,
                   "tail_too_short", "~「ピンクノイズ」を 1 秒入れて止めてから、出力が -90.0 dBFS より下がるまで、600 サンプルかかった。"},
                  {"shorter than reported", R"({"tail": 48000, "measured_tail": 100})", Verdict::pass, "ok", ""},
                  {"still sounding at the end", R"({"measured_tail": 96000, "still_sounding": true})", Verdict::fail,
                   "tail_too_short",
                   "~「正弦波 1 kHz」を 1 秒入れて止めてから 2.0 秒通しても、出力が -90.0 dBFS より下がらなかった。"},
                  // A value the output holds after the input stops is no tail:
                  // it is named for what it is, and the tail read around it.
                  {"a held offset", R"({"offset_cdb": -6000, "measured_tail": 10})", Verdict::warn, "offset_after_input",
                   offset_warning + "出力が -90.0 dBFS より下がるまで、長いほうで 10 サンプル（「正弦波 1 kHz」）。報告されたテイルは 0 サンプル、遅れは 0 サンプル）。入力がないのに、直流を出し続けている（safe.dc-offset も見る）"},
                  {"an offset at the threshold is none", R"({"offset_cdb": -9000})", Verdict::pass, "ok", ""},
                  {"an offset after a restart", reset("restart", -20000, 0, -6000), Verdict::warn, "offset_after_input",
                   "~" + offset_warning + "出力は -90.0 dBFS より下がっていた"},
                  {"an offset beside a tail too short", R"({"offset_cdb": -6000, "measured_tail": 600})", Verdict::fail,
                   "tail_too_short", "~。ほかに、入力を止めたあとも、出力に一定の値（直流 -60.0 dBFS）が残った"},
                  {"old sound after reactivation decides before an offset", reset("reactivate", -1074, 0, -6000),
                   Verdict::fail, "tail_after_reset", ""},
                  {"a silent restart only", reset("restart", -20000, 0), Verdict::pass, "ok", ""},
                  {"restart at silence", reset("restart", -9000, 0), Verdict::pass, "ok", ""},
                  {"restart one cdB above", reset("restart", -8999, 0), Verdict::warn, "tail_after_restart",
                   "ピンクノイズを 1 秒通してから、処理の停止 → 開始（setProcessing）をして無音を入れたら、前の音の続きが出てきた（ピーク -89.99 dBFS。目安 -90.0 dBFS 以下）。無効化 → 有効化のあとには、出ていない。止めて始め直しても残響を続ける作りなら、問題ない。再生を止めたら残響も切りたいなら、setProcessing で中を片づける"},
                  {"reactivation sounds", reset("reactivate", -1074, 0), Verdict::fail, "tail_after_reset",
                   "ピンクノイズを 1 秒通してから、無効化 → 有効化（setActive）をして無音を入れたら、前の音の続きが出てきた（ピーク -10.7 dBFS。目安 -90.0 dBFS 以下）。有効化のときに、中に残った音を片づけていない"},
                  {"non-finite reset counts", reset("reactivate", -20000, 1), Verdict::fail, "tail_after_reset",
                   "~（ピーク 無音。目安"},
                  // A control value held on purpose is no tail; one a reactivation
                  // carried over from before is old state.
                  {"control value carried over a reactivation", carried("reactivate", -1930), Verdict::fail, "tail_after_reset",
                   "ピンクノイズを 1 秒通してから、無効化 → 有効化（setActive）をして無音を入れたら、制御電圧の出力に、前の値がそのまま出てきた（-19.3 dBFS。作ったばかりのときの値とは違う。目安: 前の値が -90.0 dBFS を超えて残らない）。有効化のときに、中に保った値を片づけていない"},
                  {"control value at the threshold", carried("reactivate", -9000), Verdict::pass, "ok", ""},
                  {"control value kept over a restart", carried("restart", -1930), Verdict::pass, "ok",
                   "~前の音の続きは出なかった（制御電圧の出力のバス 1 本は、音声ではなく、値を保つのが役目なので、大きさの判定から外した）"},
                  {"old sound decides before a carried control value",
                   R"({"input_buses": 2, "output_buses": 2, "control_voltage_output_buses": 1, "resets": [{"mode": "reactivate", "after_peak_cdb": -1074, "after_offset_cdb": -20000, "control_carried_cdb": -1930, "non_finite": 0}]})",
                   Verdict::fail, "tail_after_reset", "~前の音の続きが出てきた（ピーク -10.7 dBFS。"},
                  {"only control-voltage outputs",
                   R"({"input_buses": 1, "output_buses": 1, "control_voltage_output_buses": 1})", Verdict::not_run,
                   "control_voltage_only", ""},
                  {"hostile carried value",
                   R"({"resets": [{"mode": "reactivate", "after_peak_cdb": -20000, "after_offset_cdb": -20000, "control_carried_cdb": 100001, "non_finite": 0}]})",
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "「control_carried_cdb」が範囲の外"},
                  {"unknown reset", reset("reboot", -20000, 0), Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "知らない片づけ方: reboot"},
                  {"no reset", R"({"resets": []})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "処理の停止・作り直しのあとの結果がない"},
                  {"non-finite first", R"({"non_finite_samples": 3, "tail_too_long": true})", Verdict::fail,
                   "non_finite", "出力に NaN・inf が 3 サンプル出た"},
                  {"hostile tail", R"({"tail": 4294967297})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「tail」が範囲の外"},
                  {"unnamed signal", R"({"tail_signal": 7})", Verdict::not_run, "runner_error", ""},
              });
}

TEST(CorrectnessJudges, LeftRight) {
    const auto record = [](const char* signal, int ll, int lr, int rl, int rr, int bl, int br) {
        const std::string s = signal;
        return R"({"signal": ")" + s + R"(", "side": "left", "left_cdb": )" + std::to_string(ll) +
               R"(, "right_cdb": )" + std::to_string(lr) + R"(}, {"signal": ")" + s +
               R"(", "side": "right", "left_cdb": )" + std::to_string(rl) + R"(, "right_cdb": )" + std::to_string(rr) +
               R"(}, {"signal": ")" + s + R"(", "side": "both", "left_cdb": )" + std::to_string(bl) +
               R"(, "right_cdb": )" + std::to_string(br) + "}";
    };
    const auto cases = [](const std::string& a, const std::string& b = "") {
        return R"({"cases": [)" + a + (b.empty() ? "" : "," + b) + "]}";
    };
    const std::string sine = record("sine", -1501, -20000, -20000, -1501, -1501, -1501);
    const std::string pink = record("pink", -1793, -20000, -20000, -1793, -1793, -1793);
    run_table(test_id::kCorrLeftRight, R"({"stereo": true})" + std::string(),
              {
                  {"clean", cases(sine, pink), Verdict::pass, "ok",
                   "左だけ・右だけ・左右同じの入力（ピンクノイズ（長い平均））で、左右は入れ替わらず、左右の出力の大きさの差は最大 0.0 dB（目安 1.0 dB 以内）"},
                  {"sine only", cases(sine), Verdict::pass, "ok", "~（正弦波とピンクノイズ）"},
                  {"swapped", cases(record("pink", -20000, -1793, -1793, -20000, -1793, -1793)), Verdict::fail,
                   "channels_swapped",
                   "左だけに「ピンクノイズ」を入れたら、出力は右のほうが大きい（左 無音、右 -17.9 dBFS）。左右が入れ替わっている"},
                  {"swap shown by the sine only", cases(record("sine", -20000, -1501, -1501, -20000, -1501, -1501), pink),
                   Verdict::pass, "ok", ""},
                  {"a difference of 300 is no swap", cases(record("pink", -2000, -1700, -20000, -2000, -2000, -2000)),
                   Verdict::pass, "ok", ""},
                  {"301 is", cases(record("pink", -2000, -1699, -20000, -2000, -2000, -2000)), Verdict::fail,
                   "channels_swapped", ""},
                  {"right side swapped", cases(record("pink", -1793, -20000, -1793, -5000, -1793, -1793)),
                   Verdict::fail, "channels_swapped", "~右だけに「ピンクノイズ」を入れたら、出力は左のほうが大きい（左 -17.9 dBFS、右 -50.0 dBFS）"},
                  {"louder but near silence", cases(record("pink", -9500, -9000, -20000, -9500, -9500, -9500)),
                   Verdict::pass, "ok", ""},
                  {"right 2 dB quieter", cases(record("pink", -1793, -20000, -20000, -1993, -1793, -1993)), Verdict::warn,
                   "channels_unbalanced",
                   "「ピンクノイズ」を、左だけに入れたときの左の出力（-17.9 dBFS）と、右だけに入れたときの右の出力（-19.9 dBFS）が、2.0 dB 違う（目安 1.0 dB 以内）。左右で処理が違っている。わざと左右を変える作り（残響・空間配置・ステレオ化など）なら問題ない（その回のプロファイルで stereo_asymmetry_allowed を 1 にするか、--plugin-kind で Fx|Spatial などを指定すると、入れ替わりだけを見る）"},
                  {"both sides unbalanced", cases(record("pink", -1793, -20000, -20000, -1793, -1793, -2000)),
                   Verdict::warn, "channels_unbalanced",
                   "~左右に同じ「ピンクノイズ」を入れたのに、左右の出力が 2.1 dB 違う（左 -17.9 dBFS、右 -20.0 dBFS。目安 1.0 dB 以内）。"},
                  {"asymmetry allowed", cases(record("pink", -1793, -20000, -20000, -2393, -1793, -1793)), Verdict::pass,
                   "ok",
                   "左だけ・右だけ・左右同じの入力（ピンクノイズ（長い平均））で、左右は入れ替わらなかった。左右が非対称でよいプラグインとして扱っているので（プロファイルの stereo_asymmetry_allowed か、種類による調整）、左右の出力の大きさの差は見ていない",
                   [](Thresholds& t) { t.stereo_asymmetry_allowed = 1; }},
                  {"all silent", cases(record("pink", -20000, -20000, -20000, -20000, -20000, -20000)), Verdict::pass,
                   "ok", "~差は最大 0.0 dB（"},
                  {"not stereo", R"({"stereo": false, "cases": []})", Verdict::not_run, "not_stereo",
                   "本線の入出力がステレオではないので、確かめていない"},
                  {"not stereo, cases malformed", R"({"stereo": false, "cases": 3})", Verdict::not_run, "runner_error",
                   kCorrectnessRunnerError + "「cases」がない、配列ではない、または多すぎる"},
                  {"unknown side", R"({"cases": [{"signal": "pink", "side": "up", "left_cdb": 0, "right_cdb": 0}]})",
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "知らない入れ方: up"},
                  {"a side missing", R"({"cases": [{"signal": "pink", "side": "left", "left_cdb": 0, "right_cdb": 0}]})",
                   Verdict::not_run, "runner_error", kCorrectnessRunnerError + "左だけ・右だけ・左右同じの 3 通りがそろっていない"},
                  {"no case", R"({"cases": []})", Verdict::not_run, "runner_error", kCorrectnessRunnerError + "測った入力が 1 つもない"},
              });
}

}  // namespace
}  // namespace quarnel::core
