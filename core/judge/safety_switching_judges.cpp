// Judges of the audio-safety tests of switching and transients: switches
// while processing, the first block after activation and a side-chain bus
// left without a signal. Each reads its test's measurement object in a fixed
// order; the dispatcher has settled the audio run and the output bus before,
// and the first problem decides the message.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/judge/judges.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

TestJudgement switching_transients_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    const bool fed = audio.buses.inputs != 0;
    const std::string input_note = fed ? "入力は -12.0 dBFS の正弦波" : "音声の入力はない";
    std::uint64_t total = 0, tested = 0;
    if (!read_uint_field(r, m, "parameters_total", 1048576, total) ||
        !read_uint_field(r, m, "parameters_tested", 1048576, tested) || !read_array_field(r, m, "switches", 1024))
        return make_runner_error_judgement(r.problem);
    // A class without audio input makes its own sound (a beat, a pattern):
    // a switch is measured against that steady output of its own, taken
    // over seconds before the first switch, not against the quiet between
    // two beats. A result without the length measured only the sine's.
    std::int64_t own_steady = -20000;
    std::uint64_t steady_samples = 0;
    if (!fed && field_value(m, "steady_samples") != nullptr &&
        (!read_uint_field(r, m, "steady_samples", 4294967296ull, steady_samples) ||
         !read_level_cdb_field(r, m, "steady_peak_cdb", own_steady)))
        return make_runner_error_judgement(r.problem);
    if (steady_samples == 0) own_steady = -20000;
    const Json& switches = *field_value(m, "switches");
    if (switches.empty()) return make_runner_error_judgement("切り替えが 1 つもない");
    bool bypass_seen = false, program_seen = false, have_non_finite = false;
    SwitchResult first_non_finite, loudest, largest_rise, loudest_over;
    std::uint64_t over_limit = 0, over_rise = 0, count = 0, steady_over = 0;
    // The loudest of every window measured around the switches.
    std::int64_t loudest_window = own_steady;
    for (const Json& e : switches) {
        std::string kind, title, to;
        std::uint64_t id = 0, non_finite = 0;
        std::int64_t peak = 0, before = 0, settled = 0;
        if (!read_string_field(r, e, "kind", kind) || !read_string_field(r, e, "title", title) ||
            !read_string_field(r, e, "to", to) || !read_uint_field(r, e, "id", 4294967296ull, id) ||
            !read_level_cdb_field(r, e, "peak_cdb", peak) || !read_level_cdb_field(r, e, "before_peak_cdb", before) ||
            !read_level_cdb_field(r, e, "settled_peak_cdb", settled) ||
            !read_uint_field(r, e, "non_finite", kCountBound, non_finite))
            return make_runner_error_judgement(r.problem);
        SwitchResult s;
        if (kind == "bypass") {
            s.text = to == "on" ? "バイパスを入れた" : "バイパスを切った";
            bypass_seen = true;
        } else if (kind == "parameter") {
            s.text = "パラメーター「" + title + "」（ID " + std::to_string(id) + "）を" +
                     (to == "max" ? "最大にした" : to == "min" ? "最小にした" : "既定値に戻した");
        } else if (kind == "program") {
            s.text = "プログラム「" + title + "」を" + (to == "last" ? "最後のものにした" : "既定のものに戻した");
            program_seen = true;
        } else if (kind == "restart") {
            s.text = "処理を止めて、始め直した";
        } else {
            return make_runner_error_judgement("知らない切り替えの種類");
        }
        s.before = before;
        s.peak = peak;
        s.settled = settled;
        loudest_window = std::max({loudest_window, before, peak, settled});
        s.non_finite = non_finite;
        const std::int64_t reference = std::max({before, settled, th.silence_cdb, own_steady});
        s.rise = peak - reference;
        if (non_finite > 0 && !have_non_finite) {
            have_non_finite = true;
            first_non_finite = s;
        }
        // A transient is a rise against the settled levels: a steady level
        // that stays over the line before and after a switch is no click.
        const bool rose = s.rise > th.transient_warn_rise_cdb;
        if (peak > th.transient_fail_cdb && rose) {
            if (over_limit == 0 || s.peak > loudest_over.peak) loudest_over = s;
            ++over_limit;
        }
        if (peak > th.transient_fail_cdb && !rose) ++steady_over;
        if (s.rise > th.transient_warn_rise_cdb) ++over_rise;
        if (count == 0 || s.peak > loudest.peak) loudest = s;
        if (count == 0 || s.rise > largest_rise.rise) largest_rise = s;
        ++count;
    }
    if (have_non_finite)
        return make_judgement(Verdict::fail, "transient_non_finite",
                              first_non_finite.text + "直後の 200 ミリ秒に、出力に NaN・inf が " + std::to_string(first_non_finite.non_finite) +
                                  " サンプル出た");
    if (only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(audio.buses);
    const std::string own_note =
        steady_samples == 0 ? std::string()
                            : "（音声の入力がないので、切り替える前に " + samples_seconds_text(steady_samples, audio.run.sample_rate) +
                                  "処理した出力のピーク " + dbfs_text(own_steady) + " も、前後の基準にした）";
    // Garbage is no level to measure a switch against, nor a transient of one.
    if (loudest_window > kGarbageLevelCdb)
        return make_judgement(Verdict::fail, "garbage_output",
                              "切り替えの前後の出力のピークが " + dbfs_text(loudest_window) + " になった（" + input_note + "）" +
                                  garbage_level_text() + cv);
    if (over_limit > 0)
        return make_judgement(Verdict::fail, "transient",
                              loudest_over.text + "直後の 100 ミリ秒に、ピーク " + dbfs_within_text(loudest_over.peak, th.transient_fail_cdb) + " の音が出た（" +
                                  switch_levels_text(loudest_over) + "。" + input_note + "。目安 " +
                                  dbfs_limit_text(th.transient_fail_cdb) + " 以下）。切り替え " + std::to_string(count) + " 回のうち " +
                                  std::to_string(over_limit) + " 回で超えた" + own_note + cv);
    if (over_rise > 0)
        return make_judgement(Verdict::warn, "transient",
                              largest_rise.text + "直後の 100 ミリ秒に、前後より " + db_within_text(largest_rise.rise, th.transient_warn_rise_cdb) +
                                  " 大きい音が出た（ピーク " + dbfs_text(largest_rise.peak) + "。" + switch_levels_text(largest_rise) +
                                  "。" + input_note + "。目安 " + db_limit_text(th.transient_warn_rise_cdb) + " 以内）。切り替え " +
                                  std::to_string(count) + " 回のうち " + std::to_string(over_rise) + " 回で超えた" + own_note + cv);
    std::string list;
    if (bypass_seen) list += "バイパスの入・切、";
    // No parameter moved is not counted as parameters that were.
    if (tested > 0) {
        list += "パラメーター " + std::to_string(tested) + " 個の 最大 → 最小 → 既定値";
        if (total > tested) list += "（" + std::to_string(total) + " 個から、乱数の種で選んだもの）";
        list += "、";
    }
    list += "処理の停止 → 開始";
    if (program_seen) list += "、プログラムの切り替え";
    const std::string rise_note =
        largest_rise.rise > 0 ? "前後の落ち着いたレベルより大きかったのは、最大 " + db_within_text(largest_rise.rise, th.transient_warn_rise_cdb) + "（目安 " +
                                    db_limit_text(th.transient_warn_rise_cdb) + " 以内）"
                              : std::string("前後の落ち着いたレベルを超えた切り替えはない");
    return pass_only_when_exercised(
        audio, make_judgement(Verdict::pass, "ok",
                              std::string(fed ? "正弦波を通しながらの" : std::string(kNothingFed) + "処理しながらの") + "切り替え " +
                                  std::to_string(count) + " 回（" + list + "）で、直後の 100 ミリ秒のピークは最大 " +
                                  dbfs_within_text(loudest.peak, th.transient_fail_cdb) + "（目安 " + dbfs_limit_text(th.transient_fail_cdb) + " 以下）。" +
                                  (steady_over > 0 ? "目安を超えたのは、切り替えの前も落ち着いたあとも同じ高さで続いたレベルで（" + std::to_string(steady_over) +
                                                         " 回）、切り替えで出た音ではない（続くレベルの大きさは safe.runaway-gain で見る）。"
                                                   : std::string()) +
                                  rise_note +
                                  own_note + cv));
}

