// The judges of the correctness tests that compare renders: block
// configurations, two instances, 64-bit processing, the bypass, the reported
// latency and its change notice. Each reads in a fixed order after the
// correctness opening; the first problem decides.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/judge/audio_run.h"
#include "core/judge/correctness_shared.h"
#include "core/judge/judge_registry.h"
#include "core/judge/run_notes.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

std::string correctness_number(std::uint64_t v) { return std::to_string(v); }
std::string s(std::int64_t v) { return std::to_string(v); }

constexpr std::uint64_t kLatencyBound = 4294967296ull;  // 2^32
constexpr std::uint64_t kParameterBound = 1048576;

const Json& array_of(const Json& m, std::string_view key) { return *field_value(m, key); }

}  // namespace

static TestJudgement corr_block_size_independent_compared(const Json& m, const Thresholds& th) {
    FieldReader r;
    std::uint64_t reference_block = 0, automated_count = 0;
    if (!read_uint_field(r, m, "reference_block", kParameterBound, reference_block) ||
        !read_uint_field(r, m, "parameters_automated", kParameterBound, automated_count) ||
        !read_array_field(r, m, "comparisons", 32))
        return make_runner_error_judgement(r.problem);

    WorstCase static_worst, automated_worst;
    std::int64_t repeat_worst = -20000;
    bool reference_read = false, had_repeat = false, had_other = false;
    std::int64_t reference_level = -20000;
    std::vector<std::string> names;
    for (const Json& c : array_of(m, "comparisons")) {
        std::string config, signal;
        std::int64_t static_cdb = 0, automated_cdb = 0;
        if (!read_string_field(r, c, "config", config) || !read_string_field(r, c, "signal", signal) ||
            !read_level_cdb_field(r, c, "static_difference_cdb", static_cdb) ||
            !read_level_cdb_field(r, c, "automated_difference_cdb", automated_cdb))
            return make_runner_error_judgement(r.problem);
        if (config == "repeat") {
            had_repeat = true;
            repeat_worst = std::max({repeat_worst, static_cdb, automated_cdb});
            continue;
        }
        had_other = true;
        keep_worst(static_worst, config, signal, static_cdb);
        const bool new_automated_worst = !automated_worst.present || automated_worst.level_cdb < automated_cdb;
        keep_worst(automated_worst, config, signal, automated_cdb);
        if (new_automated_worst && field_value(c, "automated_reference_cdb") != nullptr) {
            if (!read_level_cdb_field(r, c, "automated_reference_cdb", reference_level))
                return make_runner_error_judgement(r.problem);
            reference_read = true;
        }
        const std::string name = block_config_display_name(config);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (!had_repeat || !had_other) return make_runner_error_judgement("比べた結果が足りない");

    const std::string R = correctness_number(reference_block);
    const std::string N = correctness_number(automated_count);
    const std::string L0 = dbfs_limit_text(th.null_limit_cdb);
    const std::string LA = dbfs_limit_text(th.block_automation_limit_cdb);
    std::string note;
    if (reference_read && reference_level >= -19999) {
        note = "、その区間の出力のピーク " + dbfs_text(reference_level) + " より " +
               db_text(reference_level - automated_worst.level_cdb) + " 小さい";
    }
    const bool static_differs = static_worst.level_cdb > th.null_limit_cdb;
    const bool automated_differs = !static_differs && automated_worst.level_cdb > th.block_automation_limit_cdb;
    if (!static_differs && !automated_differs) {
        std::string joined;
        for (const auto& name : names) joined += (joined.empty() ? "" : "・") + name;
        std::string message = block_config_text(joined, "で") + "処理した出力が、" + R +
                              " のときと一致した（ピンクノイズとスイープ。パラメーターを動かしていない区間の差のピークは最大 " +
                              difference_cdb_within_text(static_worst.level_cdb, th.null_limit_cdb) + "、目安 " + L0 + " 以下）。";
        if (automated_count == 0) {
            message += "動かせるパラメーターがないので、パラメーターは動かしていない";
        } else if (automated_worst.level_cdb > th.null_limit_cdb) {
            message += "パラメーター " + N + " 個を途中で動かした区間の差のピークは " +
                       difference_cdb_within_text(automated_worst.level_cdb, th.block_automation_limit_cdb) + note + "（動かした区間の目安 " + LA + " 以下）";
        } else {
            message += "パラメーター " + N + " 個を途中で動かした区間も、一致した";
        }
        return make_judgement(Verdict::pass, "ok", message);
    }
    const WorstCase& w = static_differs ? static_worst : automated_worst;
    const std::string tail = static_differs ? "。目安 " + L0 : note + "。動かした区間の目安 " + LA;
    const std::string base = block_config_text(block_config_display_name(w.config), "で") + "処理した出力が、" + R +
                             " のときと違う（「" + signal_display_name(w.signal) + "」で、差のピーク " +
                             difference_cdb_within_text(w.level_cdb, static_differs ? th.null_limit_cdb : th.block_automation_limit_cdb) + tail + " 以下）";
    if (repeat_worst > th.null_limit_cdb) {
        return make_judgement(Verdict::warn, "block_dependent_or_random",
                      base + "。ただし、同じブロック長（" + R + "）でもう 1 回処理しても違う（差のピーク " +
                          difference_cdb_text(repeat_worst) +
                          "）ので、乱数を使うプラグインとみて、警告にとどめた（corr.deterministic を見る）");
    }
    if (static_differs) {
        return make_judgement(th.pitch_shift_kind != 0 ? Verdict::warn : Verdict::fail, "block_dependent",
                      base + "。パラメーターを動かしていない区間で違うので、ブロックの境目で音が変わっている");
    }
    return make_judgement(Verdict::warn, "block_dependent_automation",
                  base + "。違うのは、パラメーターを途中で動かした区間だけ（動かした位置は、どのブロック長でもブロックの先頭）。"
                         "パラメーターの変化のつなぎ方（なめらかにする処理・制御の区切りなど）が、ブロック長に左右されている。"
                         "どちらの音も変化としては正しいので警告にとどめるが、書き出しと再生で音が少し変わる");
}
// A comparison of outputs that stayed silent throughout compared nothing.
const JudgeRegistration judge_corr_block_size_independent{test_id::kCorrBlockSizeIndependent,
    [](const JudgeInput& in) {
        return pass_only_on_sound(in.audio, corr_block_size_independent_compared(in.m, in.th));
    },
    {.audio = AudioOpening::run_finite}};

static TestJudgement corr_deterministic_compared(const Json& m) {
    FieldReader r;
    if (!read_array_field(r, m, "cases", 4)) return make_runner_error_judgement(r.problem);
    const Json& cases = array_of(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("比べた入力が 1 つもない");
    std::string worst_signal;
    std::uint64_t worst_samples = 0, worst_different = 0, total = 0;
    std::int64_t worst_level = -20000;
    bool first = true;
    for (const Json& c : cases) {
        std::string signal;
        std::uint64_t samples = 0, different = 0;
        std::int64_t level = 0;
        if (!read_string_field(r, c, "signal", signal) || !read_uint_field(r, c, "samples", kCountBound, samples) ||
            !read_uint_field(r, c, "different_samples", kCountBound, different) ||
            !read_level_cdb_field(r, c, "difference_cdb", level))
            return make_runner_error_judgement(r.problem);
        if (first || different > worst_different) {
            worst_signal = signal;
            worst_samples = samples;
            worst_different = different;
            worst_level = level;
            first = false;
        }
        total += samples;
    }
    if (total == 0) return make_judgement(Verdict::not_run, "no_output", "音声の出力がないので、比べていない");
    // The renders go on past the signal for the reported latency; a result
    // without these keys (an older runner's) covered none.
    std::uint64_t latency = 0, covered = 0;
    if ((field_value(m, "latency") != nullptr && !read_uint_field(r, m, "latency", 4294967296ull, latency)) ||
        (field_value(m, "latency_covered") != nullptr &&
         !read_uint_field(r, m, "latency_covered", 4294967296ull, covered)))
        return make_runner_error_judgement(r.problem);
    std::string latency_note;
    if (covered != 0 && covered < latency)
        latency_note = "。報告された遅れ " + correctness_number(latency) + " サンプルが長いので、信号のあと " +
                       correctness_number(covered) + " サンプルまで通して比べた";
    else if (covered != 0)
        latency_note = "。報告された遅れ " + correctness_number(latency) + " サンプルのぶん、信号のあとも通して比べた";
    if (worst_different > 0) {
        return make_judgement(Verdict::warn, "not_deterministic",
                      "同じ条件で、インスタンスを作り直して 2 回処理した出力が違う（「" + signal_display_name(worst_signal) +
                          "」で、" + correctness_number(worst_samples) + " サンプルのうち " + correctness_number(worst_different) + " サンプル。差のピーク " +
                          difference_cdb_text(worst_level) + latency_note +
                          "）。乱数を使うプラグインなら、正しいことがある。オフラインの書き出しが、毎回同じにならない");
    }
    return make_judgement(Verdict::pass, "ok",
                  "同じ条件で、インスタンスを作り直して 2 回処理した出力が、1 サンプルも違わなかった（ピンクノイズとスイープ、各 1 秒" +
                      latency_note + "）");
}
// A comparison of outputs that stayed silent throughout compared nothing.
const JudgeRegistration judge_corr_deterministic{test_id::kCorrDeterministic,
    [](const JudgeInput& in) { return pass_only_on_sound(in.audio, corr_deterministic_compared(in.m)); },
    {.audio = AudioOpening::run_finite}};

namespace {

// A class whose output changes from one instance to the next makes every
// finding on a level or a difference a matter of which instance played:
// each such finding of the class says so, so that no reader takes a verdict
// the same seed may not give again for a fixed fault.
std::vector<RunNoteText> unrepeatable_output(const std::vector<JudgedTest>& tests) {
    std::set<std::string_view> unrepeatable;
    for (const JudgedTest& t : tests)
        if (t.definition && t.definition->id == test_id::kCorrDeterministic && t.code == "not_deterministic")
            unrepeatable.insert(t.class_id);
    std::vector<RunNoteText> out;
    if (unrepeatable.empty()) return out;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const JudgedTest& t = tests[i];
        if (!t.definition || t.definition->id == test_id::kCorrDeterministic || !unrepeatable.count(t.class_id))
            continue;
        if (t.verdict != Verdict::warn && t.verdict != Verdict::fail) continue;
        const TestGroup g = t.definition->group;
        if (g != TestGroup::safety && g != TestGroup::correctness && g != TestGroup::state) continue;
        out.push_back(RunNoteText{i, std::string(kUnrepeatableOutputNote)});
    }
    return out;
}
const Registration<RunNoteEntry> registered_note_corr_deterministic{
    {test_id::kCorrDeterministic, 0, unrepeatable_output}};

}  // namespace

static TestJudgement corr_bypass_null_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    bool found = false, too_long = false;
    std::uint64_t id = 0, latency = 0;
    std::string title;
    if (!read_bool_field(r, m, "bypass_found", found) || !read_bool_field(r, m, "latency_too_long", too_long) ||
        !read_uint_field(r, m, "bypass_id", kLatencyBound, id) || !read_string_field(r, m, "bypass_title", title) ||
        !read_uint_field(r, m, "latency", kLatencyBound, latency) || !read_array_field(r, m, "cases", 4))
        return make_runner_error_judgement(r.problem);
    if (!found) return make_judgement(Verdict::not_run, "no_bypass_parameter", "バイパスのパラメーターがないので、確かめていない");
    if (too_long) {
        return make_judgement(Verdict::not_run, "latency_too_long",
                      "バイパスを入れた状態で報告された遅れが長い（" + samples_text(latency, audio.run.sample_rate) +
                          "）ので、確かめていない（比べるのは、遅れ 10 秒まで）");
    }
    const Json* delay_value = field_value(m, "delay");
    if (delay_value == nullptr || !delay_value->is_object())
        return make_runner_error_judgement("「delay」がない、またはオブジェクトではない");
    ImpulseLatencyReading delay;
    if (!read_impulse_latency(r, *delay_value, delay)) return make_runner_error_judgement(r.problem);
    const Json& cases = array_of(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("比べた入力が 1 つもない");

    std::string worst_signal;
    std::int64_t worst = -20000, worst_input_peak = -20000, worst_aligned = -20000;
    bool first = true;
    for (const Json& c : cases) {
        std::string signal;
        std::uint64_t compared = 0;
        std::int64_t input_peak = 0, difference = 0, aligned = 0;
        if (!read_string_field(r, c, "signal", signal) || !read_uint_field(r, c, "compared", kCountBound, compared) ||
            !read_level_cdb_field(r, c, "input_peak_cdb", input_peak) ||
            !read_level_cdb_field(r, c, "difference_cdb", difference) ||
            !read_level_cdb_field(r, c, "aligned_difference_cdb", aligned))
            return make_runner_error_judgement(r.problem);
        if (compared == 0) return make_runner_error_judgement("比べたサンプルがない");
        if (first || difference > worst) {
            worst = difference;
            worst_signal = signal;
            worst_input_peak = input_peak;
            first = false;
        }
        worst_aligned = std::max(worst_aligned, aligned);
    }
    const std::string limit = dbfs_limit_text(th.null_limit_cdb);
    const std::string bypass = "バイパス（「" + title + "」ID " + correctness_number(id) + "）";
    const std::string L = correctness_number(latency);
    if (worst <= th.null_limit_cdb) {
        return make_judgement(Verdict::pass, "ok",
                      bypass + "を入れて、ピンクノイズとスイープを 1 秒ずつ通した。報告された遅れ（" + L +
                          " サンプル）の分だけずらして入力と引いた、差のピークは " + difference_cdb_within_text(worst, th.null_limit_cdb) + "（目安 " +
                          limit + " 以下）");
    }
    if (!delay.too_long && delay.peak_cdb > th.silence_cdb && delay.strong_samples == 1 && delay.measured >= 0 &&
        delay.measured != static_cast<std::int64_t>(delay.latency) && worst_aligned <= th.null_limit_cdb) {
        return make_judgement(Verdict::warn, "latency_mismatch",
                      bypass + "を入れた出力は、報告された遅れ（" + L + " サンプル）の分だけずらすと、入力と合わない（「" +
                          signal_display_name(worst_signal) + "」で、差のピーク " + difference_cdb_within_text(worst, th.null_limit_cdb) + "。目安 " +
                          limit + " 以下）。実際の遅れ（インパルスで測って " + s(delay.measured) +
                          " サンプル）でそろえると、一致する（差のピーク " + difference_cdb_text(worst_aligned) +
                          "）。バイパスの音そのものは原音どおりで、遅れの報告が違っている（corr.latency-reported を見る）");
    }
    return make_judgement(Verdict::fail, "bypass_differs",
                  bypass + "を入れても、出力が入力と一致しない。「" + signal_display_name(worst_signal) + "」（入力のピーク " +
                      dbfs_text(worst_input_peak) + "）で、報告された遅れ（" + L +
                      " サンプル）の分だけずらして引いた、差のピークが " + difference_cdb_within_text(worst, th.null_limit_cdb) + "（目安 " + limit +
                      " 以下）。バイパス中も、音量や音色が変わっている");
}
const JudgeRegistration judge_corr_bypass_null{test_id::kCorrBypassNull,
    [](const JudgeInput& in) { return corr_bypass_null_judged(in.m, in.audio, in.th); },
    {.audio = AudioOpening::run_finite}};

static TestJudgement corr_latency_reported_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    const Json* bypass_value = field_value(m, "bypass");
    const Json* default_value = field_value(m, "default");
    if (bypass_value == nullptr || default_value == nullptr)
        return make_runner_error_judgement("「bypass」・「default」がない");
    ImpulseLatencyReading b, d;
    std::string title;
    if (bypass_value->is_object()) {
        if (!read_impulse_latency(r, *bypass_value, b) || !read_string_field(r, *bypass_value, "title", title))
            return make_runner_error_judgement(r.problem);
    } else if (!bypass_value->is_null()) {
        return make_runner_error_judgement("「bypass」がオブジェクトでも null でもない");
    }
    if (!default_value->is_object()) return make_runner_error_judgement("「default」がオブジェクトではない");
    if (!read_impulse_latency(r, *default_value, d)) return make_runner_error_judgement(r.problem);

    const bool b_heard = impulse_heard(b, th);
    const bool d_heard = impulse_heard(d, th);
    const auto off = [](const ImpulseLatencyReading& x) { return x.measured != static_cast<std::int64_t>(x.latency); };
    // A peak before the impulse (a negative delay) is no measured latency.
    if (b_heard && b.strong_samples == 1 && b.measured >= 0 && off(b)) {
        const std::string diff = latency_difference_text(b);
        return make_judgement(Verdict::fail, "latency_wrong",
                      "バイパス（「" + title + "」）を入れた状態でインパルスを通すと、出力は " + s(b.measured) +
                          " サンプル遅れて出てきたが、報告されている遅れは " + correctness_number(b.latency) + " サンプル（差 " + diff +
                          " サンプル）。ホストは報告どおりに補正するので、ほかのトラックと " + diff + " サンプルずれる");
    }
    if (b_heard && b.strong_samples != 1 && off(b)) {
        return make_judgement(Verdict::warn, "latency_unclear",
                      "バイパス（「" + title + "」）を入れた状態でも、インパルスの出力のピークが 1 つにならない（ピークの -3 dB "
                      "より大きいサンプルが " + correctness_number(b.strong_samples) + " 個）。いちばん大きい所は " + s(b.measured) +
                          " サンプル遅れで、報告されている遅れは " + correctness_number(b.latency) +
                          " サンプル。はっきり測れないので、警告にとどめた");
    }
    if (b_heard && off(b)) {
        return make_judgement(Verdict::warn, "latency_unclear",
                      "バイパス（「" + title + "」）を入れた状態でインパルスを通すと、出力のいちばん大きい所が、入力より " +
                          correctness_number(static_cast<std::uint64_t>(-b.measured)) + " サンプル前に出た（報告されている遅れは " +
                          correctness_number(b.latency) + " サンプル）。はっきり測れないので、警告にとどめた");
    }
    if (d_heard && d.strong_samples == 1 && d.measured >= 0 && off(d)) {
        const std::string note = b_heard ? "バイパスを入れた状態では、報告どおり（" + correctness_number(b.latency) + " サンプル）。" : "";
        return make_judgement(Verdict::warn, "latency_differs",
                      "既定の設定でインパルスを通すと、出力のピークは " + s(d.measured) +
                          " サンプル遅れて出てきたが、報告されている遅れは " + correctness_number(d.latency) + " サンプル（差 " +
                          latency_difference_text(d) + " サンプル）。" + note + "音を遅らせる効果（ディレイなど）なら、問題ない");
    }
    if (b_heard || d_heard) {
        std::string message;
        if (b_heard) {
            message = "バイパスを入れた状態で、インパルスは " + s(b.measured) + " サンプル遅れて出てきた（報告は " +
                      correctness_number(b.latency) + " サンプル）";
        } else if (b.present) {
            message = "バイパスを入れた状態では、出力が出ないので測れない";
        } else {
            message = "バイパスのパラメーターはない";
        }
        if (d_heard && d.strong_samples == 1 && d.measured >= 0) {
            message += "。既定の設定では " + s(d.measured) + " サンプル（報告は " + correctness_number(d.latency) + " サンプル）";
        } else if (d_heard && d.strong_samples == 1) {
            message += "。既定の設定では、出力のピークが入力より前に出たので、比べていない（報告は " + correctness_number(d.latency) +
                       " サンプル）";
        } else if (d_heard) {
            message += "。既定の設定では、出力のピークが 1 つにならないので、比べていない（報告は " + correctness_number(d.latency) +
                       " サンプル）";
        } else {
            message += "。既定の設定では、出力が出ないので測れない";
        }
        return make_judgement(Verdict::pass, "ok", message);
    }
    if ((b.present && b.too_long) || d.too_long) {
        const std::uint64_t long_latency = d.too_long ? d.latency : b.latency;
        return make_judgement(Verdict::not_run, "latency_too_long",
                      "報告された遅れが長い（" + samples_text(long_latency, audio.run.sample_rate) +
                          "）ので、確かめていない（測るのは、遅れ 10 秒まで）");
    }
    return make_judgement(Verdict::not_run, "no_output",
                  "インパルス（-6.0 dBFS）を入れても、出力が出てこない（ピーク " + dbfs_text(d.peak_cdb) +
                      "）ので、遅れを測れない");
}
const JudgeRegistration judge_corr_latency_reported{test_id::kCorrLatencyReported,
    [](const JudgeInput& in) { return corr_latency_reported_judged(in.m, in.audio, in.th); },
    {.audio = AudioOpening::run_finite}};

