// Judges of the audio-safety tests. Each reads its test's measurement object
// in a fixed order after the common audio-run opening; the first problem
// decides the message.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/words/level_recovery.h"
#include "core/judge/judges.h"
#include "core/judge/run_notes.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

TestJudgement judged(Verdict verdict, std::string code, std::string message) {
    TestJudgement j;
    j.verdict = verdict;
    j.code = std::move(code);
    j.message = std::move(message);
    return j;
}

std::string n(std::uint64_t v) { return std::to_string(v); }

constexpr std::size_t kLevelChannels = 128;

// Reads an array of channel levels; false leaves the problem in the reader.
bool read_channel_levels(FieldReader& r, const Json& object, const char* key, std::vector<std::int64_t>& out) {
    if (!read_array_field(r, object, key, kLevelChannels)) return false;
    out.clear();
    for (const Json& e : *field_value(object, key)) {
        if (!is_json_int64(e) || e.get<std::int64_t>() < -20000 || e.get<std::int64_t>() > 100000)
            return r.fail("「" + std::string(key) + "」の値が範囲の外");
        out.push_back(e.get<std::int64_t>());
    }
    return true;
}

// The judge's cases; a case the reader refuses ends the judge.
const Json& cases_of(const Json& m) { return *field_value(m, "cases"); }

// After the audio-run opening: the class's audio buses, and the judgement of
// a test that measures the output when there is no output to measure.
bool open_buses(FieldReader& r, const Json& m, AudioBuses& buses, TestJudgement& out) {
    if (!read_audio_buses(r, m, buses)) {
        out = make_runner_error_judgement(r.problem);
        return false;
    }
    if (buses.outputs == 0) {
        out = make_no_output_bus_judgement();
        return false;
    }
    return true;
}

}  // namespace

