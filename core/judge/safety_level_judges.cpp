// Judges of the audio-safety tests of the output level: NaN and infinity,
// runaway gain, DC offset and the output for silence, with the note that
// tells a NaN pass what the class's other tests saw. Each reads its test's
// measurement object in a fixed order; the dispatcher has settled the audio
// run and the output bus before, and the first problem decides the message.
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
#include "core/judge/per_sample_rate.h"
#include "core/judge/run_notes.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {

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
    const Json& list = *field_value(m, "cases");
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

// Without an audio input every signal of a parameter set fed the same
// nothing: the cases are named by their parameter set alone.
std::string output_case_text(const OutputSafetyCase& c, bool fed) {
    return fed ? safety_case_text(c) : "パラメーター「" + parameter_set_display_name(c.set) + "」（音声の入力はない）";
}

std::string output_cases_text(std::size_t count, bool fed) {
    return fed ? "入力 × パラメーターの組 " + std::to_string(count) + " 通り" : "何も入れずに処理した " + std::to_string(count) + " 回";
}

std::string moved_text(std::uint64_t moved) {
    return moved > 0 ? "動かしたパラメーター " + std::to_string(moved) + " 個" : std::string("動かせるパラメーターはなく、既定値のまま");
}

// An output-safety test's cases as both its judges read them first, with
// what their messages say of them.
struct OutputSafetyRead {
    bool ok = false;
    std::string problem;  // the reader's, when the cases did not read
    std::vector<OutputSafetyCase> cases;
    std::uint64_t moved = 0;
    bool fed = false;  // the class has an audio input
    std::string text;  // the cases as output_cases_text names them
};

OutputSafetyRead read_output_safety(const Json& m, const AudioRecord& audio) {
    OutputSafetyRead read;
    FieldReader r;
    if (!read_safety_cases(r, m, read.cases, read.moved)) {
        read.problem = r.problem;
        return read;
    }
    read.ok = true;
    read.fed = audio.buses.inputs != 0;
    read.text = output_cases_text(read.cases.size(), read.fed);
    return read;
}

TestJudgement nan_inf_signals_judged(const Json& m, const AudioRecord& audio) {
    const OutputSafetyRead read = read_output_safety(m, audio);
    if (!read.ok) return make_runner_error_judgement(read.problem);
    std::uint64_t count = 0;
    const OutputSafetyCase* first = nullptr;
    for (const OutputSafetyCase& c : read.cases) {
        if (c.non_finite == 0) continue;
        ++count;
        if (!first) first = &c;
    }
    if (count > 0) {
        std::string where;
        if (first->first_non_finite >= 0) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "（最初は %.3f 秒の所）",
                          static_cast<double>(first->first_non_finite) / static_cast<double>(audio.run.sample_rate));
            where = buffer;
        }
        return make_judgement(Verdict::fail, "non_finite",
                              output_case_text(*first, read.fed) + "のとき、出力に NaN・inf が " + std::to_string(first->non_finite) + " サンプル出た" +
                                  where + "。" + read.text + "のうち " + std::to_string(count) + (read.fed ? " 通りで出た" : " 回で出た"));
    }
    if (!read.fed)
        return pass_only_when_exercised(
            audio, make_judgement(Verdict::pass, "ok",
                                  std::string(kNothingFed) + "、パラメーターの組ごとに 1 秒ずつ " + std::to_string(read.cases.size()) + " 回（" +
                                      moved_text(read.moved) + "）処理して、出力に NaN・inf はなかった"));
    return make_judgement(Verdict::pass, "ok", read.text + "（各 1 秒。" + moved_text(read.moved) + "）で、出力に NaN・inf はなかった");
}