static TestJudgement corr_latency_change_notified_judged(const Json& m) {
    FieldReader r;
    std::uint64_t total = 0, tested = 0, moves = 0, initial = 0, changes_total = 0, silent_total = 0;
    if (!read_uint_field(r, m, "parameters_total", kParameterBound, total) ||
        !read_uint_field(r, m, "parameters_tested", kParameterBound, tested) ||
        !read_uint_field(r, m, "moves", kParameterBound, moves) ||
        !read_uint_field(r, m, "initial_latency", kLatencyBound, initial) ||
        !read_uint_field(r, m, "changes_total", kParameterBound, changes_total) ||
        !read_uint_field(r, m, "silent_total", kParameterBound, silent_total) || !read_array_field(r, m, "changes", 32))
        return make_runner_error_judgement(r.problem);
    if (tested == 0) return make_judgement(Verdict::not_run, "no_parameters", "動かせるパラメーターがないので、確かめていない");
    if (silent_total > changes_total || moves == 0) return make_runner_error_judgement("回数が合わない");

    struct Change {
        std::string move;
        std::uint64_t from = 0, to = 0;
        bool notified = false;
    };
    std::vector<Change> changes;
    for (const Json& c : array_of(m, "changes")) {
        std::uint64_t id = 0;
        std::string title, kind;
        Change change;
        if (!read_uint_field(r, c, "id", kLatencyBound, id) || !read_string_field(r, c, "title", title) ||
            !read_string_field(r, c, "to", kind) || !read_uint_field(r, c, "from_latency", kLatencyBound, change.from) ||
            !read_uint_field(r, c, "to_latency", kLatencyBound, change.to) ||
            !read_bool_field(r, c, "notified", change.notified))
            return make_runner_error_judgement(r.problem);
        change.move = parameter_change_text(title, id, kind);
        changes.push_back(std::move(change));
    }
    std::string summary = "パラメーター " + correctness_number(tested) + " 個";
    if (tested < total) summary += "（" + correctness_number(total) + " 個から選んだ）";
    summary += "を、1 つずつ最大・最小・既定値に動かした";
    if (silent_total > 0) {
        std::string lead = "パラメーターを動かして遅れが変わったのに、";
        for (const Change& c : changes) {
            if (!c.notified) {
                lead = c.move + "、遅れが " + correctness_number(c.from) + " → " + correctness_number(c.to) + " サンプルに変わったが、";
                break;
            }
        }
        return make_judgement(Verdict::fail, "latency_change_silent",
                      lead + "ホストへの知らせ（IComponentHandler::restartComponent の kLatencyChanged）が来なかった（200 "
                             "ミリ秒待っても来ない）。ホストは古い遅れのまま補正するので、音がずれる。遅れが変わった " +
                          correctness_number(changes_total) + " 回のうち " + correctness_number(silent_total) + " 回で、知らせがなかった");
    }
    if (changes_total > 0) {
        const std::string example = changes.empty() ? "" : "（例: " + changes[0].move + "、" + correctness_number(changes[0].from) +
                                                                 " → " + correctness_number(changes[0].to) + " サンプル）";
        return make_judgement(Verdict::pass, "ok",
                      summary + "。遅れが " + correctness_number(changes_total) + " 回変わり" + example +
                          "、どれも、ホストへの知らせ（kLatencyChanged）が来た");
    }
    return make_judgement(Verdict::pass, "ok", summary + "。遅れは変わらなかった（" + correctness_number(initial) + " サンプルのまま）");
}
const JudgeRegistration judge_corr_latency_change_notified{test_id::kCorrLatencyChangeNotified,
    [](const JudgeInput& in) { return corr_latency_change_notified_judged(in.m); },
    {.audio = AudioOpening::run_finite}};