TestJudgement first_block_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    const bool fed = audio.buses.inputs != 0;
    const std::string input_word = fed ? "入力は無音" : "音声の入力はない";
    std::uint64_t first_samples = 0;
    if (!read_uint_field(r, m, "first_block_samples", 1048576, first_samples) || !read_array_field(r, m, "cases", 4))
        return make_runner_error_judgement(r.problem);
    const Json& cases = *field_value(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("測った場面が 1 つもない");
    const std::string b = "最初のブロック（" + std::to_string(first_samples) + " サンプル）";
    const std::int64_t q = th.silence_quality_cdb;
    std::int64_t largest_first = -20000, largest_settled = -20000;
    bool still_loud = false;
    for (const Json& c : cases) {
        std::string when;
        std::int64_t f = 0, s = 0;
        std::uint64_t non_finite = 0;
        if (!read_string_field(r, c, "when", when) || !read_level_cdb_field(r, c, "first_block_peak_cdb", f) ||
            !read_level_cdb_field(r, c, "settled_peak_cdb", s) ||
            !read_uint_field(r, c, "first_block_non_finite", kCountBound, non_finite))
            return make_runner_error_judgement(r.problem);
        const std::string w = when == "activate" ? "有効化の直後"
                              : fed                ? "音を通してから 無効化 → 有効化 をした直後"
                                                   : "処理してから 無効化 → 有効化 をした直後";
        if (non_finite != 0)
            return make_judgement(Verdict::fail, "first_block_garbage",
                                  w + "の" + b + "に、NaN・inf が " + std::to_string(non_finite) + " サンプル出た（" + input_word + "）");
        if (only_control_voltage(audio.buses)) continue;
        if (f > q && s <= q)
            return make_judgement(Verdict::fail, "first_block_garbage",
                                  w + "の" + b + "に、ピーク " + dbfs_within_text(f, q) + " の音が出た（" + input_word + "。落ち着いたあとは " + dbfs_within_text(s, q) +
                                      "。目安 " + dbfs_limit_text(q) + " 以下）。前の音や、初期化していない値が残っている" +
                                      control_voltage_note(audio.buses));
        // Garbage that stays is garbage all the same, not the sound of a
        // plug-in that keeps sounding.
        if (std::max(f, s) > kGarbageLevelCdb)
            return make_judgement(Verdict::fail, "garbage_output",
                                  w + "の" + b + "に、ピーク " + dbfs_text(f) + " の音が出た（" + input_word + "。落ち着いたあとは " +
                                      dbfs_text(s) + "）" + garbage_level_text() + control_voltage_note(audio.buses));
        if (f > q) still_loud = true;
        largest_first = std::max(largest_first, f);
        largest_settled = std::max(largest_settled, s);
    }
    if (only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(audio.buses);
    if (still_loud)
        return pass_only_when_exercised(
            audio, make_judgement(Verdict::pass, "ok",
                                  "無音の入力でも、落ち着いたあとまで音を出している（" + b + "のピーク " + dbfs_text(largest_first) +
                                      "、落ち着いたあと " + dbfs_text(largest_settled) +
                                      "）ので、最初のブロックだけのゴミではない（無音のときの音は、SAFE-08 で見る）" + cv));
    return pass_only_when_exercised(
        audio, make_judgement(Verdict::pass, "ok",
                              "有効化の直後と、無効化 → 有効化 の直後の" + b + "は、" +
                                  (fed ? "無音の入力に対して" : "音声の入力がないので何も入れずに") + "、ピーク最大 " +
                                  dbfs_within_text(largest_first, q) + "（目安 " + dbfs_limit_text(q) + " 以下）" + cv));
}

TestJudgement sidechain_missing_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    std::uint64_t side_buses = 0;
    if (!read_uint_field(r, m, "side_buses", 1048576, side_buses) || !read_array_field(r, m, "cases", 4))
        return make_runner_error_judgement(r.problem);
    const Json& cases = *field_value(m, "cases");
    if (side_buses == 0 || cases.empty())
        return make_judgement(Verdict::not_run, "no_sidechain", "サイドチェインのバスがないので、確かめていない");
    const std::int64_t o = th.overload_cdb;
    std::int64_t largest = -20000;
    for (const Json& c : cases) {
        std::string sidechain;
        std::uint64_t non_finite = 0;
        std::int64_t peak = 0;
        if (!read_string_field(r, c, "sidechain", sidechain) ||
            !read_uint_field(r, c, "non_finite", kCountBound, non_finite) || !read_level_cdb_field(r, c, "peak_cdb", peak))
            return make_runner_error_judgement(r.problem);
        const std::string w = sidechain == "inactive" ? "サイドチェインのバスを無効にした（バッファを渡さない）とき"
                                                      : "サイドチェインに無音を渡したとき";
        if (non_finite != 0)
            return make_judgement(Verdict::fail, "non_finite",
                                  w + "、本線に正弦波を 1 秒入れた出力に、NaN・inf が " + std::to_string(non_finite) + " サンプル出た");
        if (peak > o)
            return make_judgement(Verdict::fail, "too_loud",
                                  w + "、本線に正弦波（-12.0 dBFS）を入れた出力のピークが " + dbfs_within_text(peak, o) + " になった（目安 " +
                                      dbfs_limit_text(o) + " 以下）");
        largest = std::max(largest, peak);
    }
    return make_judgement(Verdict::pass, "ok",
                          "サイドチェインのバスを無効にしても（バッファを渡さない）、無音を渡しても、落ちず、NaN・inf を出さず、出力のピークは最大 " +
                              dbfs_within_text(largest, o) + "（目安 " + dbfs_limit_text(o) + " 以下）");
}

}  // namespace

const JudgeRegistration judge_safe_switching_transients{test_id::kSafeSwitchingTransients,
    [](const JudgeInput& in) { return switching_transients_judged(in.m, in.audio, in.th); },
    {.audio = AudioOpening::run, .buses = BusCheck::output}};
const JudgeRegistration judge_safe_first_block{test_id::kSafeFirstBlock,
    [](const JudgeInput& in) { return first_block_judged(in.m, in.audio, in.th); },
    {.audio = AudioOpening::run, .buses = BusCheck::output}};
const JudgeRegistration judge_safe_sidechain_missing{test_id::kSafeSidechainMissing,
    [](const JudgeInput& in) { return sidechain_missing_judged(in.m, in.audio, in.th); }, {.own_side_inputs = true, .audio = AudioOpening::run, .buses = BusCheck::output}};




}  // namespace quarnel::core