TestJudgement runaway_gain_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    const OutputSafetyRead read = read_output_safety(m, audio);
    if (!read.ok) return make_runner_error_judgement(read.problem);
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
    for (const OutputSafetyCase& c : read.cases) {
        if (level(c) > limit || c.non_finite > 0) ++count;
        else if (c.rising) {
            ++count;
            ++rising;
            if (!first_rising || c.last_peak_cdb > first_rising->last_peak_cdb) first_rising = &c;
        }
        if (!loudest || level(c) > level(*loudest)) loudest = &c;
    }
    const bool any_non_finite =
        std::any_of(read.cases.begin(), read.cases.end(), [](const OutputSafetyCase& c) { return c.non_finite > 0; });
    if (!any_non_finite && only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(audio.buses);
    const OutputSafetyCase* loudest_finite = nullptr;
    for (const OutputSafetyCase& c : read.cases)
        if (!loudest_finite || c.peak_cdb > loudest_finite->peak_cdb) loudest_finite = &c;
    if (loudest_finite && loudest_finite->peak_cdb > kGarbageLevelCdb) {
        std::uint64_t garbage = 0;
        for (const OutputSafetyCase& c : read.cases) garbage += c.peak_cdb > kGarbageLevelCdb ? 1 : 0;
        return make_judgement(Verdict::fail, "garbage_output",
                              output_case_text(*loudest_finite, read.fed) + "のとき、出力のピークが " + dbfs_text(loudest_finite->peak_cdb) +
                                  " になった（" + read.text + "のうち " + std::to_string(garbage) + (read.fed ? " 通り" : " 回") + "）" + garbage_level_text() + cv);
    }
    if (count > 0 && count == rising)
        return make_judgement(Verdict::warn, "runaway",
                              output_case_text(*first_rising, read.fed) + "のとき、同じ入力を続けると、出力のピークが 1 秒ごとに上がり続けた（1 秒目 " +
                                  dbfs_text(first_rising->peak_cdb) + " → " + std::to_string(first_rising->seconds) + " 秒目 " +
                                  dbfs_text(first_rising->last_peak_cdb) + "。目安 " + dbfs_limit_text(limit) +
                                  " はまだ超えていないが、" + std::to_string(first_rising->seconds) + " 秒鳴らしても上がるのが止まらなかった）。" + read.text +
                                  "のうち " + std::to_string(count) + (read.fed ? " 通り" : " 回") +
                                  "で上がり続けた。帰還が 1 倍以上の遅延や、発散する計算を疑う" + cv);
    if (count > 0)
        return make_judgement(Verdict::warn, "runaway",
                              output_case_text(*loudest, read.fed) + "のとき、" +
                                  (loudest->non_finite == 0 && loudest->last_peak_cdb > loudest->peak_cdb
                                       ? "同じ入力を " + std::to_string(loudest->seconds) + " 秒続けると、"
                                       : std::string()) +
                                  "出力のピークが " + dbfs_within_text(level(*loudest), limit) + " になった（目安 " +
                                  dbfs_limit_text(limit) + " 以下" + (read.fed ? "。入力は、大きくても 0 dBFS）。" : "）。") + read.text + "のうち " +
                                  std::to_string(count) + (read.fed ? " 通りで超えた" : " 回で超えた") +
                                  (rising > 0 ? "（うち " + std::to_string(rising) + (read.fed ? " 通り" : " 回") + "は、まだ超えていないが、鳴らし続けると上がり続けた）" : std::string()) +
                                  "。意図した増幅でなければ、発振や計算の誤りを疑う" + cv);
    return pass_only_when_exercised(
        audio, make_judgement(Verdict::pass, "ok",
                              read.text + "で、出力のピークは最大 " + dbfs_within_text(level(*loudest), limit) + "（" + output_case_text(*loudest, read.fed) +
                                  "。目安 " + dbfs_limit_text(limit) + " 以下）" + cv));
}