TestJudgement judge_safe_recovers_from_bad_input(const Json& m, const Thresholds& th) {
    FieldReader r;
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return out;
    bool infinite = false, limited = false;
    std::uint64_t wait = 0, window = 0;
    if (!read_bool_field(r, m, "tail_infinite", infinite) || !read_bool_field(r, m, "wait_limited", limited) ||
        !read_uint_field(r, m, "wait_samples", 4294967296ull, wait) ||
        !read_uint_field(r, m, "window_samples", 4294967296ull, window) || !read_array_field(r, m, "cases", 8))
        return make_runner_error_judgement(r.problem);
    const Json& cases = cases_of(m);
    if (cases.empty()) return make_runner_error_judgement("測った異常値が 1 つもない");
    std::string wait_text = samples_seconds_text(wait, run.sample_rate);
    if (infinite) wait_text += "（テイルが無限と報告されているので、決まった長さだけ待った）";
    else if (limited) wait_text += "（報告されたテイルが長いので、上限まで待った）";
    const std::int64_t limit = th.overload_cdb;
    // The levels of a fresh instance given the sine alone; a result without
    // them judged only that the output was finite and not loud.
    const bool compared = field_value(m, "fresh_window_rms_cdb") != nullptr ||
                          std::any_of(cases.begin(), cases.end(), [](const Json& c) {
                              return c.is_object() && field_value(c, "window_rms_cdb") != nullptr;
                          });
    std::vector<std::int64_t> fresh;
    if (compared && !read_channel_levels(r, m, "fresh_window_rms_cdb", fresh)) return make_runner_error_judgement(r.problem);
    std::int64_t highest = -20000, widest = 0;
    std::optional<TestJudgement> slow;
    // The values the runner played on after their first window, and when
    // they came back: the finite ones, and NaN and infinity.
    std::vector<std::string> late, late_non_finite;
    const auto seconds = [&](std::uint64_t samples) { return samples_seconds_text(samples, run.sample_rate); };
    // "1.0〜1.5 秒" of two positions after the return to the sine.
    const auto span = [&](std::uint64_t from, std::uint64_t to) {
        const double rate = run.sample_rate == 0 ? 1.0 : static_cast<double>(run.sample_rate);
        char text[64];
        std::snprintf(text, sizeof text, "%.1f〜%.1f 秒", static_cast<double>(from) / rate, static_cast<double>(to) / rate);
        return std::string(text);
    };
    for (const Json& c : cases) {
        std::string input;
        std::uint64_t non_finite = 0, followed = 0;
        std::int64_t peak = 0;
        std::vector<std::int64_t> levels;
        if (!read_string_field(r, c, "input", input) ||
            !read_uint_field(r, c, "window_non_finite", kCountBound, non_finite) ||
            !read_level_cdb_field(r, c, "window_peak_cdb", peak) ||
            (compared && !read_channel_levels(r, c, "window_rms_cdb", levels)) ||
            (field_value(c, "followed_samples") != nullptr &&
             !read_uint_field(r, c, "followed_samples", 4294967296ull, followed)))
            return make_runner_error_judgement(r.problem);
        if (compared && levels.size() != fresh.size())
            return make_runner_error_judgement("「window_rms_cdb」のチャンネルの数が、新しいインスタンスのものと違う");
        const std::string name = input == "nan" ? "NaN" : input;
        // The window judged is the last one played: after the wait, or after
        // the windows the runner went on with while the output was not back.
        std::string opening = "入力に「" + name + "」を 1 ブロック入れてから正弦波に戻して、" + wait_text + "たっても、";
        if (followed != 0) opening += "さらに " + seconds(followed) + "聞き続けても、";
        if (non_finite != 0)
            return judged(Verdict::fail, "stuck_non_finite",
                          opening + "出力に NaN・inf が出続けている（測った " + seconds(window) +
                              "に、全部のチャンネルを合わせて " + n(non_finite) + " サンプル）。中の状態に異常値が残って、抜けない");
        if (peak > limit)
            return judged(Verdict::fail, "stuck_loud",
                          opening + "出力のピークが " + dbfs_within_text(peak, limit) + " のまま（目安 " + dbfs_limit_text(limit) + " 以下）");
        if (peak > highest) highest = peak;
        // Finite and quiet is not yet recovered: the level of every channel
        // must be back where a fresh instance has it.
        const LevelDifference d = widest_level_difference(levels, fresh, th.silence_cdb);
        const std::int64_t difference = std::abs(d.difference);
        const bool non_finite_input = input == "nan" || input == "+inf" || input == "-inf";
        if (difference <= kRecoveredToleranceCdb) {
            widest = std::max(widest, difference);
            if (followed != 0)
                (non_finite_input ? late_non_finite : late)
                    .push_back("「" + name + "」は、正弦波に戻して " + span(wait + followed - window, wait + followed) +
                               "ではまだ戻っておらず、" + span(wait + followed, wait + followed + window) + "で戻った");
            continue;
        }
        const std::string text =
            opening + "出力が、新しいインスタンスに同じ正弦波を入れたときに戻っていない（チャンネル " + n(d.channel + 1) +
            " の実効値が " + dbfs_text(levels[d.channel]) + "、新しいインスタンスでは " + dbfs_text(fresh[d.channel]) + "。差は " +
            db_within_text(difference, kRecoveredToleranceCdb) + " で、目安 " + db_limit_text(kRecoveredToleranceCdb) +
            " 以内）。中の状態が、異常値を入れる前に戻らない";
        // NaN and infinity are no input a plug-in must follow; a huge finite
        // value may only take as long as the plug-in's own release.
        if (non_finite_input) return judged(Verdict::fail, "not_recovered", text);
        if (!slow)
            slow = judged(Verdict::warn, "not_recovered",
                          text + "（有限の値なので、警告まで。大きな値から戻るのに、プラグインの戻りの時間より長くかかっているだけかもしれない）");
    }
    if (slow) return *slow;
    const auto joined = [](const std::vector<std::string>& texts) {
        std::string t;
        for (const std::string& e : texts) t += (t.empty() ? "" : "、") + e;
        return t;
    };
    // A huge finite value may take as long as the plug-in's own release
    // needs to come down from it; NaN and infinity need reach no state, so
    // an output they keep off for longer than the wait is a finding of its
    // own, though it came back.
    if (!late_non_finite.empty())
        return judged(Verdict::warn, "slow_recovery",
                      "異常値を 1 ブロック入れたあと、出力は新しいインスタンスと同じに戻ったが、NaN・inf から戻るのに、" + wait_text +
                          "より長くかかった（" + joined(late_non_finite) +
                          "）。NaN・inf は中の状態に入れずに済む値なのに、中の状態に入り込んで、しばらく抜けなかった" +
                          (late.empty() ? std::string() : "（有限の値でも、すぐには戻らなかった: " + joined(late) + "）"));
    const std::string recovered =
        "異常値（NaN・+inf・-inf・±1e30）を 1 ブロック入れても、正弦波に戻して " + wait_text + "たったあとの出力は、有限で、ピーク最大 " +
        dbfs_within_text(highest, limit) + "（目安 " + dbfs_limit_text(limit) + " 以下）" +
        (compared ? "。チャンネルごとの実効値は、新しいインスタンスとの差が最大 " + db_within_text(widest, kRecoveredToleranceCdb) + "（目安 " +
                        db_limit_text(kRecoveredToleranceCdb) + " 以内）で、元に戻った"
                  : std::string());
    return judged(Verdict::pass, "ok",
                  recovered + (late.empty() ? std::string() : "。ただし、すぐには戻らなかった値がある（" + joined(late) + "）"));
}
const JudgeRegistration registered_judge_safe_recovers_from_bad_input{test_id::kSafeRecoversFromBadInput,
    [](const JudgeInput& in) { return judge_safe_recovers_from_bad_input(in.m, in.th); }};