static TestJudgement corr_double_precision_compared(const Json& m, const Thresholds& th) {
    FieldReader r;
    bool supported = false;
    if (!read_bool_field(r, m, "supported", supported) || !read_array_field(r, m, "cases", 4))
        return make_runner_error_judgement(r.problem);
    if (!supported) {
        return make_judgement(Verdict::not_run, "no_double",
                      "64 ビット（double）の処理に対応していない（canProcessSampleSize が断った）ので、確かめていない");
    }
    const Json& cases = array_of(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("比べた入力が 1 つもない");
    std::string worst_signal;
    std::int64_t worst = -20000, worst_repeat = -20000;
    bool first = true;
    for (const Json& c : cases) {
        std::string signal;
        std::int64_t difference = 0, repeat = 0;
        if (!read_string_field(r, c, "signal", signal) || !read_level_cdb_field(r, c, "difference_cdb", difference) ||
            !read_level_cdb_field(r, c, "repeat_difference_cdb", repeat))
            return make_runner_error_judgement(r.problem);
        if (first || difference > worst) {
            worst = difference;
            worst_signal = signal;
            first = false;
        }
        worst_repeat = std::max(worst_repeat, repeat);
    }
    const std::string limit = dbfs_limit_text(th.null_limit_cdb);
    if (worst <= th.null_limit_cdb) {
        return make_judgement(Verdict::pass, "ok",
                      "64 ビットで処理した出力（float に丸めて比べた）が、32 ビットのときと一致した（ピンクノイズとスイープ。差のピークは最大 " +
                          difference_cdb_within_text(worst, th.null_limit_cdb) + "、目安 " + limit + " 以下）");
    }
    const std::string beginning = "64 ビットで処理した出力が、32 ビットのときと違う（「" + signal_display_name(worst_signal) +
                                  "」で、差のピーク " + difference_cdb_within_text(worst, th.null_limit_cdb) + "。目安 " + limit + " 以下）";
    if (worst_repeat > th.null_limit_cdb) {
        return make_judgement(Verdict::warn, "double_differs_or_random",
                      beginning + "。ただし、同じ 32 ビットでもう 1 回処理しても違う（差のピーク " +
                          difference_cdb_text(worst_repeat) +
                          "）ので、乱数を使うプラグインとみて、警告にとどめた（corr.deterministic を見る）");
    }
    return make_judgement(Verdict::fail, "double_differs", beginning + "。64 ビットのときだけ、処理が違っている");
}
// A comparison of outputs that stayed silent throughout compared nothing.
const JudgeRegistration judge_corr_double_precision{test_id::kCorrDoublePrecision,
    [](const JudgeInput& in) { return pass_only_on_sound(in.audio, corr_double_precision_compared(in.m, in.th)); },
    {.audio = AudioOpening::run_finite}};

}  // namespace quarnel::core