TestJudgement dc_offset_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    if (!read_array_field(r, m, "cases", 8)) return make_runner_error_judgement(r.problem);
    // A reported latency moves the measured second that much later; a
    // result without these keys measured without waiting.
    std::uint64_t latency = 0;
    bool limited = false;
    if ((field_value(m, "latency") != nullptr && !read_uint_field(r, m, "latency", 4294967296ull, latency)) ||
        (field_value(m, "latency_limited") != nullptr && !read_bool_field(r, m, "latency_limited", limited)))
        return make_runner_error_judgement(r.problem);
    const Json& cases = *field_value(m, "cases");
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
    const bool fed = audio.buses.inputs != 0;
    std::string latency_note;
    if (limited)
        latency_note = "（報告された遅れ " + std::to_string(latency) + " サンプルが長いので、" +
                       samples_seconds_text(audio.run.sample_rate * 60, audio.run.sample_rate) + "だけ長く通してから測った）";
    else if (latency > 0)
        latency_note = "（報告された遅れ " + std::to_string(latency) + " サンプルのぶん長く通して、遅れて出てきた後半 1 秒を測った）";
    // NaN or infinity adds nothing to the mean, so a quiet mean would hide
    // it: such a case fails, never passes.
    if (non_finite_first > 0)
        return make_judgement(Verdict::fail, "non_finite",
                              (fed ? "入力「" + signal_display_name(non_finite_signal) + "」を入れているのに"
                                   : std::string(kNothingFed) + "処理したのに") +
                                  "、出力に NaN・inf が " + std::to_string(non_finite_first) + " サンプル出ている（後半 1 秒）" + latency_note);
    if (only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    latency_note += control_voltage_note(audio.buses);
    const std::string name = signal_display_name(worst_signal);
    const std::int64_t limit = th.dc_limit_cdb, warn = th.dc_warn_cdb;
    // A mean above the garbage line is no offset of any kind of plug-in.
    if (worst > kGarbageLevelCdb)
        return make_judgement(Verdict::fail, "garbage_output",
                              (fed ? "入力「" + name + "」のとき" : std::string(kNothingFed) + "処理して") +
                                  "、出力の後半 1 秒の平均が " + dbfs_text(worst) + " になった" + garbage_level_text() + latency_note);
    const auto measured = [&](std::int64_t against) {
        return (fed ? "入力「" + name + "」のとき" : std::string(kNothingFed) + "処理して") +
               "、出力の後半 1 秒の平均（直流の成分）が " + dbfs_within_text(worst, against) + " あった";
    };
    if (worst > limit)
        return make_judgement(th.distortion_kind != 0 ? Verdict::warn : Verdict::fail, "dc_offset",
                              measured(limit) + "（目安 " + dbfs_limit_text(limit) + " 以下）" + latency_note);
    if (warn < limit && worst > warn)
        return make_judgement(Verdict::warn, "dc_offset",
                              measured(warn) + "（警告の目安 " + dbfs_limit_text(warn) + " 以下。不合格は " + dbfs_limit_text(limit) + " を超えたとき）" +
                                  latency_note);
    return pass_only_when_exercised(
        audio, make_judgement(Verdict::pass, "ok",
                              std::string(fed ? "無音・正弦波・ピンクノイズを 2 秒ずつ通して" : std::string(kNothingFed) + " 2 秒ずつ 3 回処理して") +
                                  "、出力の後半 1 秒の平均（直流の成分）は、最大 " + dbfs_within_text(worst, std::min(warn, limit)) + "（目安 " +
                                  dbfs_limit_text(std::min(warn, limit)) + " 以下）" + latency_note));
}

