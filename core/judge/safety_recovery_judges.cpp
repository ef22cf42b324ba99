// Judges of the audio-safety tests of recovery: whether the output comes back
// after bad input and falls silent after the input stops. Each reads its
// test's measurement object in a fixed order; the dispatcher has settled the
// audio run and the output bus before, and the first problem decides the
// message.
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
#include "core/words/level_recovery.h"

namespace quarnel::core {
namespace {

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

TestJudgement recovers_from_bad_input_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    bool infinite = false, limited = false;
    std::uint64_t wait = 0, window = 0;
    if (!read_bool_field(r, m, "tail_infinite", infinite) || !read_bool_field(r, m, "wait_limited", limited) ||
        !read_uint_field(r, m, "wait_samples", 4294967296ull, wait) ||
        !read_uint_field(r, m, "window_samples", 4294967296ull, window) || !read_array_field(r, m, "cases", 8))
        return make_runner_error_judgement(r.problem);
    const Json& cases = *field_value(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("測った異常値が 1 つもない");
    std::string wait_text = samples_seconds_text(wait, audio.run.sample_rate);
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
    const auto seconds = [&](std::uint64_t samples) { return samples_seconds_text(samples, audio.run.sample_rate); };
    // "1.0〜1.5 秒" of two positions after the return to the sine.
    const auto span = [&](std::uint64_t from, std::uint64_t to) {
        const double rate = audio.run.sample_rate == 0 ? 1.0 : static_cast<double>(audio.run.sample_rate);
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
            return make_judgement(Verdict::fail, "stuck_non_finite",
                                  opening + "出力に NaN・inf が出続けている（測った " + seconds(window) +
                                      "に、全部のチャンネルを合わせて " + std::to_string(non_finite) + " サンプル）。中の状態に異常値が残って、抜けない");
        if (peak > limit)
            return make_judgement(Verdict::fail, "stuck_loud",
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
            opening + "出力が、新しいインスタンスに同じ正弦波を入れたときに戻っていない（チャンネル " + std::to_string(d.channel + 1) +
            " の実効値が " + dbfs_text(levels[d.channel]) + "、新しいインスタンスでは " + dbfs_text(fresh[d.channel]) + "。差は " +
            db_within_text(difference, kRecoveredToleranceCdb) + " で、目安 " + db_limit_text(kRecoveredToleranceCdb) +
            " 以内）。中の状態が、異常値を入れる前に戻らない";
        // NaN and infinity are no input a plug-in must follow; a huge finite
        // value may only take as long as the plug-in's own release.
        if (non_finite_input) return make_judgement(Verdict::fail, "not_recovered", text);
        if (!slow)
            slow = make_judgement(Verdict::warn, "not_recovered",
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
        return make_judgement(Verdict::warn, "slow_recovery",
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
    return make_judgement(Verdict::pass, "ok",
                          recovered + (late.empty() ? std::string() : "。ただし、すぐには戻らなかった値がある（" + joined(late) + "）"));
}

TestJudgement returns_to_silence_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    const bool fed = audio.buses.inputs != 0;
    bool infinite = false, too_long = false;
    std::uint64_t latency = 0, tail = 0;
    if (!read_bool_field(r, m, "tail_infinite", infinite) || !read_bool_field(r, m, "tail_too_long", too_long) ||
        !read_uint_field(r, m, "latency", 4294967296ull, latency) || !read_uint_field(r, m, "tail", 4294967296ull, tail) ||
        !read_array_field(r, m, "cases", 8))
        return make_runner_error_judgement(r.problem);
    if (infinite)
        return make_judgement(Verdict::not_run, "infinite_tail",
                              "プラグインが、テイルを「無限」と報告しているので、確かめていない（入力を止めても鳴り続けるのが、仕様ということになる）");
    if (too_long)
        return make_judgement(Verdict::not_run, "tail_too_long",
                              "報告されたテイルが長い（" + samples_seconds_text(tail, audio.run.sample_rate) + "）ので、確かめていない（待つのは 60 秒まで）");
    const Json& cases = *field_value(m, "cases");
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
    const std::string x = "遅れ（" + std::to_string(latency) + " サンプル）とテイル（報告は " + std::to_string(tail) + " サンプル）を過ぎたあとの 1 秒";
    const std::int64_t q = th.silence_cdb;
    // Without an audio input nothing went in to stop: the same wait is
    // measured after a second of processing nothing.
    const std::string nothing = std::string(kNothingFed) + " 1 秒処理したあと、";
    if (have_non_finite)
        return make_judgement(Verdict::fail, "not_silent",
                              (fed ? "「" + signal_display_name(s1) + "」を 1 秒入れてから入力を止めて、" : nothing) + x + "に、NaN・inf が " +
                                  std::to_string(k) + " サンプル出ていた");
    if (only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(audio.buses);
    // Without an audio input there is nothing to stop: sound in the window
    // is what a generator makes, which this test cannot tell from a fault.
    if (!fed && p > kGarbageLevelCdb)
        return make_judgement(Verdict::fail, "garbage_output",
                              nothing + x + "に、ピーク " + dbfs_text(p) + " の音が出ていた" + garbage_level_text() + cv);
    if (!fed && p > q)
        return make_judgement(Verdict::not_run, "no_input_to_stop",
                              "音声の入力がないので、止める入力がない。何も入れずに 1 秒処理したあと、" + x + "に、ピーク " + dbfs_within_text(p, q) +
                                  " の音が出ていた（目安 " + dbfs_limit_text(q) + " 以下）。音を出すのが仕事のプラグインなら、問題ない" + cv);
    // One value held through the whole window is no sound that decays: no
    // tail, reported or not, explains it.
    if (fed && p > q && spread && *spread <= q)
        return make_judgement(Verdict::fail, "not_silent",
                              "「" + signal_display_name(s2) + "」を 1 秒入れてから入力を止めて、" + x + "に、一定の値（直流 " +
                                  dbfs_within_text(p, q) + "）が出たままだった（目安 " + dbfs_limit_text(q) +
                                  " 以下）。減っていく音ではないので、テイルの長さとは関わりがない。入力がなくなっても、直流を出し続けている"
                                  "（safe.dc-offset も見る）" + cv);
    if (p > q)
        return make_judgement(Verdict::fail, "not_silent",
                              (fed ? "「" + signal_display_name(s2) + "」を 1 秒入れてから入力を止めて、" + x + "に、ピーク " + dbfs_within_text(p, q) +
                                         " の音が残っていた（目安 " + dbfs_limit_text(q) +
                                         " 以下）。入力がなくなっても鳴り続けているか、テイルの報告が実際より短い" + cv
                                   : nothing + x + "に、ピーク " + dbfs_within_text(p, q) + " の音が出ていた（目安 " + dbfs_limit_text(q) +
                                         " 以下）。何も入れていないのに鳴り続けているか、テイルの報告が実際より短い"));
    return pass_only_when_exercised(
        audio, make_judgement(Verdict::pass, "ok",
                              (fed ? std::string("正弦波・ピンクノイズを 1 秒入れてから入力を止めて、") : nothing) + x + "は、ピーク最大 " +
                                  dbfs_within_text(p, q) + "（目安 " + dbfs_limit_text(q) + " 以下）" + cv));
}

}  // namespace

const JudgeRegistration judge_safe_recovers_from_bad_input{test_id::kSafeRecoversFromBadInput,
    [](const JudgeInput& in) { return recovers_from_bad_input_judged(in.m, in.audio, in.th); },
    {.audio = AudioOpening::run, .buses = BusCheck::output}};
const JudgeRegistration judge_safe_returns_to_silence{test_id::kSafeReturnsToSilence,
    [](const JudgeInput& in) { return returns_to_silence_judged(in.m, in.audio, in.th); },
    {.per_sample_rate = true, .audio = AudioOpening::run, .buses = BusCheck::output}};



}  // namespace quarnel::core