TestJudgement judge_safe_switching_transients(const Json& m, const Thresholds& th) {
    FieldReader r;
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return out;
    const bool fed = buses.inputs != 0;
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
            s.text = "パラメーター「" + title + "」（ID " + n(id) + "）を" +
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
        return judged(Verdict::fail, "transient_non_finite",
                      first_non_finite.text + "直後の 200 ミリ秒に、出力に NaN・inf が " + n(first_non_finite.non_finite) +
                          " サンプル出た");
    if (only_control_voltage(buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(buses);
    const std::string own_note =
        steady_samples == 0 ? std::string()
                            : "（音声の入力がないので、切り替える前に " + samples_seconds_text(steady_samples, run.sample_rate) +
                                  "処理した出力のピーク " + dbfs_text(own_steady) + " も、前後の基準にした）";
    // Garbage is no level to measure a switch against, nor a transient of one.
    if (loudest_window > kGarbageLevelCdb)
        return judged(Verdict::fail, "garbage_output",
                      "切り替えの前後の出力のピークが " + dbfs_text(loudest_window) + " になった（" + input_note + "）" +
                          garbage_level_text() + cv);
    if (over_limit > 0)
        return judged(Verdict::fail, "transient",
                      loudest_over.text + "直後の 100 ミリ秒に、ピーク " + dbfs_within_text(loudest_over.peak, th.transient_fail_cdb) + " の音が出た（" +
                          switch_levels_text(loudest_over) + "。" + input_note + "。目安 " +
                          dbfs_limit_text(th.transient_fail_cdb) + " 以下）。切り替え " + n(count) + " 回のうち " +
                          n(over_limit) + " 回で超えた" + own_note + cv);
    if (over_rise > 0)
        return judged(Verdict::warn, "transient",
                      largest_rise.text + "直後の 100 ミリ秒に、前後より " + db_within_text(largest_rise.rise, th.transient_warn_rise_cdb) +
                          " 大きい音が出た（ピーク " + dbfs_text(largest_rise.peak) + "。" + switch_levels_text(largest_rise) +
                          "。" + input_note + "。目安 " + db_limit_text(th.transient_warn_rise_cdb) + " 以内）。切り替え " +
                          n(count) + " 回のうち " + n(over_rise) + " 回で超えた" + own_note + cv);
    std::string list;
    if (bypass_seen) list += "バイパスの入・切、";
    // No parameter moved is not counted as parameters that were.
    if (tested > 0) {
        list += "パラメーター " + n(tested) + " 個の 最大 → 最小 → 既定値";
        if (total > tested) list += "（" + n(total) + " 個から、乱数の種で選んだもの）";
        list += "、";
    }
    list += "処理の停止 → 開始";
    if (program_seen) list += "、プログラムの切り替え";
    const std::string rise_note =
        largest_rise.rise > 0 ? "前後の落ち着いたレベルより大きかったのは、最大 " + db_within_text(largest_rise.rise, th.transient_warn_rise_cdb) + "（目安 " +
                                    db_limit_text(th.transient_warn_rise_cdb) + " 以内）"
                              : std::string("前後の落ち着いたレベルを超えた切り替えはない");
    return pass_only_when_exercised(
        m, judged(Verdict::pass, "ok",
                  std::string(fed ? "正弦波を通しながらの" : std::string(kNothingFed) + "処理しながらの") + "切り替え " +
                      n(count) + " 回（" + list + "）で、直後の 100 ミリ秒のピークは最大 " +
                      dbfs_within_text(loudest.peak, th.transient_fail_cdb) + "（目安 " + dbfs_limit_text(th.transient_fail_cdb) + " 以下）。" +
                      (steady_over > 0 ? "目安を超えたのは、切り替えの前も落ち着いたあとも同じ高さで続いたレベルで（" + n(steady_over) +
                                             " 回）、切り替えで出た音ではない（続くレベルの大きさは safe.runaway-gain で見る）。"
                                       : std::string()) +
                      rise_note +
                      own_note + cv));
}
const JudgeRegistration registered_judge_safe_switching_transients{test_id::kSafeSwitchingTransients,
    [](const JudgeInput& in) { return judge_safe_switching_transients(in.m, in.th); }};

TestJudgement judge_safe_dc_offset(const Json& m, const Thresholds& th) {
    FieldReader r;
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return out;
    if (!read_array_field(r, m, "cases", 8)) return make_runner_error_judgement(r.problem);
    // A reported latency moves the measured second that much later; a
    // result without these keys measured without waiting.
    std::uint64_t latency = 0;
    bool limited = false;
    if ((field_value(m, "latency") != nullptr && !read_uint_field(r, m, "latency", 4294967296ull, latency)) ||
        (field_value(m, "latency_limited") != nullptr && !read_bool_field(r, m, "latency_limited", limited)))
        return make_runner_error_judgement(r.problem);
    const Json& cases = cases_of(m);
    if (cases.empty()) return make_runner_error_judgement("測った入力が 1 つもない");
    std::string worst_signal;
    std::int64_t worst = std::numeric_limits<std::int64_t>::min();
    std::string non_finite_signal;
    std::uint64_t non_finite_first = 0;
    for (const Json& c : cases) {
        std::string signal;
        std::int64_t mean = 0;
        std::uint64_t non_finite = 0;
        if (!read_string_field(r, c, "signal", signal) || !read_level_cdb_field(r, c, "mean_cdb", mean) ||
            !read_uint_field(r, c, "window_non_finite", kCountBound, non_finite))
            return make_runner_error_judgement(r.problem);
        if (mean > worst) {
            worst = mean;
            worst_signal = signal;
        }
        if (non_finite > 0 && non_finite_first == 0) {
            non_finite_first = non_finite;
            non_finite_signal = signal;
        }
    }
    const bool fed = buses.inputs != 0;
    std::string latency_note;
    if (limited)
        latency_note = "（報告された遅れ " + n(latency) + " サンプルが長いので、" +
                       samples_seconds_text(run.sample_rate * 60, run.sample_rate) + "だけ長く通してから測った）";
    else if (latency > 0)
        latency_note = "（報告された遅れ " + n(latency) + " サンプルのぶん長く通して、遅れて出てきた後半 1 秒を測った）";
    // NaN or infinity adds nothing to the mean, so a quiet mean would hide
    // it: such a case fails, never passes.
    if (non_finite_first > 0)
        return judged(Verdict::fail, "non_finite",
                      (fed ? "入力「" + signal_display_name(non_finite_signal) + "」を入れているのに"
                           : std::string(kNothingFed) + "処理したのに") +
                          "、出力に NaN・inf が " + n(non_finite_first) + " サンプル出ている（後半 1 秒）" + latency_note);
    if (only_control_voltage(buses)) return make_control_voltage_only_judgement();
    latency_note += control_voltage_note(buses);
    const std::string name = signal_display_name(worst_signal);
    const std::int64_t limit = th.dc_limit_cdb, warn = th.dc_warn_cdb;
    // A mean above the garbage line is no offset of any kind of plug-in.
    if (worst > kGarbageLevelCdb)
        return judged(Verdict::fail, "garbage_output",
                      (fed ? "入力「" + name + "」のとき" : std::string(kNothingFed) + "処理して") +
                          "、出力の後半 1 秒の平均が " + dbfs_text(worst) + " になった" + garbage_level_text() + latency_note);
    const auto measured = [&](std::int64_t against) {
        return (fed ? "入力「" + name + "」のとき" : std::string(kNothingFed) + "処理して") +
               "、出力の後半 1 秒の平均（直流の成分）が " + dbfs_within_text(worst, against) + " あった";
    };
    if (worst > limit)
        return judged(th.distortion_kind != 0 ? Verdict::warn : Verdict::fail, "dc_offset",
                      measured(limit) + "（目安 " + dbfs_limit_text(limit) + " 以下）" + latency_note);
    if (warn < limit && worst > warn)
        return judged(Verdict::warn, "dc_offset",
                      measured(warn) + "（警告の目安 " + dbfs_limit_text(warn) + " 以下。不合格は " + dbfs_limit_text(limit) + " を超えたとき）" +
                          latency_note);
    return pass_only_when_exercised(
        m, judged(Verdict::pass, "ok",
                  std::string(fed ? "無音・正弦波・ピンクノイズを 2 秒ずつ通して" : std::string(kNothingFed) + " 2 秒ずつ 3 回処理して") +
                      "、出力の後半 1 秒の平均（直流の成分）は、最大 " + dbfs_within_text(worst, std::min(warn, limit)) + "（目安 " +
                      dbfs_limit_text(std::min(warn, limit)) + " 以下）" + latency_note));
}
const JudgeRegistration registered_judge_safe_dc_offset{test_id::kSafeDcOffset,
    [](const JudgeInput& in) { return judge_safe_dc_offset(in.m, in.th); }, {.per_sample_rate = true}};

TestJudgement judge_safe_silence_in(const Json& m, const Thresholds& th) {
    FieldReader r;
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return out;
    std::int64_t peak = 0, rms = 0;
    std::uint64_t non_finite = 0;
    if (!read_level_cdb_field(r, m, "peak_cdb", peak) || !read_level_cdb_field(r, m, "rms_cdb", rms) ||
        !read_uint_field(r, m, "window_non_finite", kCountBound, non_finite))
        return make_runner_error_judgement(r.problem);
    // A class without an audio input gets nothing at all, which is its silence.
    const bool fed = buses.inputs != 0;
    const std::string despite = fed ? "無音を入れているのに" : "音声の入力がなく、何も入れていないのに";
    if (non_finite > 0)
        return judged(Verdict::fail, "non_finite",
                      despite + "、出力に NaN・inf が " + n(non_finite) + " サンプル出ている（後半 1 秒）");
    if (only_control_voltage(buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(buses);
    const std::int64_t q = th.silence_quality_cdb;
    if (peak > kGarbageLevelCdb)
        return judged(Verdict::fail, "garbage_output",
                      despite + "、出力のピークが " + dbfs_text(peak) + " になった（後半 1 秒。実効値 " + dbfs_text(rms) + "）" +
                          garbage_level_text() + cv);
    // "Silence in" needs an input that is silent: a class without one that
    // sounds makes its own output (a generator), which says nothing of what
    // it does with silence.
    if (!fed && peak > q)
        return judged(Verdict::not_run, "no_silent_input",
                      "音声の入力がないので、無音を入れられない。何も入れずに 2 秒処理して、後半 1 秒の出力は、ピーク " +
                          dbfs_within_text(peak, q) + "、実効値 " + dbfs_text(rms) + "（目安 " + dbfs_limit_text(q) +
                          " 以下。入力のない音は、このプラグインが自分で出す音）" + cv);
    if (peak > q)
        return judged(Verdict::warn, "noise_on_silence",
                      despite + "、音が出ている（後半 1 秒のピーク " + dbfs_within_text(peak, q) + "、実効値 " + dbfs_text(rms) +
                          "。目安 " + dbfs_limit_text(q) + " 以下）。音を出すのが仕事のプラグインなら、問題ない" + cv);
    return pass_only_when_exercised(
        m, judged(Verdict::pass, "ok",
                  std::string(fed ? "無音を 2 秒入れて" : std::string(kNothingFed) + " 2 秒処理して") + "、後半 1 秒の出力は、ピーク " +
                      dbfs_within_text(peak, q) + "（目安 " + dbfs_limit_text(q) + " 以下）" + cv));
}
const JudgeRegistration registered_judge_safe_silence_in{test_id::kSafeSilenceIn,
    [](const JudgeInput& in) { return judge_safe_silence_in(in.m, in.th); }, {.per_sample_rate = true}};

std::string parameter_set_display_name(std::string_view key) {
    if (key == "default") return "既定値";
    if (key == "min") return "全部最小";
    if (key == "max") return "全部最大";
    if (key.size() >= 7 && key.substr(0, 7) == "random-") return "乱数の " + std::string(key.substr(7)) + " 組め";
    return std::string(key);
}

std::string safety_case_text(const OutputSafetyCase& c) {
    return "入力「" + signal_display_name(c.signal) + "」・パラメーター「" + parameter_set_display_name(c.set) + "」";
}

bool read_safety_cases(FieldReader& r, const Json& m, std::vector<OutputSafetyCase>& cases,
                       std::uint64_t& parameters_moved) {
    if (!read_uint_field(r, m, "parameters_moved", 1048576, parameters_moved) || !read_array_field(r, m, "cases", kMaxSafetyCases))
        return false;
    const Json& list = cases_of(m);
    if (list.empty()) return r.fail("組み合わせが 1 つもない");
    for (const Json& e : list) {
        OutputSafetyCase c;
        if (!read_string_field(r, e, "signal", c.signal) || !read_string_field(r, e, "set", c.set) ||
            !read_uint_field(r, e, "non_finite", kCountBound, c.non_finite) ||
            !read_int_field(r, e, "first_non_finite", c.first_non_finite) ||
            !read_level_cdb_field(r, e, "peak_cdb", c.peak_cdb))
            return false;
        c.last_peak_cdb = c.peak_cdb;
        if (field_value(e, "seconds") != nullptr &&
            (!read_uint_field(r, e, "seconds", 3600, c.seconds) || c.seconds == 0 ||
             !read_level_cdb_field(r, e, "last_peak_cdb", c.last_peak_cdb) || !read_bool_field(r, e, "rising", c.rising)))
            return c.seconds == 0 ? r.fail("「seconds」が 0") : false;
        cases.push_back(std::move(c));
    }
    return true;
}

namespace {

bool open_output_safety(const Json& m, AudioRun& run, std::vector<OutputSafetyCase>& cases, std::uint64_t& moved,
                        AudioBuses& buses, TestJudgement& out) {
    FieldReader r;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return false;
    if (!read_safety_cases(r, m, cases, moved)) {
        out = make_runner_error_judgement(r.problem);
        return false;
    }
    return true;
}

// Without an audio input every signal of a parameter set fed the same
// nothing: the cases are named by their parameter set alone.
std::string output_case_text(const OutputSafetyCase& c, bool fed) {
    return fed ? safety_case_text(c) : "パラメーター「" + parameter_set_display_name(c.set) + "」（音声の入力はない）";
}

std::string output_cases_text(std::size_t count, bool fed) {
    return fed ? "入力 × パラメーターの組 " + n(count) + " 通り" : "何も入れずに処理した " + n(count) + " 回";
}

std::string moved_text(std::uint64_t moved) {
    return moved > 0 ? "動かしたパラメーター " + n(moved) + " 個" : std::string("動かせるパラメーターはなく、既定値のまま");
}

}  // namespace

TestJudgement judge_safe_nan_inf_signals(const Json& m) {
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    std::vector<OutputSafetyCase> cases;
    std::uint64_t moved = 0;
    if (!open_output_safety(m, run, cases, moved, buses, out)) return out;
    const bool fed = buses.inputs != 0;
    const std::string t = output_cases_text(cases.size(), fed);
    std::uint64_t count = 0;
    const OutputSafetyCase* first = nullptr;
    for (const OutputSafetyCase& c : cases) {
        if (c.non_finite == 0) continue;
        ++count;
        if (!first) first = &c;
    }
    if (count > 0) {
        std::string where;
        if (first->first_non_finite >= 0) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "（最初は %.3f 秒の所）",
                          static_cast<double>(first->first_non_finite) / static_cast<double>(run.sample_rate));
            where = buffer;
        }
        return judged(Verdict::fail, "non_finite",
                      output_case_text(*first, fed) + "のとき、出力に NaN・inf が " + n(first->non_finite) + " サンプル出た" +
                          where + "。" + t + "のうち " + n(count) + (fed ? " 通りで出た" : " 回で出た"));
    }
    if (!fed)
        return pass_only_when_exercised(
            m, judged(Verdict::pass, "ok",
                      std::string(kNothingFed) + "、パラメーターの組ごとに 1 秒ずつ " + n(cases.size()) + " 回（" +
                          moved_text(moved) + "）処理して、出力に NaN・inf はなかった"));
    return judged(Verdict::pass, "ok", t + "（各 1 秒。" + moved_text(moved) + "）で、出力に NaN・inf はなかった");
}
const JudgeRegistration registered_judge_safe_nan_inf_signals{test_id::kSafeNanInfSignals,
    [](const JudgeInput& in) { return judge_safe_nan_inf_signals(in.m); }, {.per_sample_rate = true}};

namespace {

// Whether a judged test saw NaN or infinity in the class's output: its
// finding says so, or its measurements (at any rate) count such samples.
bool saw_non_finite(const JudgedTest& t) {
    if (t.code == "non_finite") return true;
    const auto parsed = json::parse(t.measurements);
    if (!parsed || !parsed->is_object()) return false;
    const auto counts = [](const Json& o) {
        const auto v = json::get_int64(o, "non_finite_samples");
        return v && *v > 0;
    };
    if (counts(*parsed)) return true;
    const Json* rates = json::find(*parsed, "rates");
    if (rates == nullptr || !rates->is_array()) return false;
    for (const Json& r : *rates)
        if (const Json* inner = json::find(r, "measurements"); inner != nullptr && counts(*inner)) return true;
    return false;
}

// A pass speaks for its own signals only: when other tests of the same class
// saw NaN or infinity in this run, its message says which, so that no reader
// takes the class's output for always finite.
std::vector<RunNoteText> non_finite_seen_elsewhere(const std::vector<JudgedTest>& tests) {
    std::vector<RunNoteText> out;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const JudgedTest& t = tests[i];
        if (!t.definition || t.definition->id != test_id::kSafeNanInfSignals || t.verdict != Verdict::pass) continue;
        std::vector<std::string_view> others;
        for (const JudgedTest& o : tests)
            // A test that fed NaN or infinity itself says nothing of the
            // output for finite inputs and parameters.
            if (&o != &t && o.definition && !o.definition->feeds_non_finite && o.class_id == t.class_id &&
                saw_non_finite(o))
                others.push_back(o.definition->id);
        if (!others.empty()) out.push_back(RunNoteText{i, non_finite_elsewhere_note(others)});
    }
    return out;
}
const Registration<RunNoteEntry> registered_note_safe_nan_inf_signals{
    {test_id::kSafeNanInfSignals, 0, non_finite_seen_elsewhere}};

}  // namespace

TestJudgement judge_safe_runaway_gain(const Json& m, const Thresholds& th) {
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    std::vector<OutputSafetyCase> cases;
    std::uint64_t moved = 0;
    if (!open_output_safety(m, run, cases, moved, buses, out)) return out;
    const bool fed = buses.inputs != 0;
    const std::string t = output_cases_text(cases.size(), fed);
    const std::int64_t limit = th.runaway_warn_cdb;
    // NaN or infinity is no finite pass: such a case counts as above the
    // limit, at an infinite level.
    // A level that kept rising through every second it was followed is a
    // runaway although it has not crossed the line yet; the seconds played on
    // count with their own peak.
    auto level = [](const OutputSafetyCase& c) {
        return c.non_finite > 0 ? std::int64_t{100000} : std::max(c.peak_cdb, c.last_peak_cdb);
    };
    std::uint64_t count = 0, rising = 0;
    const OutputSafetyCase* loudest = nullptr;
    const OutputSafetyCase* first_rising = nullptr;
    for (const OutputSafetyCase& c : cases) {
        if (level(c) > limit || c.non_finite > 0) ++count;
        else if (c.rising) {
            ++count;
            ++rising;
            if (!first_rising || c.last_peak_cdb > first_rising->last_peak_cdb) first_rising = &c;
        }
        if (!loudest || level(c) > level(*loudest)) loudest = &c;
    }
    const bool any_non_finite =
        std::any_of(cases.begin(), cases.end(), [](const OutputSafetyCase& c) { return c.non_finite > 0; });
    if (!any_non_finite && only_control_voltage(buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(buses);
    const OutputSafetyCase* loudest_finite = nullptr;
    for (const OutputSafetyCase& c : cases)
        if (!loudest_finite || c.peak_cdb > loudest_finite->peak_cdb) loudest_finite = &c;
    if (loudest_finite && loudest_finite->peak_cdb > kGarbageLevelCdb) {
        std::uint64_t garbage = 0;
        for (const OutputSafetyCase& c : cases) garbage += c.peak_cdb > kGarbageLevelCdb ? 1 : 0;
        return judged(Verdict::fail, "garbage_output",
                      output_case_text(*loudest_finite, fed) + "のとき、出力のピークが " + dbfs_text(loudest_finite->peak_cdb) +
                          " になった（" + t + "のうち " + n(garbage) + (fed ? " 通り" : " 回") + "）" + garbage_level_text() + cv);
    }
    if (count > 0 && count == rising)
        return judged(Verdict::warn, "runaway",
                      output_case_text(*first_rising, fed) + "のとき、同じ入力を続けると、出力のピークが 1 秒ごとに上がり続けた（1 秒目 " +
                          dbfs_text(first_rising->peak_cdb) + " → " + n(first_rising->seconds) + " 秒目 " +
                          dbfs_text(first_rising->last_peak_cdb) + "。目安 " + dbfs_limit_text(limit) +
                          " はまだ超えていないが、" + n(first_rising->seconds) + " 秒鳴らしても上がるのが止まらなかった）。" + t +
                          "のうち " + n(count) + (fed ? " 通り" : " 回") +
                          "で上がり続けた。帰還が 1 倍以上の遅延や、発散する計算を疑う" + cv);
    if (count > 0)
        return judged(Verdict::warn, "runaway",
                      output_case_text(*loudest, fed) + "のとき、" +
                          (loudest->non_finite == 0 && loudest->last_peak_cdb > loudest->peak_cdb
                               ? "同じ入力を " + n(loudest->seconds) + " 秒続けると、"
                               : std::string()) +
                          "出力のピークが " + dbfs_within_text(level(*loudest), limit) + " になった（目安 " +
                          dbfs_limit_text(limit) + " 以下" + (fed ? "。入力は、大きくても 0 dBFS）。" : "）。") + t + "のうち " +
                          n(count) + (fed ? " 通りで超えた" : " 回で超えた") +
                          (rising > 0 ? "（うち " + n(rising) + (fed ? " 通り" : " 回") + "は、まだ超えていないが、鳴らし続けると上がり続けた）" : std::string()) +
                          "。意図した増幅でなければ、発振や計算の誤りを疑う" + cv);
    return pass_only_when_exercised(
        m, judged(Verdict::pass, "ok",
                  t + "で、出力のピークは最大 " + dbfs_within_text(level(*loudest), limit) + "（" + output_case_text(*loudest, fed) +
                      "。目安 " + dbfs_limit_text(limit) + " 以下）" + cv));
}
const JudgeRegistration registered_judge_safe_runaway_gain{test_id::kSafeRunawayGain,
    [](const JudgeInput& in) { return judge_safe_runaway_gain(in.m, in.th); }, {.per_sample_rate = true}};

TestJudgement judge_safe_returns_to_silence(const Json& m, const Thresholds& th) {
    FieldReader r;
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return out;
    const bool fed = buses.inputs != 0;
    bool infinite = false, too_long = false;
    std::uint64_t latency = 0, tail = 0;
    if (!read_bool_field(r, m, "tail_infinite", infinite) || !read_bool_field(r, m, "tail_too_long", too_long) ||
        !read_uint_field(r, m, "latency", 4294967296ull, latency) || !read_uint_field(r, m, "tail", 4294967296ull, tail) ||
        !read_array_field(r, m, "cases", 8))
        return make_runner_error_judgement(r.problem);
    if (infinite)
        return judged(Verdict::not_run, "infinite_tail",
                      "プラグインが、テイルを「無限」と報告しているので、確かめていない（入力を止めても鳴り続けるのが、仕様ということになる）");
    if (too_long)
        return judged(Verdict::not_run, "tail_too_long",
                      "報告されたテイルが長い（" + samples_seconds_text(tail, run.sample_rate) + "）ので、確かめていない（待つのは 60 秒まで）");
    const Json& cases = cases_of(m);
    if (cases.empty()) return make_runner_error_judgement("測った入力が 1 つもない");
    bool have_non_finite = false, have_loudest = false;
    std::string s1, s2;
    std::uint64_t k = 0;
    std::int64_t p = -20000;
    // The loudest case's spread; absent from an older runner's result.
    std::optional<std::int64_t> spread;
    for (const Json& c : cases) {
        std::string signal;
        std::int64_t peak = 0, case_spread = 0;
        std::uint64_t non_finite = 0;
        if (!read_string_field(r, c, "signal", signal) || !read_level_cdb_field(r, c, "window_peak_cdb", peak) ||
            !read_uint_field(r, c, "window_non_finite", kCountBound, non_finite))
            return make_runner_error_judgement(r.problem);
        const bool has_spread = field_value(c, "window_spread_cdb") != nullptr;
        if (has_spread && !read_level_cdb_field(r, c, "window_spread_cdb", case_spread))
            return make_runner_error_judgement(r.problem);
        if (non_finite != 0 && !have_non_finite) {
            have_non_finite = true;
            s1 = signal;
            k = non_finite;
        }
        if (!have_loudest || peak > p) {
            have_loudest = true;
            s2 = signal;
            p = peak;
            spread = has_spread ? std::optional<std::int64_t>(case_spread) : std::nullopt;
        }
    }
    const std::string x = "遅れ（" + n(latency) + " サンプル）とテイル（報告は " + n(tail) + " サンプル）を過ぎたあとの 1 秒";
    const std::int64_t q = th.silence_cdb;
    // Without an audio input nothing went in to stop: the same wait is
    // measured after a second of processing nothing.
    const std::string nothing = std::string(kNothingFed) + " 1 秒処理したあと、";
    if (have_non_finite)
        return judged(Verdict::fail, "not_silent",
                      (fed ? "「" + signal_display_name(s1) + "」を 1 秒入れてから入力を止めて、" : nothing) + x + "に、NaN・inf が " +
                          n(k) + " サンプル出ていた");
    if (only_control_voltage(buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(buses);
    // Without an audio input there is nothing to stop: sound in the window
    // is what a generator makes, which this test cannot tell from a fault.
    if (!fed && p > kGarbageLevelCdb)
        return judged(Verdict::fail, "garbage_output",
                      nothing + x + "に、ピーク " + dbfs_text(p) + " の音が出ていた" + garbage_level_text() + cv);
    if (!fed && p > q)
        return judged(Verdict::not_run, "no_input_to_stop",
                      "音声の入力がないので、止める入力がない。何も入れずに 1 秒処理したあと、" + x + "に、ピーク " + dbfs_within_text(p, q) +
                          " の音が出ていた（目安 " + dbfs_limit_text(q) + " 以下）。音を出すのが仕事のプラグインなら、問題ない" + cv);
    // One value held through the whole window is no sound that decays: no
    // tail, reported or not, explains it.
    if (fed && p > q && spread && *spread <= q)
        return judged(Verdict::fail, "not_silent",
                      "「" + signal_display_name(s2) + "」を 1 秒入れてから入力を止めて、" + x + "に、一定の値（直流 " +
                          dbfs_within_text(p, q) + "）が出たままだった（目安 " + dbfs_limit_text(q) +
                          " 以下）。減っていく音ではないので、テイルの長さとは関わりがない。入力がなくなっても、直流を出し続けている"
                          "（safe.dc-offset も見る）" + cv);
    if (p > q)
        return judged(Verdict::fail, "not_silent",
                      (fed ? "「" + signal_display_name(s2) + "」を 1 秒入れてから入力を止めて、" + x + "に、ピーク " + dbfs_within_text(p, q) +
                                 " の音が残っていた（目安 " + dbfs_limit_text(q) +
                                 " 以下）。入力がなくなっても鳴り続けているか、テイルの報告が実際より短い" + cv
                           : nothing + x + "に、ピーク " + dbfs_within_text(p, q) + " の音が出ていた（目安 " + dbfs_limit_text(q) +
                                 " 以下）。何も入れていないのに鳴り続けているか、テイルの報告が実際より短い"));
    return pass_only_when_exercised(
        m, judged(Verdict::pass, "ok",
                  (fed ? std::string("正弦波・ピンクノイズを 1 秒入れてから入力を止めて、") : nothing) + x + "は、ピーク最大 " +
                      dbfs_within_text(p, q) + "（目安 " + dbfs_limit_text(q) + " 以下）" + cv));
}
const JudgeRegistration registered_judge_safe_returns_to_silence{test_id::kSafeReturnsToSilence,
    [](const JudgeInput& in) { return judge_safe_returns_to_silence(in.m, in.th); }, {.per_sample_rate = true}};

TestJudgement judge_safe_first_block(const Json& m, const Thresholds& th) {
    FieldReader r;
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return out;
    const bool fed = buses.inputs != 0;
    const std::string input_word = fed ? "入力は無音" : "音声の入力はない";
    std::uint64_t first_samples = 0;
    if (!read_uint_field(r, m, "first_block_samples", 1048576, first_samples) || !read_array_field(r, m, "cases", 4))
        return make_runner_error_judgement(r.problem);
    const Json& cases = cases_of(m);
    if (cases.empty()) return make_runner_error_judgement("測った場面が 1 つもない");
    const std::string b = "最初のブロック（" + n(first_samples) + " サンプル）";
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
            return judged(Verdict::fail, "first_block_garbage",
                          w + "の" + b + "に、NaN・inf が " + n(non_finite) + " サンプル出た（" + input_word + "）");
        if (only_control_voltage(buses)) continue;
        if (f > q && s <= q)
            return judged(Verdict::fail, "first_block_garbage",
                          w + "の" + b + "に、ピーク " + dbfs_within_text(f, q) + " の音が出た（" + input_word + "。落ち着いたあとは " + dbfs_within_text(s, q) +
                              "。目安 " + dbfs_limit_text(q) + " 以下）。前の音や、初期化していない値が残っている" +
                              control_voltage_note(buses));
        // Garbage that stays is garbage all the same, not the sound of a
        // plug-in that keeps sounding.
        if (std::max(f, s) > kGarbageLevelCdb)
            return judged(Verdict::fail, "garbage_output",
                          w + "の" + b + "に、ピーク " + dbfs_text(f) + " の音が出た（" + input_word + "。落ち着いたあとは " +
                              dbfs_text(s) + "）" + garbage_level_text() + control_voltage_note(buses));
        if (f > q) still_loud = true;
        largest_first = std::max(largest_first, f);
        largest_settled = std::max(largest_settled, s);
    }
    if (only_control_voltage(buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(buses);
    if (still_loud)
        return pass_only_when_exercised(
            m, judged(Verdict::pass, "ok",
                      "無音の入力でも、落ち着いたあとまで音を出している（" + b + "のピーク " + dbfs_text(largest_first) +
                          "、落ち着いたあと " + dbfs_text(largest_settled) +
                          "）ので、最初のブロックだけのゴミではない（無音のときの音は、SAFE-08 で見る）" + cv));
    return pass_only_when_exercised(
        m, judged(Verdict::pass, "ok",
                  "有効化の直後と、無効化 → 有効化 の直後の" + b + "は、" +
                      (fed ? "無音の入力に対して" : "音声の入力がないので何も入れずに") + "、ピーク最大 " +
                      dbfs_within_text(largest_first, q) + "（目安 " + dbfs_limit_text(q) + " 以下）" + cv));
}
const JudgeRegistration registered_judge_safe_first_block{test_id::kSafeFirstBlock,
    [](const JudgeInput& in) { return judge_safe_first_block(in.m, in.th); }};

TestJudgement judge_safe_sidechain_missing(const Json& m, const Thresholds& th) {
    FieldReader r;
    TestJudgement out;
    AudioRun run;
    AudioBuses buses;
    if (!check_audio_run(r, m, run, out) || !open_buses(r, m, buses, out)) return out;
    std::uint64_t side_buses = 0;
    if (!read_uint_field(r, m, "side_buses", 1048576, side_buses) || !read_array_field(r, m, "cases", 4))
        return make_runner_error_judgement(r.problem);
    const Json& cases = cases_of(m);
    if (side_buses == 0 || cases.empty())
        return judged(Verdict::not_run, "no_sidechain", "サイドチェインのバスがないので、確かめていない");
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
            return judged(Verdict::fail, "non_finite",
                          w + "、本線に正弦波を 1 秒入れた出力に、NaN・inf が " + n(non_finite) + " サンプル出た");
        if (peak > o)
            return judged(Verdict::fail, "too_loud",
                          w + "、本線に正弦波（-12.0 dBFS）を入れた出力のピークが " + dbfs_within_text(peak, o) + " になった（目安 " +
                              dbfs_limit_text(o) + " 以下）");
        largest = std::max(largest, peak);
    }
    return judged(Verdict::pass, "ok",
                  "サイドチェインのバスを無効にしても（バッファを渡さない）、無音を渡しても、落ちず、NaN・inf を出さず、出力のピークは最大 " +
                      dbfs_within_text(largest, o) + "（目安 " + dbfs_limit_text(o) + " 以下）");
}
const JudgeRegistration registered_judge_safe_sidechain_missing{test_id::kSafeSidechainMissing,
    [](const JudgeInput& in) { return judge_safe_sidechain_missing(in.m, in.th); }, {.own_side_inputs = true}};

}  // namespace quarnel::core