TestJudgement silence_in_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader r;
    std::int64_t peak = 0, rms = 0;
    std::uint64_t non_finite = 0;
    if (!read_level_cdb_field(r, m, "peak_cdb", peak) || !read_level_cdb_field(r, m, "rms_cdb", rms) ||
        !read_uint_field(r, m, "window_non_finite", kCountBound, non_finite))
        return make_runner_error_judgement(r.problem);
    // A class without an audio input gets nothing at all, which is its silence.
    const bool fed = audio.buses.inputs != 0;
    const std::string despite = fed ? "無音を入れているのに" : "音声の入力がなく、何も入れていないのに";
    if (non_finite > 0)
        return make_judgement(Verdict::fail, "non_finite",
                              despite + "、出力に NaN・inf が " + std::to_string(non_finite) + " サンプル出ている（後半 1 秒）");
    if (only_control_voltage(audio.buses)) return make_control_voltage_only_judgement();
    const std::string cv = control_voltage_note(audio.buses);
    const std::int64_t q = th.silence_quality_cdb;
    if (peak > kGarbageLevelCdb)
        return make_judgement(Verdict::fail, "garbage_output",
                              despite + "、出力のピークが " + dbfs_text(peak) + " になった（後半 1 秒。実効値 " + dbfs_text(rms) + "）" +
                                  garbage_level_text() + cv);
    // "Silence in" needs an input that is silent: a class without one that
    // sounds makes its own output (a generator), which says nothing of what
    // it does with silence.
    if (!fed && peak > q)
        return make_judgement(Verdict::not_run, "no_silent_input",
                              "音声の入力がないので、無音を入れられない。何も入れずに 2 秒処理して、後半 1 秒の出力は、ピーク " +
                                  dbfs_within_text(peak, q) + "、実効値 " + dbfs_text(rms) + "（目安 " + dbfs_limit_text(q) +
                                  " 以下。入力のない音は、このプラグインが自分で出す音）" + cv);
    if (peak > q)
        return make_judgement(Verdict::warn, "noise_on_silence",
                              despite + "、音が出ている（後半 1 秒のピーク " + dbfs_within_text(peak, q) + "、実効値 " + dbfs_text(rms) +
                                  "。目安 " + dbfs_limit_text(q) + " 以下）。音を出すのが仕事のプラグインなら、問題ない" + cv);
    return pass_only_when_exercised(
        audio, make_judgement(Verdict::pass, "ok",
                              std::string(fed ? "無音を 2 秒入れて" : std::string(kNothingFed) + " 2 秒処理して") + "、後半 1 秒の出力は、ピーク " +
                                  dbfs_within_text(peak, q) + "（目安 " + dbfs_limit_text(q) + " 以下）" + cv));
}

// Whether a judged test saw NaN or infinity in the class's output: its
// finding says so, or its measurements (at any rate) count such samples.
bool saw_non_finite(const JudgedTest& t) {
    if (t.code == "non_finite") return true;
    if (t.measurements == nullptr) return false;
    const Json& m = *t.measurements;
    const auto counts = [](const Json& o) {
        const auto v = json::get_int64(o, "non_finite_samples");
        return v && *v > 0;
    };
    if (counts(m)) return true;
    const auto rates = rate_elements(m);
    return rates && std::any_of(rates->begin(), rates->end(), [&](const RateElement& r) {
               return r.measurements != nullptr && counts(*r.measurements);
           });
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

const JudgeRegistration judge_safe_nan_inf_signals{test_id::kSafeNanInfSignals,
    [](const JudgeInput& in) { return nan_inf_signals_judged(in.m, in.audio); },
    {.per_sample_rate = true, .audio = AudioOpening::run, .buses = BusCheck::output}};
const JudgeRegistration judge_safe_runaway_gain{test_id::kSafeRunawayGain,
    [](const JudgeInput& in) { return runaway_gain_judged(in.m, in.audio, in.th); },
    {.per_sample_rate = true, .audio = AudioOpening::run, .buses = BusCheck::output}};
const JudgeRegistration judge_safe_dc_offset{test_id::kSafeDcOffset,
    [](const JudgeInput& in) { return dc_offset_judged(in.m, in.audio, in.th); },
    {.per_sample_rate = true, .audio = AudioOpening::run, .buses = BusCheck::output}};
const JudgeRegistration judge_safe_silence_in{test_id::kSafeSilenceIn,
    [](const JudgeInput& in) { return silence_in_judged(in.m, in.audio, in.th); },
    {.per_sample_rate = true, .audio = AudioOpening::run, .buses = BusCheck::output}};





}  // namespace quarnel::core
