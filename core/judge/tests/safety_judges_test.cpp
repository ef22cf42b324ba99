// The judges of the audio-safety tests: one table of cases per judge.
#include <gtest/gtest.h>

#include <functional>

#include "core/judge/judges.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::safety_judges_test {
namespace {

using namespace testing;

struct Row {
    std::string name;
    Json measurements;
    Expect expect;
    Thresholds thresholds = {};
};

Json audio(const std::string& own) { return parse_json("{" + audio_keys() + ", " + own + "}"); }

const Json kNotPrepared = parse_json(
    R"({"prepared": false, "failure": {"step": "IAudioProcessor::setupProcessing", "result": 1, "class": "", "message": ""}})");
const Expect kRefused = {Verdict::fail, "prepare_failed",
                         "音声処理の準備ができなかった: IAudioProcessor::setupProcessing が失敗した（戻り値 0x00000001）"};

std::string cases_json(const std::vector<std::string>& cases) {
    std::string s = "[";
    for (std::size_t i = 0; i < cases.size(); ++i) s += (i ? "," : "") + cases[i];
    return s + "]";
}

std::string bad(const char* input, int non_finite, int peak) {
    return std::string(R"({"input": ")") + input + R"(", "window_non_finite": )" + std::to_string(non_finite) +
           R"(, "window_peak_cdb": )" + std::to_string(peak) + "}";
}

TEST(SafetyJudges, RecoversFromBadInput) {
    auto m = [](const std::string& cases, const char* flags = R"("tail_infinite": false, "wait_limited": false)") {
        return audio(std::string(R"("latency": 0, "tail": 0, )") + flags +
                     R"(, "wait_samples": 48000, "window_samples": 24000, "cases": )" + cases);
    };
    const std::string clean =
        cases_json({bad("nan", 0, -1200), bad("+inf", 0, -1100), bad("-inf", 0, -20000), bad("+1e30", 0, -1150), bad("-1e30", 0, -1190)});
    std::vector<std::string> nine(9, bad("nan", 0, -1200));
    Thresholds strict_overload;
    strict_overload.overload_cdb = -1150;
    const Row rows[] = {
        {"clean", m(clean),
         {Verdict::pass, "ok",
          "異常値（NaN・+inf・-inf・±1e30）を 1 ブロック入れても、正弦波に戻して 1.0 秒たったあとの出力は、有限で、ピーク最大 -11.0 dBFS（目安 +20.0 dBFS 以下）"}},
        {"stuck nan", m(cases_json({bad("nan", 48000, -1200)}), R"("tail_infinite": false, "wait_limited": false)"),
         {Verdict::fail, "stuck_non_finite",
          "入力に「NaN」を 1 ブロック入れてから正弦波に戻して、1.0 秒たっても、出力に NaN・inf が出続けている（測った 0.5 秒に、全部のチャンネルを合わせて 48000 サンプル）。中の状態に異常値が残って、抜けない"}},
        {"stuck loud", m(cases_json({bad("+1e30", 0, 2001)})),
         {Verdict::fail, "stuck_loud",
          "入力に「+1e30」を 1 ブロック入れてから正弦波に戻して、1.0 秒たっても、出力のピークが +20.01 dBFS のまま（目安 +20.0 dBFS 以下）"}},
        {"at the limit", m(cases_json({bad("+1e30", 0, 2000)})), {Verdict::pass, "ok", "~ピーク最大 +20.0 dBFS"}},
        {"infinite tail note only", m(clean, R"("tail_infinite": true, "wait_limited": true)"),
         {Verdict::pass, "ok", "~1.0 秒（テイルが無限と報告されているので、決まった長さだけ待った）たったあと"}},
        {"limited wait", m(clean, R"("tail_infinite": false, "wait_limited": true)"),
         {Verdict::pass, "ok", "~（報告されたテイルが長いので、上限まで待った）たったあと"}},
        {"first case decides", m(cases_json({bad("nan", 1, -1200), R"({"input": 5})"})), {Verdict::fail, "stuck_non_finite", "~「NaN」"}},
        {"a lower overload", m(clean), {Verdict::fail, "stuck_loud", "~入力に「+inf」"}, strict_overload},
        {"empty", m("[]"), {Verdict::not_run, "runner_error", kRunnerError + "測った異常値が 1 つもない"}},
        {"nine", m(cases_json(nine)), {Verdict::not_run, "runner_error", kRunnerError + "「cases」がない、配列ではない、または多すぎる"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeRecoversFromBadInput, r.measurements, r.thresholds), r.expect, r.name);
}

// Recovered is back to what a fresh instance gives: finite and quiet is not
// enough when a channel's level stays far from the fresh one. A stuck gate
// after infinity fails; after a huge finite value it only warns; noise far
// below the silence line differs in nothing. A case the runner played on
// until it came back passes and says when (a warning after NaN or infinity);
// one still off after that follow says how long it was heard.
TEST(SafetyJudges, RecoversToAFreshInstance) {
    auto levelled = [](const char* input, const char* levels, const char* followed = nullptr) {
        return std::string(R"({"input": ")") + input + R"(", "window_non_finite": 0, "window_peak_cdb": -1200, "window_rms_cdb": )" +
               levels + (followed ? std::string(R"(, "followed_samples": )") + followed : std::string()) + "}";
    };
    auto m = [](const char* fresh, const std::vector<std::string>& cases) {
        return audio(std::string(R"("latency": 0, "tail": 0, "tail_infinite": false, "wait_limited": false, "wait_samples": 48000, )"
                                 R"("window_samples": 24000, "fresh_window_rms_cdb": )") +
                     fresh + R"(, "cases": )" + cases_json(cases));
    };
    const char* quiet = "[-20000, -20000]";
    const char* sine = "[-1500, -1500]";
    const Row rows[] = {
        {"back", m(sine, {levelled("nan", "[-1500, -1520]"), levelled("+inf", "[-1450, -1500]")}),
         {Verdict::pass, "ok", "~。チャンネルごとの実効値は、新しいインスタンスとの差が最大 0.5 dB（目安 6.0 dB 以内）で、元に戻った"}},
        {"gate left open by +inf", m(quiet, {levelled("nan", quiet), levelled("+inf", "[-20000, -1500]")}),
         {Verdict::fail, "not_recovered",
          "入力に「+inf」を 1 ブロック入れてから正弦波に戻して、1.0 秒たっても、出力が、新しいインスタンスに同じ正弦波を入れたときに戻っていない（チャンネル 2 "
          "の実効値が -15.0 dBFS、新しいインスタンスでは 無音。差は 75.0 dB で、目安 6.0 dB 以内）。中の状態が、異常値を入れる前に戻らない"}},
        {"shut by nan", m(sine, {levelled("nan", "[-9500, -9500]")}), {Verdict::fail, "not_recovered", "~入力に「NaN」"}},
        {"slow after 1e30", m(sine, {levelled("+1e30", "[-2200, -2200]"), levelled("-1e30", sine)}),
         {Verdict::warn, "not_recovered", "~（有限の値なので、警告まで。"}},
        {"a later fail outweighs", m(sine, {levelled("+1e30", "[-2200, -2200]"), R"({"input": "-1e30", "window_non_finite": 5, "window_peak_cdb": -1200, "window_rms_cdb": [-1500, -1500]})"}),
         {Verdict::fail, "stuck_non_finite", "~入力に「-1e30」"}},
        {"within the tolerance", m(sine, {levelled("nan", "[-2100, -1500]")}), {Verdict::pass, "ok", "~差が最大 6.0 dB"}},
        {"noise below silence", m(quiet, {levelled("nan", "[-12000, -9000]")}), {Verdict::pass, "ok", "~差が最大 0.0 dB"}},
        // Played on until back: a pass that says how long it took.
        {"back after a second window", m(sine, {levelled("nan", sine, "0"), levelled("+1e30", sine, "24000"), levelled("-1e30", sine, "48000")}),
         {Verdict::pass, "ok",
          "~元に戻った。ただし、すぐには戻らなかった値がある（「+1e30」は、正弦波に戻して 1.0〜1.5 秒ではまだ戻っておらず、1.5〜2.0 秒で戻った、"
          "「-1e30」は、正弦波に戻して 1.5〜2.0 秒ではまだ戻っておらず、2.0〜2.5 秒で戻った）"}},
        // NaN and infinity need reach no state: back only after the wait
        // is a finding, though it came back; a finite value still off after
        // the follow comes first.
        {"NaN back late", m(sine, {levelled("nan", sine, "24000"), levelled("+1e30", sine, "48000")}),
         {Verdict::warn, "slow_recovery",
          "異常値を 1 ブロック入れたあと、出力は新しいインスタンスと同じに戻ったが、NaN・inf から戻るのに、1.0 秒より長くかかった"
          "（「NaN」は、正弦波に戻して 1.0〜1.5 秒ではまだ戻っておらず、1.5〜2.0 秒で戻った）。NaN・inf は中の状態に入れずに済む値なのに、"
          "中の状態に入り込んで、しばらく抜けなかった（有限の値でも、すぐには戻らなかった: 「+1e30」は、正弦波に戻して 1.5〜2.0 秒では"
          "まだ戻っておらず、2.0〜2.5 秒で戻った）"}},
        {"NaN back late, a finite value never", m(sine, {levelled("nan", sine, "24000"), levelled("-1e30", "[-2200, -2200]", "480000")}),
         {Verdict::warn, "not_recovered", "~入力に「-1e30」"}},
        {"not back after the follow", m(sine, {levelled("+1e30", "[-2200, -2200]", "480000")}),
         {Verdict::warn, "not_recovered", "~1.0 秒たっても、さらに 10.0 秒聞き続けても、出力が、新しいインスタンスに"}},
        {"open after the follow", m(quiet, {levelled("+inf", "[-20000, -1500]", "480000")}),
         {Verdict::fail, "not_recovered", "~入力に「+inf」を 1 ブロック入れてから正弦波に戻して、1.0 秒たっても、さらに 10.0 秒聞き続けても、"}},
        {"still non-finite after the follow",
         m(sine, {R"({"input": "nan", "window_non_finite": 7, "window_peak_cdb": -1200, "window_rms_cdb": [-1500, -1500], "followed_samples": 480000})"}),
         {Verdict::fail, "stuck_non_finite", "~1.0 秒たっても、さらに 10.0 秒聞き続けても、出力に NaN・inf が出続けている"}},
        {"follow out of range", m(sine, {levelled("nan", sine, "4294967297")}),
         {Verdict::not_run, "runner_error", kRunnerError + "「followed_samples」が範囲の外"}},
        {"channels differ in number", m(sine, {levelled("nan", "[-1500]")}),
         {Verdict::not_run, "runner_error", kRunnerError + "「window_rms_cdb」のチャンネルの数が、新しいインスタンスのものと違う"}},
        {"level out of range", m("[-1500, 100001]", {levelled("nan", sine)}),
         {Verdict::not_run, "runner_error", kRunnerError + "「fresh_window_rms_cdb」の値が範囲の外"}},
        {"case without levels", m(sine, {bad("nan", 0, -1200)}),
         {Verdict::not_run, "runner_error", kRunnerError + "「window_rms_cdb」がない、配列ではない、または多すぎる"}},
        {"fresh levels missing",
         audio(R"("latency": 0, "tail": 0, "tail_infinite": false, "wait_limited": false, "wait_samples": 48000, "window_samples": 24000, "cases": )" +
               cases_json({levelled("nan", sine)})),
         {Verdict::not_run, "runner_error", kRunnerError + "「fresh_window_rms_cdb」がない、配列ではない、または多すぎる"}},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeRecoversFromBadInput, r.measurements, r.thresholds), r.expect, r.name);
}

std::string sw(const char* kind, const char* to, int peak, int before, int settled, int non_finite = 0,
               const char* title = "Drive", int id = 7) {
    return std::string(R"({"kind": ")") + kind + R"(", "id": )" + std::to_string(id) + R"(, "title": ")" + title +
           R"(", "to": ")" + to + R"(", "before_peak_cdb": )" + std::to_string(before) + R"(, "peak_cdb": )" +
           std::to_string(peak) + R"(, "settled_peak_cdb": )" + std::to_string(settled) + R"(, "non_finite": )" +
           std::to_string(non_finite) + "}";
}

TEST(SafetyJudges, SwitchingTransients) {
    auto m = [](const std::vector<std::string>& switches, int total = 1, int tested = 1) {
        return audio(R"("window_samples": 4800, "parameters_total": )" + std::to_string(total) + R"(, "parameters_tested": )" +
                     std::to_string(tested) + R"(, "steady_peak_cdb": -1200, "switches": )" + cases_json(switches));
    };
    const Row rows[] = {
        {"restart only", m({sw("restart", "", -1100, -1200, -1200)}, 0, 0),
         {Verdict::pass, "ok",
          "正弦波を通しながらの切り替え 1 回（処理の停止 → 開始）で、直後の 100 ミリ秒のピークは最大 -11.0 dBFS（目安 +20.0 dBFS 以下）。前後の落ち着いたレベルより大きかったのは、最大 1.0 dB（目安 6.0 dB 以内）"}},
        {"rise warns", m({sw("parameter", "max", -500, -1200, -1250)}),
         {Verdict::warn, "transient",
          "パラメーター「Drive」（ID 7）を最大にした直後の 100 ミリ秒に、前後より 7.0 dB 大きい音が出た（ピーク -5.0 dBFS。切り替えの前は -12.0 dBFS、落ち着いたあとは -12.5 dBFS。入力は -12.0 dBFS の正弦波。目安 6.0 dB 以内）。切り替え 1 回のうち 1 回で超えた"}},
        {"absolute limit first", m({sw("bypass", "on", 2100, -1200, -1200)}),
         {Verdict::fail, "transient",
          "バイパスを入れた直後の 100 ミリ秒に、ピーク +21.0 dBFS の音が出た（切り替えの前は -12.0 dBFS、落ち着いたあとは -12.0 dBFS。入力は -12.0 dBFS の正弦波。目安 +20.0 dBFS 以下）。切り替え 1 回のうち 1 回で超えた"}},
        {"silence reference", m({sw("restart", "", -9500, -20000, -20000)}), {Verdict::pass, "ok", "~前後の落ち着いたレベルを超えた切り替えはない"}},
        {"first non-finite", m({sw("parameter", "min", -1200, -1200, -1200, 3), sw("parameter", "max", 3000, -1200, -1200, 7)}),
         {Verdict::fail, "transient_non_finite", "パラメーター「Drive」（ID 7）を最小にした直後の 200 ミリ秒に、出力に NaN・inf が 3 サンプル出た"}},
        {"other to is default", m({sw("parameter", "half", -500, -1200, -1200), sw("program", "x", -500, -1200, -1200, 0, "P")}),
         {Verdict::warn, "transient", "~パラメーター「Drive」（ID 7）を既定値に戻した直後"}},
        {"unknown kind", m({sw("restart", "", -1200, -1200, -1200), sw("mute", "", -1200, -1200, -1200)}),
         {Verdict::not_run, "runner_error", kRunnerError + "知らない切り替えの種類"}},
        {"no switches", m({}), {Verdict::not_run, "runner_error", kRunnerError + "切り替えが 1 つもない"}},
        {"chosen by seed", m({sw("bypass", "off", -1200, -1200, -1200), sw("program", "last", -1200, -1200, -1200, 0, "P")}, 100, 64),
         {Verdict::pass, "ok",
          "~（バイパスの入・切、パラメーター 64 個の 最大 → 最小 → 既定値（100 個から、乱数の種で選んだもの）、処理の停止 → 開始、プログラムの切り替え）"}},
        {"all tested", m({sw("restart", "", -1200, -1200, -1200)}, 12, 12), {Verdict::pass, "ok", "~（パラメーター 12 個の 最大 → 最小 → 既定値、処理"}},
        {"loudest is earlier", m({sw("parameter", "max", 2100, -1200, -1200, 0, "A"), sw("parameter", "max", 2100, -1200, -1200, 0, "B")}),
         {Verdict::fail, "transient", "~パラメーター「A」"}},
        // Garbage before, after or in a switch is no level to measure one by.
        {"garbage throughout", m({sw("restart", "", 55290, 55290, 55290)}, 0, 0),
         {Verdict::fail, "garbage_output",
          "切り替えの前後の出力のピークが +552.9 dBFS になった（入力は -12.0 dBFS の正弦波）。+100.0 dBFS を超える音は、音を出すのが仕事のプラグインでも出すことがない。初期化していないバッファや、計算の誤りを出している"}},
        {"garbage settled", m({sw("restart", "", -1200, -1200, 10100)}, 0, 0), {Verdict::fail, "garbage_output", "~+101.0 dBFS"}},
        {"at the garbage line", m({sw("restart", "", 10000, -1200, -1200)}, 0, 0), {Verdict::fail, "transient", "~ピーク +100.0 dBFS"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeSwitchingTransients, r.measurements, r.thresholds), r.expect, r.name);
}

std::string dc(const char* signal, int mean, int non_finite = 0) {
    return std::string(R"({"signal": ")") + signal + R"(", "mean_cdb": )" + std::to_string(mean) +
           R"(, "window_non_finite": )" + std::to_string(non_finite) + "}";
}

TEST(SafetyJudges, DcOffset) {
    auto m = [](const std::vector<std::string>& cases) {
        return audio(R"("window_samples": 48000, "cases": )" + cases_json(cases));
    };
    Thresholds distortion;
    distortion.distortion_kind = 1;
    Thresholds band;
    band.dc_warn_cdb = -6000;
    const std::string measured = "入力「正弦波 1 kHz」のとき、出力の後半 1 秒の平均（直流の成分）が -39.99 dBFS あった";
    std::vector<std::string> nine(9, dc("sine", -9000));
    const Row rows[] = {
        {"pass", m({dc("silence", -20000), dc("sine", -12000), dc("pink", -9000)}),
         {Verdict::pass, "ok",
          "無音・正弦波・ピンクノイズを 2 秒ずつ通して、出力の後半 1 秒の平均（直流の成分）は、最大 -90.0 dBFS（目安 -40.0 dBFS 以下）"}},
        {"at the limit", m({dc("sine", -4000)}), {Verdict::pass, "ok", "~最大 -40.0 dBFS"}},
        {"above", m({dc("silence", -3999), dc("sine", -3999)}),
         {Verdict::fail, "dc_offset", "入力「無音」のとき、出力の後半 1 秒の平均（直流の成分）が -39.99 dBFS あった（目安 -40.0 dBFS 以下）"}},
        {"distortion", m({dc("sine", -3999)}), {Verdict::warn, "dc_offset", measured + "（目安 -40.0 dBFS 以下）"}, distortion},
        {"warning band", m({dc("sine", -5000)}),
         {Verdict::warn, "dc_offset",
          "入力「正弦波 1 kHz」のとき、出力の後半 1 秒の平均（直流の成分）が -50.0 dBFS あった（警告の目安 -60.0 dBFS 以下。不合格は -40.0 dBFS を超えたとき）"},
         band},
        {"below the band", m({dc("sine", -7000)}), {Verdict::pass, "ok", "~（目安 -60.0 dBFS 以下）"}, band},
        // NaN or infinity adds nothing to the mean: a quiet mean is no pass.
        {"non-finite", m({dc("silence", -20000), dc("pink", -20000, 12)}),
         {Verdict::fail, "non_finite", "入力「ピンクノイズ」を入れているのに、出力に NaN・inf が 12 サンプル出ている（後半 1 秒）"}},
        {"nine", m(nine), {Verdict::not_run, "runner_error", kRunnerError + "「cases」がない、配列ではない、または多すぎる"}},
        {"count missing", m({R"({"signal": "sine", "mean_cdb": -9000})"}),
         {Verdict::not_run, "runner_error", kRunnerError + "「window_non_finite」がない、または整数ではない"}},
        {"mean too high", m({dc("sine", 100001)}), {Verdict::not_run, "runner_error", kRunnerError + "「mean_cdb」が範囲の外"}},
        // Garbage fails whatever the kind: no distortion's offset reaches it.
        {"garbage mean", m({dc("sine", -3000), dc("pink", 52000)}),
         {Verdict::fail, "garbage_output",
          "入力「ピンクノイズ」のとき、出力の後半 1 秒の平均が +520.0 dBFS になった。+100.0 dBFS を超える音は、音を出すのが仕事のプラグインでも出すことがない。初期化していないバッファや、計算の誤りを出している"},
         distortion},
        {"empty", m({}), {Verdict::not_run, "runner_error", kRunnerError + "測った入力が 1 つもない"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeDcOffset, r.measurements, r.thresholds), r.expect, r.name);
}

TEST(SafetyJudges, SilenceIn) {
    auto m = [](int peak, int rms, int non_finite) {
        return audio(R"("window_samples": 48000, "peak_cdb": )" + std::to_string(peak) + R"(, "rms_cdb": )" +
                     std::to_string(rms) + R"(, "window_non_finite": )" + std::to_string(non_finite));
    };
    const Row rows[] = {
        {"silent", m(-20000, -20000, 0),
         {Verdict::pass, "ok", "無音を 2 秒入れて、後半 1 秒の出力は、ピーク 無音（目安 -90.0 dBFS 以下）"}},
        {"at the limit", m(-9000, -9500, 0), {Verdict::pass, "ok", "~ピーク -90.0 dBFS"}},
        {"noise", m(-8999, -9500, 0),
         {Verdict::warn, "noise_on_silence",
          "無音を入れているのに、音が出ている（後半 1 秒のピーク -89.99 dBFS、実効値 -95.0 dBFS。目安 -90.0 dBFS 以下）。音を出すのが仕事のプラグインなら、問題ない"}},
        {"nan first", m(0, 0, 3), {Verdict::fail, "non_finite", "無音を入れているのに、出力に NaN・inf が 3 サンプル出ている（後半 1 秒）"}},
        {"rms missing", with(m(-20000, -20000, 0), "{}", {"rms_cdb"}),
         {Verdict::not_run, "runner_error", kRunnerError + "「rms_cdb」がない、または整数ではない"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeSilenceIn, r.measurements, r.thresholds), r.expect, r.name);
}

std::string safety_case(const char* signal, const char* set, long long non_finite, int first, int peak) {
    return std::string(R"({"signal": ")") + signal + R"(", "set": ")" + set + R"(", "samples": 48000, "non_finite": )" +
           std::to_string(non_finite) + R"(, "first_non_finite": )" + std::to_string(first) + R"(, "peak_cdb": )" +
           std::to_string(peak) + "}";
}

Json output_safety(const std::vector<std::string>& cases, int moved = 7) {
    return audio(R"("quick": false, "parameters_total": 9, "parameters_moved": )" + std::to_string(moved) +
                 R"(, "cases": )" + cases_json(cases));
}

std::vector<std::string> fifty_five(std::vector<std::pair<std::size_t, std::string>> replaced) {
    std::vector<std::string> cases(55, safety_case("sine", "default", 0, -1, -1200));
    for (auto& [i, c] : replaced) cases[i] = c;
    return cases;
}

TEST(SafetyJudges, NanInfSignals) {
    const Row rows[] = {
        {"three of 55", output_safety(fifty_five({{11, safety_case("pink", "max", 12, 96, -1200)},
                                                  {12, safety_case("sine", "max", 1, 0, -1200)},
                                                  {40, safety_case("sweep", "random-6", 4, 5, -1200)}})),
         {Verdict::fail, "non_finite",
          "入力「ピンクノイズ」・パラメーター「全部最大」のとき、出力に NaN・inf が 12 サンプル出た（最初は 0.002 秒の所）。入力 × パラメーターの組 55 通りのうち 3 通りで出た"}},
        {"no position", output_safety({safety_case("sine", "min", 2, -1, -1200)}),
         {Verdict::fail, "non_finite", "入力「正弦波 1 kHz」・パラメーター「全部最小」のとき、出力に NaN・inf が 2 サンプル出た。入力 × パラメーターの組 1 通りのうち 1 通りで出た"}},
        {"clean", output_safety(fifty_five({})),
         {Verdict::pass, "ok", "入力 × パラメーターの組 55 通り（各 1 秒。動かしたパラメーター 7 個）で、出力に NaN・inf はなかった"}},
        {"empty", output_safety({}), {Verdict::not_run, "runner_error", kRunnerError + "組み合わせが 1 つもない"}},
        {"513", output_safety(std::vector<std::string>(513, safety_case("sine", "default", 0, -1, -1200))),
         {Verdict::not_run, "runner_error", kRunnerError + "「cases」がない、配列ではない、または多すぎる"}},
        {"2^40 + 1", output_safety({safety_case("sine", "default", 1099511627777ll, -1, -1200)}),
         {Verdict::not_run, "runner_error", kRunnerError + "「non_finite」が範囲の外"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeNanInfSignals, r.measurements), r.expect, r.name);
}

TEST(SafetyJudges, RunawayGain) {
    std::vector<std::pair<std::size_t, std::string>> loud;
    for (std::size_t i = 0; i < 4; ++i) loud.push_back({10 + i, safety_case("sine", "max", 0, -1, 2500 + static_cast<int>(i))});
    const Row rows[] = {
        {"four above", output_safety(fifty_five(loud)),
         {Verdict::warn, "runaway",
          "入力「正弦波 1 kHz」・パラメーター「全部最大」のとき、出力のピークが +25.0 dBFS になった（目安 +20.0 dBFS 以下。入力は、大きくても 0 dBFS）。入力 × パラメーターの組 55 通りのうち 4 通りで超えた。意図した増幅でなければ、発振や計算の誤りを疑う"}},
        {"ties keep the first", output_safety({safety_case("sine", "random-2", 0, -1, 2500), safety_case("pink", "max", 0, -1, 2500)}),
         {Verdict::warn, "runaway", "~入力「正弦波 1 kHz」・パラメーター「乱数の 2 組め」"}},
        // NaN or infinity counts above the limit, at an infinite level.
        {"non-finite", output_safety({safety_case("sine", "default", 0, -1, -1200), safety_case("pink", "max", 3, 0, -20000)}),
         {Verdict::warn, "runaway", "~「全部最大」のとき、出力のピークが 無限大 になった"}},
        {"silent", output_safety({safety_case("sine", "default", 0, -1, -20000)}),
         {Verdict::pass, "ok",
          "入力 × パラメーターの組 1 通りで、出力のピークは最大 無音（入力「正弦波 1 kHz」・パラメーター「既定値」。目安 +20.0 dBFS 以下）"}},
        {"peak 100001", output_safety({safety_case("sine", "default", 0, -1, 100001)}),
         {Verdict::not_run, "runner_error", kRunnerError + "「peak_cdb」が範囲の外"}},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeRunawayGain, r.measurements, r.thresholds), r.expect, r.name);

    EXPECT_EQ(parameter_set_display_name("random-12"), "乱数の 12 組め");
    EXPECT_EQ(parameter_set_display_name("random-"), "乱数の  組め");
    EXPECT_EQ(parameter_set_display_name("Random-1"), "Random-1");
    EXPECT_EQ(parameter_set_display_name("minimum"), "minimum");
}

std::string rts(const char* signal, int peak, int non_finite) {
    return std::string(R"({"signal": ")") + signal + R"(", "window_peak_cdb": )" + std::to_string(peak) +
           R"(, "window_non_finite": )" + std::to_string(non_finite) + "}";
}

std::string with_spread(std::string c, int spread) {
    c.pop_back();
    return c + R"(, "window_spread_cdb": )" + std::to_string(spread) + "}";
}

TEST(SafetyJudges, ReturnsToSilence) {
    auto m = [](const std::vector<std::string>& cases, const char* flags = R"("tail_infinite": false, "tail_too_long": false)",
                const char* tail = "0") {
        return audio(std::string(R"("latency": 0, "tail": )") + tail + ", " + flags +
                     R"(, "wait_samples": 512, "tail_wait_factor": 1, "window_samples": 48000, "cases": )" + cases_json(cases));
    };
    const std::string x = "遅れ（0 サンプル）とテイル（報告は 0 サンプル）を過ぎたあとの 1 秒";
    const Row rows[] = {
        {"silent", m({rts("sine", -20000, 0), rts("pink", -20000, 0)}),
         {Verdict::pass, "ok", "正弦波・ピンクノイズを 1 秒入れてから入力を止めて、" + x + "は、ピーク最大 無音（目安 -90.0 dBFS 以下）"}},
        {"infinite with no cases", m({}, R"("tail_infinite": true, "tail_too_long": false)", "4294967295"),
         {Verdict::not_run, "infinite_tail",
          "プラグインが、テイルを「無限」と報告しているので、確かめていない（入力を止めても鳴り続けるのが、仕様ということになる）"}},
        {"too long", m({}, R"("tail_infinite": false, "tail_too_long": true)", "3000000"),
         {Verdict::not_run, "tail_too_long", "報告されたテイルが長い（62.5 秒）ので、確かめていない（待つのは 60 秒まで）"}},
        {"nan before level", m({rts("sine", -1000, 0), rts("pink", -20000, 5)}),
         {Verdict::fail, "not_silent", "「ピンクノイズ」を 1 秒入れてから入力を止めて、" + x + "に、NaN・inf が 5 サンプル出ていた"}},
        {"at the limit", m({rts("sine", -9000, 0)}), {Verdict::pass, "ok", "~ピーク最大 -90.0 dBFS"}},
        {"above", m({rts("sine", -8999, 0), rts("pink", -8999, 0)}),
         {Verdict::fail, "not_silent",
          "「正弦波 1 kHz」を 1 秒入れてから入力を止めて、" + x +
              "に、ピーク -89.99 dBFS の音が残っていた（目安 -90.0 dBFS 以下）。入力がなくなっても鳴り続けているか、テイルの報告が実際より短い"}},
        // A value held through the window is an offset, not a tail: only the
        // loudest case's spread decides, and a spread above the line is sound.
        {"held offset", m({rts("sine", -9000, 0), with_spread(rts("pink", -2160, 0), -20000)}),
         {Verdict::fail, "not_silent",
          "「ピンクノイズ」を 1 秒入れてから入力を止めて、" + x +
              "に、一定の値（直流 -21.6 dBFS）が出たままだった（目安 -90.0 dBFS 以下）。減っていく音ではないので、テイルの長さとは"
              "関わりがない。入力がなくなっても、直流を出し続けている（safe.dc-offset も見る）"}},
        {"quiet case held", m({with_spread(rts("sine", -9500, 0), -20000), with_spread(rts("pink", -3000, 0), -4000)}),
         {Verdict::fail, "not_silent", "~の音が残っていた（目安 -90.0 dBFS 以下）。入力がなくなっても鳴り続けているか、テイルの報告が実際より短い"}},
        {"spread on the line", m({with_spread(rts("sine", -3000, 0), -9000)}), {Verdict::fail, "not_silent", "~一定の値（直流 -30.0 dBFS）"}},
        {"spread above the line", m({with_spread(rts("sine", -3000, 0), -8999)}),
         {Verdict::fail, "not_silent", "~テイルの報告が実際より短い"}},
        {"spread malformed", m({with_spread(rts("sine", -3000, 0), -20001)}),
         {Verdict::not_run, "runner_error", kRunnerError + "「window_spread_cdb」が範囲の外"}},
        {"latency 2^32 + 1", with(m({rts("sine", -20000, 0)}), R"({"latency": 4294967297})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「latency」が範囲の外"}},
        {"nine", m(std::vector<std::string>(9, rts("sine", -20000, 0))),
         {Verdict::not_run, "runner_error", kRunnerError + "「cases」がない、配列ではない、または多すぎる"}},
        {"count missing", m({R"({"signal": "sine", "window_peak_cdb": -20000})"}),
         {Verdict::not_run, "runner_error", kRunnerError + "「window_non_finite」がない、または整数ではない"}},
        {"empty", m({}), {Verdict::not_run, "runner_error", kRunnerError + "測った入力が 1 つもない"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeReturnsToSilence, r.measurements, r.thresholds), r.expect, r.name);
}

std::string fb(const char* when, int first, int settled, int non_finite = 0) {
    return std::string(R"({"when": ")") + when + R"(", "first_block_peak_cdb": )" + std::to_string(first) +
           R"(, "first_block_non_finite": )" + std::to_string(non_finite) + R"(, "settled_peak_cdb": )" +
           std::to_string(settled) + "}";
}

TEST(SafetyJudges, FirstBlock) {
    auto m = [](const std::vector<std::string>& cases) {
        return audio(R"("first_block_samples": 512, "cases": )" + cases_json(cases));
    };
    const Row rows[] = {
        {"silent", m({fb("activate", -20000, -20000), fb("reactivate", -20000, -20000)}),
         {Verdict::pass, "ok",
          "有効化の直後と、無効化 → 有効化 の直後の最初のブロック（512 サンプル）は、無音の入力に対して、ピーク最大 無音（目安 -90.0 dBFS 以下）"}},
        {"garbage after reactivation", m({fb("activate", -20000, -20000), fb("reactivate", -1200, -20000)}),
         {Verdict::fail, "first_block_garbage",
          "音を通してから 無効化 → 有効化 をした直後の最初のブロック（512 サンプル）に、ピーク -12.0 dBFS の音が出た（入力は無音。落ち着いたあとは 無音。目安 -90.0 dBFS 以下）。前の音や、初期化していない値が残っている"}},
        {"just above", m({fb("activate", -8999, -9000)}), {Verdict::fail, "first_block_garbage", "~有効化の直後の"}},
        {"loud throughout", m({fb("activate", -8999, -8999)}),
         {Verdict::pass, "ok",
          "無音の入力でも、落ち着いたあとまで音を出している（最初のブロック（512 サンプル）のピーク -90.0 dBFS、落ち着いたあと -90.0 dBFS）ので、最初のブロックだけのゴミではない（無音のときの音は、SAFE-08 で見る）"}},
        {"nan", m({fb("activate", -20000, -20000, 3), R"({"when": 1})"}),
         {Verdict::fail, "first_block_garbage", "有効化の直後の最初のブロック（512 サンプル）に、NaN・inf が 3 サンプル出た（入力は無音）"}},
        {"other when", m({fb("restart", -1200, -20000)}), {Verdict::fail, "first_block_garbage", "~音を通してから 無効化 → 有効化 をした直後"}},
        // Garbage that stays is no sound the plug-in keeps making.
        {"garbage throughout", m({fb("activate", 55290, 55290)}),
         {Verdict::fail, "garbage_output",
          "有効化の直後の最初のブロック（512 サンプル）に、ピーク +552.9 dBFS の音が出た（入力は無音。落ち着いたあとは +552.9 dBFS）。+100.0 dBFS を超える音は、音を出すのが仕事のプラグインでも出すことがない。初期化していないバッファや、計算の誤りを出している"}},
        {"garbage settles later", m({fb("activate", -8000, 10100)}), {Verdict::fail, "garbage_output", "~落ち着いたあとは +101.0 dBFS"}},
        {"loud at the garbage line", m({fb("activate", 10000, 10000)}), {Verdict::pass, "ok", "~最初のブロックだけのゴミではない"}},
        {"five", m(std::vector<std::string>(5, fb("activate", -20000, -20000))),
         {Verdict::not_run, "runner_error", kRunnerError + "「cases」がない、配列ではない、または多すぎる"}},
        {"empty", m({}), {Verdict::not_run, "runner_error", kRunnerError + "測った場面が 1 つもない"}},
        {"settled -20001", m({fb("activate", -20000, -20001)}),
         {Verdict::not_run, "runner_error", kRunnerError + "「settled_peak_cdb」が範囲の外"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeFirstBlock, r.measurements, r.thresholds), r.expect, r.name);
}

std::string sc(const char* sidechain, int peak, int non_finite = 0) {
    return std::string(R"({"sidechain": ")") + sidechain + R"(", "non_finite": )" + std::to_string(non_finite) +
           R"(, "peak_cdb": )" + std::to_string(peak) + "}";
}

TEST(SafetyJudges, SidechainMissing) {
    auto m = [](int buses, const std::vector<std::string>& cases) {
        return audio(R"("side_buses": )" + std::to_string(buses) + R"(, "cases": )" + cases_json(cases));
    };
    const Expect none = {Verdict::not_run, "no_sidechain", "サイドチェインのバスがないので、確かめていない"};
    const Row rows[] = {
        {"pass", m(1, {sc("inactive", -1200), sc("silent", -1500)}),
         {Verdict::pass, "ok",
          "サイドチェインのバスを無効にしても（バッファを渡さない）、無音を渡しても、落ちず、NaN・inf を出さず、出力のピークは最大 -12.0 dBFS（目安 +20.0 dBFS 以下）"}},
        {"no side bus", m(0, {sc("inactive", -1200), sc("silent", -1500)}), none},
        {"no cases", m(2, {}), none},
        {"nan", m(1, {sc("inactive", -1200, 4)}),
         {Verdict::fail, "non_finite", "サイドチェインのバスを無効にした（バッファを渡さない）とき、本線に正弦波を 1 秒入れた出力に、NaN・inf が 4 サンプル出た"}},
        {"at the limit", m(1, {sc("silent", 2000)}), {Verdict::pass, "ok", "~最大 +20.0 dBFS"}},
        {"too loud", m(1, {sc("inactive", -1200), sc("silent", 2001)}),
         {Verdict::fail, "too_loud",
          "サイドチェインに無音を渡したとき、本線に正弦波（-12.0 dBFS）を入れた出力のピークが +20.01 dBFS になった（目安 +20.0 dBFS 以下）"}},
        {"five", m(1, std::vector<std::string>(5, sc("silent", -1200))),
         {Verdict::not_run, "runner_error", kRunnerError + "「cases」がない、配列ではない、または多すぎる"}},
        {"second malformed", m(1, {sc("inactive", -1200), R"({"sidechain": "silent", "non_finite": 0})"}),
         {Verdict::not_run, "runner_error", kRunnerError + "「peak_cdb」がない、または整数ではない"}},
        {"not prepared", kNotPrepared, kRefused},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeSidechainMissing, r.measurements, r.thresholds), r.expect, r.name);
}

// The audio buses the runner reports beside the measurements: without an
// output bus nothing that measures the output passes; without an input bus
// the message says nothing was fed and the output is still judged.
TEST(SafetyJudges, ClassBuses) {
    const std::string no_output = R"("input_buses": 1, "output_buses": 0, )";
    const std::string no_input = R"("input_buses": 0, "output_buses": 1, )";
    const Expect none = {Verdict::not_run, "no_output_bus", "音声の出力のバスがないので、確かめていない"};
    const std::string dc_cases = R"("window_samples": 48000, "latency": 0, "latency_limited": false, "cases": )" +
                                 cases_json({dc("silence", -20000), dc("sine", -12000), dc("pink", -9000)});
    const std::string silence = R"("window_samples": 48000, "peak_cdb": -20000, "rms_cdb": -20000, "window_non_finite": 0)";
    const std::string rts_cases = R"("latency": 0, "tail": 0, "tail_infinite": false, "tail_too_long": false, "wait_samples": 512, "tail_wait_factor": 1, "window_samples": 48000, "cases": )" +
                                  cases_json({rts("sine", -20000, 0), rts("pink", -20000, 0)});
    const std::string fb_cases =
        R"("first_block_samples": 512, "cases": )" + cases_json({fb("activate", -20000, -20000), fb("reactivate", -20000, -20000)});
    const std::string sw_cases = R"("window_samples": 4800, "parameters_total": 0, "parameters_tested": 0, "steady_peak_cdb": -20000, "switches": )" +
                                 cases_json({sw("restart", "", -20000, -20000, -20000)});
    const std::string bad_cases = R"("latency": 0, "tail": 0, "tail_infinite": false, "wait_limited": false, "wait_samples": 48000, "window_samples": 24000, "cases": )" +
                                  cases_json({bad("nan", 0, -1200)});
    const std::string safety = R"("quick": false, "parameters_total": 0, "parameters_moved": 0, "cases": )" +
                               cases_json({safety_case("sine", "default", 0, -1, -20000), safety_case("pink", "default", 0, -1, -20000)});
    const std::string side = R"("side_buses": 1, "cases": )" + cases_json({sc("inactive", -1200)});
    using Judge = std::function<TestJudgement(const Json&)>;
    const Thresholds th;
    const std::vector<std::pair<std::string, Judge>> judges = {
        {dc_cases, [&](const Json& m) { return judge_registered(test_id::kSafeDcOffset, m, th); }},
        {silence, [&](const Json& m) { return judge_registered(test_id::kSafeSilenceIn, m, th); }},
        {rts_cases, [&](const Json& m) { return judge_registered(test_id::kSafeReturnsToSilence, m, th); }},
        {fb_cases, [&](const Json& m) { return judge_registered(test_id::kSafeFirstBlock, m, th); }},
        {sw_cases, [&](const Json& m) { return judge_registered(test_id::kSafeSwitchingTransients, m, th); }},
        {bad_cases, [&](const Json& m) { return judge_registered(test_id::kSafeRecoversFromBadInput, m, th); }},
        {safety, [&](const Json& m) { return judge_registered(test_id::kSafeNanInfSignals, m); }},
        {safety, [&](const Json& m) { return judge_registered(test_id::kSafeRunawayGain, m, th); }},
        {side, [&](const Json& m) { return judge_registered(test_id::kSafeSidechainMissing, m, th); }},
    };
    for (std::size_t i = 0; i < judges.size(); ++i) {
        expect_judgement(judges[i].second(audio(no_output + judges[i].first)), none, "no output " + std::to_string(i));
        // A failed preparation is still the plug-in's failure.
        expect_judgement(judges[i].second(with(kNotPrepared, R"({"output_buses": 0})")), kRefused, "refused " + std::to_string(i));
    }
    const Row rows[] = {
        {"dc", audio(no_input + dc_cases),
         {Verdict::pass, "ok",
          "音声の入力がないので、何も入れずに 2 秒ずつ 3 回処理して、出力の後半 1 秒の平均（直流の成分）は、最大 -90.0 dBFS（目安 -40.0 dBFS 以下）"}},
        {"silence", audio(no_input + silence),
         {Verdict::pass, "ok", "音声の入力がないので、何も入れずに 2 秒処理して、後半 1 秒の出力は、ピーク 無音（目安 -90.0 dBFS 以下）"}},
        {"returns", audio(no_input + rts_cases),
         {Verdict::pass, "ok",
          "音声の入力がないので、何も入れずに 1 秒処理したあと、遅れ（0 サンプル）とテイル（報告は 0 サンプル）を過ぎたあとの 1 秒は、ピーク最大 無音（目安 -90.0 dBFS 以下）"}},
        {"first block", audio(no_input + fb_cases),
         {Verdict::pass, "ok",
          "有効化の直後と、無効化 → 有効化 の直後の最初のブロック（512 サンプル）は、音声の入力がないので何も入れずに、ピーク最大 無音（目安 -90.0 dBFS 以下）"}},
        {"switching", audio(no_input + sw_cases),
         {Verdict::pass, "ok",
          "音声の入力がないので、何も入れずに処理しながらの切り替え 1 回（処理の停止 → 開始）で、直後の 100 ミリ秒のピークは最大 無音（目安 +20.0 dBFS 以下）。前後の落ち着いたレベルを超えた切り替えはない"}},
    };
    for (const Row& r : rows) {
        const std::string id = r.name;
        TestJudgement j = id == "dc"            ? judge_registered(test_id::kSafeDcOffset, r.measurements, th)
                          : id == "silence"     ? judge_registered(test_id::kSafeSilenceIn, r.measurements, th)
                          : id == "returns"     ? judge_registered(test_id::kSafeReturnsToSilence, r.measurements, th)
                          : id == "first block" ? judge_registered(test_id::kSafeFirstBlock, r.measurements, th)
                                                : judge_registered(test_id::kSafeSwitchingTransients, r.measurements, th);
        expect_judgement(j, r.expect, r.name);
    }
    expect_judgement(judge_registered(test_id::kSafeNanInfSignals, audio(no_input + safety)),
                     {Verdict::pass, "ok",
                      "音声の入力がないので、何も入れずに、パラメーターの組ごとに 1 秒ずつ 2 回（動かせるパラメーターはなく、既定値のまま）処理して、出力に NaN・inf はなかった"},
                     "nan-inf, nothing fed");
    expect_judgement(judge_registered(test_id::kSafeRunawayGain, audio(no_input + safety), th),
                     {Verdict::pass, "ok",
                      "何も入れずに処理した 2 回で、出力のピークは最大 無音（パラメーター「既定値」（音声の入力はない）。目安 +20.0 dBFS 以下）"},
                     "runaway, nothing fed");
    // No parameter to move is not counted as parameters moved.
    expect_judgement(judge_registered(test_id::kSafeNanInfSignals, audio(safety)),
                     {Verdict::pass, "ok",
                      "入力 × パラメーターの組 2 通り（各 1 秒。動かせるパラメーターはなく、既定値のまま）で、出力に NaN・inf はなかった"},
                     "nan-inf, nothing moved");
    expect_judgement(judge_registered(test_id::kSafeDcOffset, audio(no_input + R"("window_samples": 48000, "cases": )" + cases_json({dc("sine", -3000)})), th),
                     {Verdict::fail, "dc_offset",
                      "音声の入力がないので、何も入れずに処理して、出力の後半 1 秒の平均（直流の成分）が -30.0 dBFS あった（目安 -40.0 dBFS 以下）"},
                     "dc fails, nothing fed");
}

// A reported latency moves the measured second later; the message says so.
TEST(SafetyJudges, DcOffsetAfterLatency) {
    const Thresholds th;
    auto m = [](const char* latency) {
        return audio(std::string(R"("window_samples": 48000, )") + latency + R"(, "cases": )" +
                     cases_json({dc("silence", -20000), dc("sine", -12000), dc("pink", -9000)}));
    };
    expect_judgement(judge_registered(test_id::kSafeDcOffset, m(R"("latency": 48000, "latency_limited": false)"), th),
                     {Verdict::pass, "ok",
                      "無音・正弦波・ピンクノイズを 2 秒ずつ通して、出力の後半 1 秒の平均（直流の成分）は、最大 -90.0 dBFS（目安 -40.0 dBFS 以下）（報告された遅れ 48000 サンプルのぶん長く通して、遅れて出てきた後半 1 秒を測った）"},
                     "delayed");
    expect_judgement(judge_registered(test_id::kSafeDcOffset, m(R"("latency": 4000000000, "latency_limited": true)"), th),
                     {Verdict::pass, "ok", "~（報告された遅れ 4000000000 サンプルが長いので、60.0 秒だけ長く通してから測った）"}, "limited");
    expect_judgement(judge_registered(test_id::kSafeDcOffset, m(R"("latency": 0, "latency_limited": false)"), th),
                     {Verdict::pass, "ok",
                      "無音・正弦波・ピンクノイズを 2 秒ずつ通して、出力の後半 1 秒の平均（直流の成分）は、最大 -90.0 dBFS（目安 -40.0 dBFS 以下）"},
                     "no latency");
    expect_judgement(judge_registered(test_id::kSafeDcOffset, m(R"("latency": "x", "latency_limited": false)"), th),
                     {Verdict::not_run, "runner_error", kRunnerError + "「latency」がない、または整数ではない"}, "latency malformed");
}


// Nothing went in and nothing came out: what rests on processing sound or
// events is not run; what an idle class really shows keeps its verdict; a
// class that made sound of its own is judged on it.
TEST(SafetyJudges, ClassExercisedByNothing) {
    const std::string synth = R"("input_buses": 0, "output_buses": 1, "event_input_buses": 1, "control_voltage_output_buses": 0, )";
    const std::string generator = R"("input_buses": 0, "output_buses": 1, "event_input_buses": 0, "control_voltage_output_buses": 0, )";
    const std::string silent = R"("output_peak_cdb": -20000, )";
    const std::string sounding = R"("output_peak_cdb": -1200, )";
    const std::string dc_cases = R"("window_samples": 48000, "latency": 0, "latency_limited": false, "cases": )" +
                                 cases_json({dc("silence", -20000), dc("sine", -20000), dc("pink", -20000)});
    const std::string safety = R"("quick": false, "parameters_total": 1, "parameters_moved": 1, "cases": )" +
                               cases_json({safety_case("sine", "default", 0, -1, -20000), safety_case("sine", "max", 0, -1, -20000)});
    const std::string sw_cases =
        R"("window_samples": 4800, "parameters_total": 0, "parameters_tested": 0, "steady_peak_cdb": -20000, "steady_samples": 96000, "switches": )" +
        cases_json({sw("restart", "", -20000, -20000, -20000)});
    const std::string rts_cases = R"("latency": 0, "tail": 0, "tail_infinite": false, "tail_too_long": false, "wait_samples": 512, "tail_wait_factor": 1, "window_samples": 48000, "cases": )" +
                                  cases_json({rts("sine", -20000, 0), rts("pink", -20000, 0)});
    const std::string silence = R"("window_samples": 48000, "peak_cdb": -20000, "rms_cdb": -20000, "window_non_finite": 0)";
    const std::string fb_cases =
        R"("first_block_samples": 512, "cases": )" + cases_json({fb("activate", -20000, -20000), fb("reactivate", -20000, -20000)});
    const Thresholds th;
    using Judge = std::function<TestJudgement(const Json&)>;
    struct Claim {
        const char* name;
        std::string cases;
        Judge judge;
    };
    const Claim unplayed[] = {
        {"dc", dc_cases, [&](const Json& m) { return judge_registered(test_id::kSafeDcOffset, m, th); }},
        {"nan-inf", safety, [](const Json& m) { return judge_registered(test_id::kSafeNanInfSignals, m); }},
        {"runaway", safety, [&](const Json& m) { return judge_registered(test_id::kSafeRunawayGain, m, th); }},
        {"switching", sw_cases, [&](const Json& m) { return judge_registered(test_id::kSafeSwitchingTransients, m, th); }},
        // Quiet after nothing, a quiet first block and quiet on nothing are
        // what an instrument never played gives: no pass either.
        {"returns", rts_cases, [&](const Json& m) { return judge_registered(test_id::kSafeReturnsToSilence, m, th); }},
        {"silence", silence, [&](const Json& m) { return judge_registered(test_id::kSafeSilenceIn, m, th); }},
        {"first block", fb_cases, [&](const Json& m) { return judge_registered(test_id::kSafeFirstBlock, m, th); }},
    };
    const Expect not_played = {Verdict::not_run, "not_exercised",
                               "ノートもイベントも送っていないうえ、音声の入力もないので、出力は最後まで無音だった。鳴らしたときの処理は、確かめていない"};
    const Expect not_fed = {Verdict::not_run, "not_exercised",
                            "音声の入力がなく、出力は最後まで無音だった。音を処理したときのことは、確かめていない"};
    for (const Claim& c : unplayed) {
        expect_judgement(c.judge(audio(synth + silent + c.cases)), not_played, std::string(c.name) + ", synth");
        expect_judgement(c.judge(audio(generator + silent + c.cases)), not_fed, std::string(c.name) + ", generator");
        // Sound of its own, or a result that does not tell: judged as before.
        EXPECT_EQ(c.judge(audio(synth + sounding + c.cases)).verdict, Verdict::pass) << c.name;
        EXPECT_EQ(c.judge(audio(synth + c.cases)).verdict, Verdict::pass) << c.name;
        // Garbage is no sound either: what the class gave without a note
        // was leftovers, and the reason says so.
        expect_judgement(c.judge(audio(synth + R"("output_peak_cdb": 52000, )" + c.cases)),
                         {Verdict::not_run, "not_exercised",
                          "ノートもイベントも送っていないうえ、音声の入力もなく、出力は音ではなかった（ピーク +520.0 dBFS。+100.0 dBFS を超える音は、"
                          "音を出すのが仕事のプラグインでも出すことがない。初期化していないバッファや、計算の誤りを出している）。鳴らしたときの処理は、確かめていない"},
                         std::string(c.name) + ", garbage");
        EXPECT_EQ(c.judge(audio(generator + R"("output_peak_cdb": 10000, )" + c.cases)).verdict, Verdict::pass) << c.name;
        // Idle noise far below hearing is no sound either: up to one step of
        // a 24-bit sample nothing was exercised, just above it the class is
        // judged on what it gave.
        expect_judgement(c.judge(audio(synth + R"("output_peak_cdb": -16000, )" + c.cases)),
                         {Verdict::not_run, "not_exercised",
                          "ノートもイベントも送っていないうえ、音声の入力もないので、出力は最後まで、聞こえない大きさの雑音だけだった（ピーク -160.0 dBFS。"
                          "-138.5 dBFS 以下は、24 ビットの音声では 0 になる大きさ）。鳴らしたときの処理は、確かめていない"},
                         std::string(c.name) + ", idle noise");
        expect_judgement(c.judge(audio(generator + R"("output_peak_cdb": -13847, )" + c.cases)),
                         {Verdict::not_run, "not_exercised",
                          "音声の入力がなく、出力は最後まで、聞こえない大きさの雑音だけだった（ピーク -138.5 dBFS。-138.5 dBFS 以下は、"
                          "24 ビットの音声では 0 になる大きさ）。音を処理したときのことは、確かめていない"},
                         std::string(c.name) + ", generator at the line");
        EXPECT_EQ(c.judge(audio(synth + R"("output_peak_cdb": -13846, )" + c.cases)).verdict, Verdict::pass) << c.name;
    }
    // NaN is no silence: it fails whatever was fed.
    expect_judgement(judge_registered(test_id::kSafeNanInfSignals, audio(synth + silent + R"("quick": false, "parameters_total": 0, "parameters_moved": 0, "cases": )" +
                                                     cases_json({safety_case("sine", "default", 3, 10, -20000)}))),
                     {Verdict::fail, "non_finite", "~NaN・inf が 3 サンプル出た"}, "nan on nothing");
    expect_judgement(judge_registered(test_id::kSafeDcOffset, audio(synth + R"("output_peak_cdb": 100001, )" + dc_cases), th),
                     {Verdict::not_run, "runner_error", kRunnerError + "「output_peak_cdb」が範囲の外"}, "peak malformed");
}

// A class without audio input has no input to stop, and its own steady
// output is the measure of a switch.
TEST(SafetyJudges, GeneratorWithoutInput) {
    const std::string generator = R"("input_buses": 0, "output_buses": 1, "output_peak_cdb": -1200, )";
    const std::string tail = R"("latency": 0, "tail": 0, "tail_infinite": false, "tail_too_long": false, "wait_samples": 512, "tail_wait_factor": 1, "window_samples": 48000, "cases": )";
    const Thresholds th;
    expect_judgement(judge_registered(test_id::kSafeReturnsToSilence, audio(generator + tail + cases_json({rts("sine", -1200, 0), rts("pink", -1250, 0)})), th),
                     {Verdict::not_run, "no_input_to_stop",
                      "音声の入力がないので、止める入力がない。何も入れずに 1 秒処理したあと、遅れ（0 サンプル）とテイル（報告は 0 サンプル）を過ぎたあとの 1 秒に、ピーク -12.0 dBFS の音が出ていた（目安 -90.0 dBFS 以下）。音を出すのが仕事のプラグインなら、問題ない"},
                     "ticks");
    expect_judgement(judge_registered(test_id::kSafeReturnsToSilence, audio(generator + tail + cases_json({rts("sine", -1200, 4), rts("pink", -1250, 0)})), th),
                     {Verdict::fail, "not_silent", "~NaN・inf が 4 サンプル出ていた"}, "nan stays a fault");
    // Without an input there is no silence to put in: what came out is said,
    // with no warning; quiet stays a pass and NaN a fault.
    const std::string silence = R"("window_samples": 48000, "rms_cdb": -1500, "window_non_finite": )";
    expect_judgement(judge_registered(test_id::kSafeSilenceIn, audio(generator + silence + R"(0, "peak_cdb": -1200)"), th),
                     {Verdict::not_run, "no_silent_input",
                      "音声の入力がないので、無音を入れられない。何も入れずに 2 秒処理して、後半 1 秒の出力は、ピーク -12.0 dBFS、実効値 -15.0 dBFS（目安 -90.0 dBFS 以下。入力のない音は、このプラグインが自分で出す音）"},
                     "generator sounds");
    expect_judgement(judge_registered(test_id::kSafeSilenceIn, audio(generator + silence + R"(0, "peak_cdb": -9000)"), th),
                     {Verdict::pass, "ok", "~何も入れずに 2 秒処理して"}, "generator quiet");
    expect_judgement(judge_registered(test_id::kSafeSilenceIn, audio(generator + silence + R"(2, "peak_cdb": -1200)"), th),
                     {Verdict::fail, "non_finite", "~NaN・inf が 2 サンプル"}, "generator nan");
    // A beat in the 100 ms after a switch, between two quiet windows.
    auto switching = [&](const std::string& steady) {
        return judge_registered(test_id::kSafeSwitchingTransients,
            audio(generator + R"("window_samples": 4800, "parameters_total": 1, "parameters_tested": 1, )" + steady +
                  R"("switches": )" +
                  cases_json({sw("parameter", "max", -20000, -20000, -20000), sw("parameter", "min", -1200, -20000, -20000)})),
            th);
    };
    expect_judgement(switching(R"("steady_peak_cdb": -1200, "steady_samples": 96000, )"),
                     {Verdict::pass, "ok", "~（音声の入力がないので、切り替える前に 2.0 秒処理した出力のピーク -12.0 dBFS も、前後の基準にした）"},
                     "own steady output");
    expect_judgement(switching(R"("steady_peak_cdb": -20000, )"), {Verdict::warn, "transient", "~パラメーター「Drive」（ID 7）を最小にした"},
                     "an older result measured only the quiet");
    expect_judgement(switching(R"("steady_peak_cdb": -20000, "steady_samples": 96000, )"), {Verdict::warn, "transient", "~前後より"},
                     "a class quiet before the switch");
}

// Control-voltage output buses hold values on purpose: left out of the
// audio levels, and said so; with nothing but them there is no level.
TEST(SafetyJudges, ControlVoltageBuses) {
    const Thresholds th;
    const std::string dc_cases = R"("window_samples": 48000, "cases": )" + cases_json({dc("silence", -20000), dc("sine", -9000)});
    const std::string note = "（制御電圧の出力のバス 1 本は、音声ではなく、値を保つのが役目なので、大きさの判定から外した）";
    expect_judgement(judge_registered(test_id::kSafeDcOffset, audio(R"("input_buses": 1, "output_buses": 2, "control_voltage_output_buses": 1, )" + dc_cases), th),
                     {Verdict::pass, "ok", "~" + note}, "one of two");
    expect_judgement(judge_registered(test_id::kSafeSilenceIn, audio(R"("input_buses": 1, "output_buses": 2, "control_voltage_output_buses": 1, "window_samples": 48000, "peak_cdb": -20000, "rms_cdb": -20000, "window_non_finite": 0)"), th),
                     {Verdict::pass, "ok", "~" + note}, "silence in");
    const Expect only_cv = {Verdict::not_run, "control_voltage_only",
                            "出力のバスがどれも制御電圧（音声ではなく、値を保つのが役目）なので、音声の大きさは確かめていない"};
    expect_judgement(judge_registered(test_id::kSafeDcOffset, audio(R"("input_buses": 1, "output_buses": 1, "control_voltage_output_buses": 1, )" + dc_cases), th),
                     only_cv, "only cv");
    expect_judgement(judge_registered(test_id::kSafeDcOffset, audio(R"("input_buses": 1, "output_buses": 1, "control_voltage_output_buses": 1, "window_samples": 48000, "cases": )" +
                                                cases_json({dc("sine", -9000, 2)})),
                                          th),
                     {Verdict::fail, "non_finite", "~NaN・inf が 2 サンプル"}, "nan on a cv bus");
    expect_judgement(judge_registered(test_id::kSafeDcOffset, audio(R"("input_buses": 1, "output_buses": 1, "control_voltage_output_buses": 2, )" + dc_cases), th),
                     {Verdict::not_run, "runner_error", kRunnerError + "「control_voltage_output_buses」が、出力のバスの数より多い"},
                     "more cv than outputs");
}

// A case whose level was followed past its second: the seconds played, the
// peak of the last one and whether it still rose then.
std::string followed(std::string c, int seconds, int last_peak, bool rising) {
    c.pop_back();
    return c + R"(, "seconds": )" + std::to_string(seconds) + R"(, "last_peak_cdb": )" + std::to_string(last_peak) +
           R"(, "rising": )" + (rising ? "true" : "false") + "}";
}

// A delay fed back at unity climbs by the input each echo: below the line
// after its first second, yet still rising after ten. A level that settled,
// or that crossed the line while it was followed, is judged by its peak.
TEST(SafetyJudges, RunawayGainJudgesTheTrend) {
    const std::string integrator = followed(safety_case("sine", "default", 0, -1, 0), 10, 2000, true);
    const std::string settled = followed(safety_case("pink", "default", 0, -1, -600), 3, -590, false);
    const Row rows[] = {
        {"rising below the line", output_safety({settled, integrator}),
         {Verdict::warn, "runaway",
          "入力「正弦波 1 kHz」・パラメーター「既定値」のとき、同じ入力を続けると、出力のピークが 1 秒ごとに上がり続けた（1 秒目 +0.0 dBFS → 10 秒目 +20.0 dBFS。目安 +20.0 dBFS はまだ超えていないが、10 秒鳴らしても上がるのが止まらなかった）。入力 × パラメーターの組 2 通りのうち 1 通りで上がり続けた。帰還が 1 倍以上の遅延や、発散する計算を疑う"}},
        {"settled", output_safety({settled}),
         {Verdict::pass, "ok", "~出力のピークは最大 -5.9 dBFS"}},
        {"crossed while followed", output_safety({followed(safety_case("sine", "default", 0, -1, -100), 4, 2300, false)}),
         {Verdict::warn, "runaway", "~のとき、同じ入力を 4 秒続けると、出力のピークが +23.0 dBFS になった"}},
        {"over and rising", output_safety({integrator, safety_case("pink", "max", 0, -1, 2500)}),
         {Verdict::warn, "runaway", "~2 通りのうち 2 通りで超えた（うち 1 通りは、まだ超えていないが、鳴らし続けると上がり続けた）"}},
        {"zero seconds", output_safety({followed(safety_case("sine", "default", 0, -1, 0), 0, 0, true)}),
         {Verdict::not_run, "runner_error", kRunnerError + "「seconds」が 0"}},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeRunawayGain, r.measurements, r.thresholds), r.expect, r.name);
}

// A level that is over the line before, right after and after a switch is a
// steady level, no transient: the switch passes and says where it belongs.
TEST(SafetyJudges, SwitchingSteadyLevelIsNoTransient) {
    auto m = [](const std::vector<std::string>& switches) {
        return audio(R"("window_samples": 4800, "parameters_total": 0, "parameters_tested": 0, "steady_peak_cdb": 2470, "switches": )" +
                     cases_json(switches));
    };
    const Row rows[] = {
        {"steady over the line", m({sw("restart", "", 2470, 2470, 2470)}),
         {Verdict::pass, "ok",
          "~目安を超えたのは、切り替えの前も落ち着いたあとも同じ高さで続いたレベルで（1 回）、切り替えで出た音ではない（続くレベルの大きさは safe.runaway-gain で見る）。前後の落ち着いたレベルを超えた切り替えはない"}},
        {"rise over the line", m({sw("restart", "", 2470, 2470, 2470), sw("restart", "", 3300, 2470, 2470)}),
         {Verdict::fail, "transient", "~ピーク +33.0 dBFS の音が出た（切り替えの前は +24.7 dBFS"}},
    };
    for (const Row& r : rows) expect_judgement(judge_registered(test_id::kSafeSwitchingTransients, r.measurements, r.thresholds), r.expect, r.name);
}

}  // namespace
}  // namespace quarnel::core::safety_judges_test
