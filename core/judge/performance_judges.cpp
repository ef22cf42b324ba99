// The timing, resource and threads-per-instance judges, each registered
// under its test id.
#include "core/judge/performance_judges.h"

#include <algorithm>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/suite_driver/repeat_chance.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr const char* kTimeDecided = "（時間で決まる判定）";

TestJudgement performance_runner_error(const FieldReader& reader, std::string_view fallback) {
    return make_runner_error_judgement(reader.problem.empty() ? fallback : std::string_view(reader.problem));
}

// The calls of the bands from `from` microseconds up: how many, the least
// and the most wall time they took (the bands' lower and upper edges), and
// the audio thread's own CPU time in them, never more than that wall time.
struct OwnTime {
    std::uint64_t count = 0;
    std::uint64_t wall_us = 0;
    std::uint64_t wall_upper_us = 0;
    std::uint64_t cpu_us = 0;
    bool bounded = true;  // false when the last band, which has no upper edge, holds calls
};
constexpr std::uint64_t kLastBand = 1999;  // takes every longer call: no upper edge
OwnTime calls_from(const std::vector<LongCallBand>& bands, const std::vector<LongCallBand>& cpu, std::uint64_t from) {
    OwnTime t;
    for (const LongCallBand& b : bands)
        if (b.band * 100 >= from) {
            t.count += b.count;
            t.wall_us += b.band * 100 * b.count;
            t.wall_upper_us += (b.band + 1) * 100 * b.count;
            if (b.band >= kLastBand) t.bounded = false;
        }
    for (const LongCallBand& b : cpu)
        if (b.band * 100 >= from) t.cpu_us += b.count;
    if (t.bounded) t.cpu_us = std::min(t.cpu_us, t.wall_upper_us);
    return t;
}
// Whether CPU time c explains the calls: the thread ran for at least half of
// what they took, or its own time alone reaches the line for every one of
// them. On a loaded PC a call the plug-in really spent long in also waits
// for its turn, so its wall time grows beyond its own.
bool explains(const OwnTime& t, std::uint64_t c, std::uint64_t line_us) {
    return c * 2 >= t.wall_us || (t.count > 0 && line_us > 0 && c >= t.count * line_us);
}
// What the thread's CPU figure decides, as far as its step lets it: one
// call's reading is off by less than a step, a sum of n readings (whose
// errors are independent and partly cancel) by about the square root of n
// steps. Within that of the line the figure decides nothing.
enum class OwnCpu { own, not_own, unclear };
std::uint64_t cpu_margin(std::uint64_t count, std::uint64_t step_us) {
    std::uint64_t root = 1;
    while (root * root < count) ++root;
    return step_us * root;
}
OwnCpu own_cpu(const OwnTime& t, std::uint64_t line_us, std::uint64_t step_us) {
    const std::uint64_t margin = cpu_margin(t.count, step_us);
    const std::uint64_t low = t.cpu_us > margin ? t.cpu_us - margin : 0;
    const std::uint64_t high = t.bounded ? std::min(t.cpu_us + margin, t.wall_upper_us) : t.cpu_us + margin;
    if (explains(t, low, line_us)) return OwnCpu::own;
    if (!explains(t, high, line_us)) return OwnCpu::not_own;
    return OwnCpu::unclear;
}
// The figure is evidence only where the runner read it for every long call
// and learnt the step it moves in.
bool cpu_usable(bool known, const CallTimingStats& s) { return known && s.cpu_step_us > 0; }

std::string not_own_text(bool cpu_known, const OwnTime& t) {
    if (!cpu_known)
        return "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は、この PC では読めなかった）";
    // Several calls are summed: say so beside a single call's figure.
    if (t.count > 1)
        return "その " + std::to_string(t.count) + " 回で音声処理スレッドが自分で使った CPU の時間は合わせて " +
               microseconds_text(t.cpu_us) + " で、かかった時間の合計（" + microseconds_text(t.wall_us) +
               " 以上）の半分に届かない（スレッドが動いていなかった。この PC の負荷）";
    return "その間に音声処理スレッドが自分で使った CPU の時間は " + microseconds_text(t.cpu_us) + " で、かかった時間（" +
           microseconds_text(t.wall_us) + " 以上）の半分に届かない（スレッドが動いていなかった。この PC の負荷）";
}
// A reading within a step or two of the line: only repetition decides.
std::string unclear_text(const OwnTime& t, std::uint64_t step_us) {
    return "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は " +
           microseconds_text(t.cpu_us) + " と読めたが、この PC では " + microseconds_text(step_us) +
           " 刻みでしか進まないので、決め手にならない）";
}
// A figure read without the step it moves in (an older runner's).
std::string step_unknown_text() {
    return "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は、どの刻みで進むのかが分からないので、決め手にならない）";
}
std::string repeated_text(std::uint64_t step_us) {
    return "（音声処理スレッドの CPU の時間は、この PC では " + microseconds_text(step_us) +
           " 刻みでしか進まず決め手にならないので、繰り返したことで判定した）";
}

// Why the thread's own time in the late calls leaves their count to be
// weighed: read within its step, read without a known step, or not read.
std::string undecided_cpu_text(const RealtimeTimingStats& paced, const OwnTime& late) {
    if (cpu_usable(paced.late_cpu_known, paced))
        return "音声処理スレッドが自分で使った CPU の時間（" + microseconds_text(late.cpu_us) + " と読めた）は、この PC では " +
               microseconds_text(paced.cpu_step_us) + " 刻みでしか進まないので、決め手にならない";
    if (paced.late_cpu_known) return "音声処理スレッドが自分で使った CPU の時間は、どの刻みで進むのかが分からないので、決め手にならない";
    return "音声処理スレッドが自分で使った CPU の時間は、この PC では読めなかった";
}

// The machine's load over the paced runs, as the runner read it.
std::string paced_load_text(const Json& m) {
    std::uint64_t processors = 0, busy = 0;
    const Json* load = field_value(m, "load");
    if (load != nullptr && load->is_object()) {
        FieldReader r;
        if (read_uint_field(r, *load, "processors", 4096, processors) && read_uint_field(r, *load, "busy_tenths", 1000, busy) &&
            processors > 0)
            return "PC の負荷: 実時間ペースのあいだ、CPU（論理プロセッサー " + std::to_string(processors) + " 個）の " +
                   tenths_text(busy) + "% が使われていた";
    }
    return "PC の負荷は、この PC では読めなかった";
}

// The stand-in of the paced run: it took every other block's place and ran
// for as long as the plug-in's median call, so the machine held it up as it
// held up the plug-in. Absent in the results of older runners.
struct StandIn {
    bool present = false;
    RealtimeTimingStats paced;
    std::uint64_t work_us = 0;
};
bool read_stand_in(FieldReader& reader, const Json& t, StandIn& out) {
    const Json* r = field_value(t, "reference");
    if (r == nullptr || !r->is_object()) return true;
    if (!read_realtime_timing(reader, *r, out.paced) || !read_uint_field(reader, *r, "stand_in_us", kCountBound, out.work_us))
        return false;
    out.present = out.paced.late_calls_known && out.paced.calls > 0;
    return true;
}

// How long the paced run was measured again because its late blocks lay near
// the line (0: not measured again, and in the results of older runners).
bool read_again_ms(FieldReader& reader, const Json& m, std::uint64_t& again_ms) {
    again_ms = 0;
    return field_value(m, "realtime_again_ms") == nullptr ||
           read_uint_field(reader, m, "realtime_again_ms", kCountBound, again_ms);
}

// The plug-in's late blocks of its own long calls set against the
// stand-in's: a count the stand-in's explains, by chance and the load, is
// the machine's.
struct PacedComparison {
    std::uint64_t own = 0, reference = 0;
    bool beyond = false;
    std::string text;
};
PacedComparison compare_with_stand_in(const Json& m, const RealtimeTimingStats& paced, const StandIn& stand_in,
                                      std::uint64_t own, std::uint64_t pct, std::uint64_t own_limit) {
    PacedComparison c;
    c.own = own;
    for (const LongCallBand& b : stand_in.paced.late_calls)
        if (b.band * 100 >= own_limit) c.reference += b.count;
    c.reference = std::min(c.reference, stand_in.paced.misses);
    c.beyond = repeat_chance(c.own, paced.calls, c.reference, stand_in.paced.calls) < kBeyondChance;
    c.text = "同じ実時間ペースで 1 ブロックおきに、プラグインの代わりに、その process の中央値（" +
             microseconds_text(stand_in.work_us) + "）だけ動く呼び出しを入れると、ブロックの長さの " + std::to_string(pct) +
             "%（" + microseconds_text(own_limit) + "）以上かかって締め切りに間に合わなかったのは " +
             std::to_string(stand_in.paced.calls) + " ブロックのうち " + std::to_string(c.reference) + " 回（プラグインは " +
             std::to_string(paced.calls) + " ブロックのうち " + std::to_string(c.own) + " 回）" +
             (c.beyond ? "。この差は、偶然や PC の負荷では説明がつかない（" : "。この差は、偶然と PC の負荷で説明がつく（") +
             paced_load_text(m) + "）";
    return c;
}

// What a timing test fed, for a class without audio input (and output):
// the timings are real, the signals were never played.
std::string fed_text(const AudioBuses& buses) {
    if (buses.inputs != 0) return {};
    return buses.outputs == 0 ? "音声の入力も出力もないので、音声なしで process だけを呼んだ。"
                              : "音声の入力がないので、何も入れずに処理した。";
}

std::string missed_text(std::uint64_t missed) {
    return missed == 0 ? std::string()
                       : "。OS からの計測のうち " + std::to_string(missed) + " 回は、監視役の返事が届かなかった";
}

// Why a counter of the long run was not judged, with the true count: on a
// platform that never gives the figure every checkpoint lacks it. The
// figures are counted as the supervisor's measurements ("回"), one more
// than the intervals between them: "区切り" counts only the intervals after
// the warm-up, as the growth texts beside this one do.
template <typename Has>
std::string unmeasured_text(const std::string& label, const std::vector<const TestCheckpoint*>& series, Has has) {
    std::size_t missing = 0;
    for (const TestCheckpoint* c : series)
        if (!has(*c)) ++missing;
    if (missing == series.size())
        return label + "は、監視役が測った " + std::to_string(series.size()) +
               " 回のどれでも読めなかった（この PC では、この数が得られない）ので、判定しない";
    return label + "を読めなかった計測が、監視役が測った " + std::to_string(series.size()) + " 回のうち " +
           std::to_string(missing) + " 回あるので、判定しない";
}

// The stand-in ran a known time of its own in every other block of the same
// paced run; what its calls took beyond that is what this PC did to running
// work at that moment. Taken out of the plug-in's mean, it leaves the least
// the plug-in can have used: the machine never makes a call shorter, but a
// call that waits on the clock instead of working is not stretched as work
// is. So a mean over the failing line with the stretch taken out is the
// plug-in's; a mean over it only by the stretch cannot be told from a
// plug-in that is too slow by itself, and the note says so.
std::uint64_t own_paced_mean_us(const Json& m, const RealtimeTimingStats& paced, const StandIn& stand_in,
                                const Thresholds& th, std::string& stretch_note) {
    if (!stand_in.present || stand_in.work_us == 0 || stand_in.paced.mean_us <= stand_in.work_us) return paced.mean_us;
    const std::uint64_t own_mean_us = paced.mean_us * stand_in.work_us / stand_in.paced.mean_us;
    const std::uint64_t line = th.perf_too_slow_pct;
    if (paced.mean_us * 100 > paced.period_us * line && own_mean_us * 100 <= paced.period_us * line)
        stretch_note = "。使った割合の平均は " + std::to_string(line) +
                       "% を超えたが、同じ実時間ペースで 1 ブロックおきに入れた、自分で " +
                       microseconds_text(stand_in.work_us) + " だけ動く呼び出しも、平均 " +
                       microseconds_text(stand_in.paced.mean_us) +
                       " かかった（この PC の負荷で、動いている時間が延びた）。その分を除くと、使った割合の平均は " +
                       tenths_text(own_mean_us * 1000 / paced.period_us) + "% で、" + std::to_string(line) +
                       "% に届かない。プラグインの処理が、この PC の負荷で延びたのか、自分で待っていたのかは見分けられない（" +
                       paced_load_text(m) + "）ので、実時間で処理できるかどうかは判定しない";
    return own_mean_us;
}

// What both runs measured. A paced run measured again is said wherever the
// verdict then came from: its figures are those of both runs.
std::string block_timing_summary(const AudioRecord& audio, const CallTimingStats& offline,
                                 const RealtimeTimingStats& paced, std::uint64_t again_ms) {
    return fed_text(audio.buses) + "オフラインで " + std::to_string(offline.calls) + " ブロック、process は平均 " +
           microseconds_text(offline.mean_us) + "・99 パーセンタイル " + microseconds_text(offline.p99_us) + "・最悪 " +
           microseconds_text(offline.max_us) + "。" + realtime_summary_text(paced) + "（ブロックの長さ " +
           microseconds_text(paced.period_us) + "）" +
           (again_ms > 0 ? "。締め切りに間に合わなかったブロックの数が、プラグインのせいかどうかの判定の線に近かったので、"
                           "実時間ペースをさらに " +
                               std::to_string(again_ms) + " ミリ秒測り直し、合わせて判定した"
                         : std::string());
}

}  // namespace

// --------------------------------------------------------------- timing

static TestJudgement perf_block_timing_judged(const Json& m, const AudioRecord& audio, const Json& t,
                                              const Thresholds& th) {
    FieldReader reader;
    CallTimingStats offline;
    RealtimeTimingStats paced;
    const Json* o = field_value(t, "offline");
    const Json* r = field_value(t, "realtime");
    if (o == nullptr || r == nullptr || !read_call_timing(reader, *o, offline) || !read_realtime_timing(reader, *r, paced))
        return performance_runner_error(reader, "「offline」・「realtime」がない");
    if (offline.calls == 0 || paced.calls == 0 || paced.period_us == 0)
        return make_runner_error_judgement("process を呼んだ回数が 0");
    StandIn stand_in;
    std::uint64_t again_ms = 0;
    if (!read_stand_in(reader, t, stand_in) || !read_again_ms(reader, m, again_ms)) return performance_runner_error(reader, "");
    if (!audio.buses_read) return make_bus_problem_judgement(audio);
    const std::string summary = block_timing_summary(audio, offline, paced, again_ms);
    std::string stretch_note;
    const std::uint64_t own_mean_us = own_paced_mean_us(m, paced, stand_in, th, stretch_note);
    if (own_mean_us * 100 > paced.period_us * th.perf_too_slow_pct) {
        return make_judgement(Verdict::fail, "too_slow",
                              summary + "。使った割合の平均が " + std::to_string(th.perf_too_slow_pct) +
                                  "% を超えた（実時間で処理できない。DAW では音が途切れ続ける）");
    }
    // The warning's line is held against the mean as measured: a mean over
    // the failing line only by the machine's stretch is left undecided
    // instead.
    const bool undecided = !stretch_note.empty();
    std::string code;
    std::vector<std::string> warnings;
    if (!undecided && th.perf_too_slow_warn_pct != 0 && paced.mean_us * 100 > paced.period_us * th.perf_too_slow_warn_pct) {
        code = "near_too_slow";
        warnings.push_back("使った割合の平均が、警告の目安 " + std::to_string(th.perf_too_slow_warn_pct) +
                           "% を超えた（不合格は " + std::to_string(th.perf_too_slow_pct) + "% を超えたとき。余裕が少ない）");
    }
    const std::uint64_t limit =
        std::max(offline.mean_us * th.perf_spike_factor, paced.period_us * th.perf_spike_block_pct / 100);
    // A long call is the plug-in's when the audio thread itself ran through
    // it (its own CPU time, where the runner could read it) or, without that
    // figure, when it repeats: a busy machine holds up a thread that is not
    // running, and on a loaded PC a single call's wall time can exceed half a
    // period while the plug-in's work takes microseconds.
    const OwnTime spike = calls_from(offline.long_calls, offline.long_calls_cpu, limit);
    const bool spike_cpu = cpu_usable(offline.cpu_known, offline);
    const OwnCpu spike_by_cpu = spike_cpu ? own_cpu(spike, limit, offline.cpu_step_us) : OwnCpu::unclear;
    const bool spikes_own =
        spike_by_cpu == OwnCpu::own || (spike_by_cpu == OwnCpu::unclear && spike.count >= 2);
    std::string spike_note;
    if (spike.count > 0 && spikes_own) {
        if (code.empty()) code = "spikes";
        warnings.push_back("オフラインで、" + microseconds_text(limit) + "（平均の " + std::to_string(th.perf_spike_factor) +
                           " 倍と、ブロックの長さの " + std::to_string(th.perf_spike_block_pct) +
                           "% の、大きいほう）を超えた process が " + std::to_string(spike.count) + " 回あった（スパイク）" +
                           (spike_cpu && spike_by_cpu == OwnCpu::unclear ? repeated_text(offline.cpu_step_us) : std::string()));
    } else if (spike.count > 0) {
        spike_note = "。オフラインで、" + microseconds_text(limit) + " を超えた process が " + std::to_string(spike.count) +
                     " 回あったが、" +
                     (spike_by_cpu == OwnCpu::not_own ? not_own_text(true, spike)
                      : spike_cpu                     ? unclear_text(spike, offline.cpu_step_us)
                      : offline.cpu_known             ? step_unknown_text()
                                                      : not_own_text(false, spike)) +
                     "ので、プラグインのせいとはしない";
    }
    // A late block is the plug-in's doing only when its own call took a long
    // share of the period (the share that makes a call a spike) and the
    // thread ran through that call; a short call in a late block means the
    // block started late: this PC was busy.
    const std::uint64_t own_limit = paced.period_us * th.perf_spike_block_pct / 100;
    std::uint64_t own_misses = paced.misses;
    std::string miss_note;
    bool misses_by_repeat = false;
    std::string weighed;  // the count weighed against the stand-in's, and found the plug-in's
    if (paced.late_calls_known) {
        own_misses = 0;
        for (const LongCallBand& b : paced.late_calls)
            if (b.band * 100 >= own_limit) own_misses += b.count;
        own_misses = std::min(own_misses, paced.misses);
        const OwnTime late = calls_from(paced.late_calls, paced.late_calls_cpu, own_limit);
        const bool cpu = cpu_usable(paced.late_cpu_known, paced);
        const OwnCpu by_cpu = cpu ? own_cpu(late, own_limit, paced.cpu_step_us) : OwnCpu::unclear;
        const std::string lead = "。実時間ペースで、締め切りに " + std::to_string(paced.misses) +
                                 " 回間に合わなかった。そのブロックの process は最長 " +
                                 microseconds_text(paced.late_max_call_us) + " かかったが、";
        if (own_misses > 0 && cpu) {
            if (by_cpu == OwnCpu::not_own) {
                own_misses = 0;
                miss_note = lead + not_own_text(true, late) + "。この PC の負荷なので、プラグインのせいとはしない";
            } else if (by_cpu == OwnCpu::unclear && own_misses < 2) {
                own_misses = 0;
                miss_note = lead + unclear_text(late, paced.cpu_step_us) + "ので、プラグインのせいとはしない";
            } else {
                misses_by_repeat = by_cpu == OwnCpu::unclear;
            }
        }
        // Where the thread's own time leaves the count to be weighed, the
        // stand-in's late blocks of the same run weigh it: what repeats no
        // more than there is the machine's. So too where the plug-in's usual
        // call already reaches the line: a call that long, run through,
        // is late whenever the machine starts it late, and the stand-in,
        // working as long, shows how often the machine does.
        const bool heavy = stand_in.present && stand_in.work_us >= own_limit;
        if (own_misses > 0 && stand_in.present && (by_cpu == OwnCpu::unclear || (by_cpu == OwnCpu::own && heavy))) {
            const std::string why = by_cpu == OwnCpu::own
                                        ? "ふだんの process（中央値 " + microseconds_text(stand_in.work_us) + "）からしてブロックの長さの " +
                                              std::to_string(th.perf_spike_block_pct) + "%（" + microseconds_text(own_limit) +
                                              "）以上かかるので、音声処理スレッドが自分で動いていたことは決め手にならない"
                                        : undecided_cpu_text(paced, late);
            const PacedComparison c = compare_with_stand_in(m, paced, stand_in, own_misses, th.perf_spike_block_pct, own_limit);
            if (c.beyond) {
                weighed = "（" + why + "。" + c.text + "）";
            } else {
                own_misses = 0;
                miss_note = lead + why + "。" + c.text + "ので、プラグインのせいとはしない";
            }
            misses_by_repeat = false;
        }
    }
    if (own_misses > 0) {
        if (code.empty()) code = "deadline_missed";
        warnings.push_back("実時間ペースで、締め切りに " + std::to_string(paced.misses) + " 回間に合わなかった（いちばん遅れたのは " +
                           microseconds_text(paced.max_late_us) +
                           (own_misses < paced.misses
                                ? "。そのブロックの process だけで、ブロックの長さの " +
                                      std::to_string(th.perf_spike_block_pct) + "%（" + microseconds_text(own_limit) +
                                      "）以上かかったのは " + std::to_string(own_misses) + " 回"
                                : std::string()) +
                           "。PC の負荷でも起きるので、警告まで）" +
                           (misses_by_repeat ? repeated_text(paced.cpu_step_us) : weighed));
    } else if (paced.misses > 0 && miss_note.empty()) {
        miss_note = "。実時間ペースで、締め切りに " + std::to_string(paced.misses) +
                    " 回間に合わなかったが、そのブロックの process は最長 " + microseconds_text(paced.late_max_call_us) +
                    "（ブロックの長さの " + std::to_string(th.perf_spike_block_pct) + "% 未満）で、遅れたのは処理を始めるのが遅れた分（いちばん遅れたのは " +
                    microseconds_text(paced.max_late_us) + "）。この PC の負荷なので、プラグインのせいとはしない";
    }
    // Times of a class never given sound or events are the times of doing
    // nothing: shown, but no pass.
    if (warnings.empty()) {
        std::string text;
        if (spike_note.empty() && miss_note.empty()) {
            text = "。スパイクはなく、締め切りにも間に合った";
        } else {
            text = spike_note.empty() ? std::string("。スパイクはなかった") : spike_note;
            text += miss_note.empty() ? std::string("。締め切りには間に合った") : miss_note;
        }
        if (undecided)
            return make_judgement(Verdict::not_run, "load_stretched", summary + stretch_note + text + kTimeDecided);
        return pass_only_when_exercised(audio, make_judgement(Verdict::pass, "ok", summary + text + kTimeDecided),
                                        true);
    }
    std::string message = summary + stretch_note;
    for (const std::string& w : warnings) message += "。" + w;
    return make_judgement(Verdict::warn, code, message + spike_note + miss_note + kTimeDecided);
}
const JudgeRegistration registered_judge_perf_block_timing{test_id::kPerfBlockTiming,
    [](const JudgeInput& in) { return perf_block_timing_judged(in.m, in.audio, in.t, in.th); },
    {.audio = AudioOpening::run_finite}};
TestJudgement judge_perf_block_timing(const Json& m, const Json& t, const Thresholds& th) {
    return judge_registered_measurements(test_id::kPerfBlockTiming, m, t, th);
}

static TestJudgement perf_denormals_judged(const Json& m, const Json& t, const Thresholds& th) {
    FieldReader reader;
    CallTimingStats normal, tiny, tail, tiny_ftz;
    const Json* a = field_value(t, "normal");
    const Json* b = field_value(t, "tiny");
    const Json* c = field_value(t, "tail");
    const Json* d = field_value(t, "tiny_ftz");
    if (a == nullptr || b == nullptr || c == nullptr || d == nullptr || !read_call_timing(reader, *a, normal) ||
        !read_call_timing(reader, *b, tiny) || !read_call_timing(reader, *c, tail) ||
        !read_call_timing(reader, *d, tiny_ftz))
        return performance_runner_error(reader, "「normal」・「tiny」・「tail」・「tiny_ftz」がない");
    const std::string summary = "FTZ・DAZ を切って処理した process の平均: ふつうの音 " + microseconds_text(normal.mean_us) +
                                "、極小値（デノーマル）のノイズ " + microseconds_text(tiny.mean_us) + "、音のあとの無音 " +
                                microseconds_text(tail.mean_us) + "（FTZ・DAZ を入れると、極小値のノイズで " +
                                microseconds_text(tiny_ftz.mean_us) + "）";
    const std::uint64_t n = normal.mean_us;
    const auto above = [&](std::uint64_t value, std::uint64_t base) {
        return value > base * th.perf_denormal_factor && value > base + th.perf_denormal_floor_us;
    };
    // A slowdown of the plug-in's own slows most calls, so the median moves
    // with the mean; a mean raised by a few calls that a busy machine held
    // up leaves the median where it was.
    std::string notes;
    const auto slow = [&](const CallTimingStats& s, const char* label) {
        if (!above(s.mean_us, n)) return false;
        if (!s.p50_us || !normal.p50_us || above(*s.p50_us, *normal.p50_us)) return true;
        notes += std::string("。") + label + "で平均が " + microseconds_text(s.mean_us) + " になったが、中央値は " +
                 microseconds_text(*s.p50_us) + "（ふつうの音は " + microseconds_text(*normal.p50_us) +
                 "）で、ほとんどの process は遅くなっていない。長くかかった少しの呼び出しが平均を上げただけで、この PC の負荷でも起きるので、"
                 "プラグインのせいとはしない";
        return false;
    };
    std::vector<std::string> findings;
    if (slow(tiny, "極小値のノイズ")) findings.push_back("極小値のノイズで " + microseconds_text(tiny.mean_us));
    if (slow(tail, "音のあとの無音")) findings.push_back("音のあとの無音で " + microseconds_text(tail.mean_us));
    if (findings.empty())
        return make_judgement(Verdict::pass, "ok",
                              summary + (notes.empty() ? std::string("。極小値や無音で、処理時間は跳ね上がらなかった") : notes) +
                                  kTimeDecided);
    std::string joined;
    for (const std::string& f : findings) joined += (joined.empty() ? "" : "、") + f;
    return make_judgement(
        Verdict::warn, "denormal_slowdown",
        summary + "。" + joined + "（ふつうの音の " + std::to_string(th.perf_denormal_factor) +
            " 倍を超えた）。DAW が FTZ・DAZ を入れていないと、無音や小さな音で CPU が跳ね上がる" +
            (tiny_ftz.mean_us * 2 < tiny.mean_us
                 ? "。FTZ・DAZ を入れると速くなるので、プラグインの中でデノーマルの対策をしていない"
                 : "") +
            notes + kTimeDecided);
}
const JudgeRegistration registered_judge_perf_denormals{test_id::kPerfDenormals,
    [](const JudgeInput& in) { return perf_denormals_judged(in.m, in.t, in.th); },
    {.audio = AudioOpening::run_finite}};
TestJudgement judge_perf_denormals(const Json& m, const Json& t, const Thresholds& th) {
    return judge_registered_measurements(test_id::kPerfDenormals, m, t, th);
}

static TestJudgement perf_idle_load_judged(const Json& m, const Json& t) {
    FieldReader reader;
    CallTimingStats normal, silence;
    const Json* a = field_value(t, "normal");
    const Json* b = field_value(t, "silence");
    if (a == nullptr || b == nullptr || !read_call_timing(reader, *a, normal) || !read_call_timing(reader, *b, silence))
        return performance_runner_error(reader, "「normal」・「silence」がない");
    // Times are whole microseconds: against a base of a few, one
    // microsecond more or less is tens of per cent, so no share is given.
    constexpr std::uint64_t kSmallestBaseUs = 10;
    const std::uint64_t base = normal.mean_us >= kSmallestBaseUs ? normal.mean_us : 0;
    std::string text = base != 0 ? "process の平均（ふつうの処理 " + microseconds_text(normal.mean_us) + " を 100% として）: 無音中は " +
                                       percent_of_text(silence.mean_us, base)
                       : normal.mean_us == 0
                           ? "process の平均は、ふつうの処理で 1 マイクロ秒に届かず、割合では比べられない: 無音中は " +
                                 percent_of_text(silence.mean_us, 0)
                           : "process の平均は、ふつうの処理で " + microseconds_text(normal.mean_us) +
                                 "（時間は 1 マイクロ秒刻みなので、" + std::to_string(kSmallestBaseUs) +
                                 " マイクロ秒に届かないと割合では比べられない）: 無音中は " + percent_of_text(silence.mean_us, 0);
    const Json* bypass = field_value(t, "bypass");
    if (bypass != nullptr && bypass->is_object()) {
        CallTimingStats by;
        if (!read_call_timing(reader, *bypass, by)) return performance_runner_error(reader, "");
        text += "、バイパス中は " + percent_of_text(by.mean_us, base);
    } else {
        text += "。バイパスのパラメーターはない";
    }
    return make_judgement(Verdict::reference, "measured", text + "（参考。下がるほど、無駄な処理が少ない）");
}
const JudgeRegistration registered_judge_perf_idle_load{test_id::kPerfIdleLoad,
    [](const JudgeInput& in) { return perf_idle_load_judged(in.m, in.t); },
    {.audio = AudioOpening::run_finite}};
TestJudgement judge_perf_idle_load(const Json& m, const Json& t) {
    return judge_registered_measurements(test_id::kPerfIdleLoad, m, t, Thresholds{});
}

// -------------------------------------------------------------- resources

static TestJudgement perf_instance_cost_judged(const Json& m, const Json& t,
                                               const std::vector<TestCheckpoint>& checkpoints) {
    FieldReader reader;
    RealtimeTimingStats paced;
    std::uint64_t cost_ms = 0, missed = 0;
    const Json* r = field_value(t, "realtime");
    if (r == nullptr || !read_realtime_timing(reader, *r, paced) ||
        !read_uint_field(reader, m, "cost_ms", kCountBound, cost_ms) ||
        !read_uint_field(reader, m, "checkpoints_missed", 1048576, missed))
        return performance_runner_error(reader, "「realtime」がない");
    std::vector<std::string> parts;
    const std::uint64_t mean = paced.period_us == 0 ? 0 : paced.mean_us * 1000 / paced.period_us;
    const std::uint64_t p99 = paced.period_us == 0 ? 0 : paced.p99_us * 1000 / paced.period_us;
    parts.push_back("音声処理の使った割合は平均 " + tenths_text(mean) + "%・99 パーセンタイル " + tenths_text(p99) +
                    "%（process の時間 ÷ ブロックの長さ）");
    const TestCheckpoint* before = find_checkpoint(checkpoints, "before-create");
    const TestCheckpoint* prepared = find_checkpoint(checkpoints, "prepared");
    if (before && prepared && before->private_bytes && prepared->private_bytes) {
        const std::uint64_t grown =
            *prepared->private_bytes > *before->private_bytes ? *prepared->private_bytes - *before->private_bytes : 0;
        parts.push_back("メモリ約 " + rounded_megabytes_text(grown) + "（作って準備した分）");
    }
    const TestCheckpoint* start = find_checkpoint(checkpoints, "cost-start");
    const TestCheckpoint* end = find_checkpoint(checkpoints, "cost-end");
    if (start && end && start->cpu_time_us && end->cpu_time_us && start->at_ms < end->at_ms) {
        const std::uint64_t elapsed = end->at_ms - start->at_ms;
        const std::uint64_t cpu = *end->cpu_time_us > *start->cpu_time_us ? *end->cpu_time_us - *start->cpu_time_us : 0;
        parts.push_back("実行役の CPU 約 " + tenths_text(cpu / elapsed) + "%（1 コアに対して。実時間ペースで " +
                        std::to_string(elapsed) + " ミリ秒処理した間。Quarnel が締め切りまで待つ分も入る）");
    }
    std::string joined;
    for (const std::string& p : parts) joined += (joined.empty() ? "" : "、") + p;
    return make_judgement(Verdict::reference, "measured",
                          "1 インスタンスあたり（48 kHz・512 サンプル）: " + joined + missed_text(missed) +
                              "（公表するための数。良し悪しは決めない）");
}
const JudgeRegistration registered_judge_perf_instance_cost{test_id::kPerfInstanceCost,
    [](const JudgeInput& in) { return perf_instance_cost_judged(in.m, in.t, in.checkpoints); },
    {.audio = AudioOpening::run_finite}};
TestJudgement judge_perf_instance_cost(const Json& m, const Json& t, const std::vector<TestCheckpoint>& checkpoints) {
    return judge_registered_measurements(test_id::kPerfInstanceCost, m, t, Thresholds{}, checkpoints);
}

static TestJudgement perf_long_run_judged(const Json& m, const AudioRecord& audio, const Thresholds& th,
                                          const std::vector<TestCheckpoint>& checkpoints) {
    FieldReader reader;
    TestJudgement out;
    std::uint64_t duration = 0, interval = 0, intervals = 0, moved = 0, missed = 0;
    if (!read_uint_field(reader, m, "duration_ms", kCountBound, duration) ||
        !read_uint_field(reader, m, "interval_ms", kCountBound, interval) ||
        !read_uint_field(reader, m, "intervals", 1000, intervals) ||
        !read_uint_field(reader, m, "moved_parameters", 1048576, moved) ||
        !read_uint_field(reader, m, "checkpoints_missed", 1048576, missed))
        return performance_runner_error(reader, "");
    if (!audio.buses_read) return make_bus_problem_judgement(audio);
    std::vector<const TestCheckpoint*> series;
    for (std::uint64_t i = 0; i <= intervals; ++i)
        if (const TestCheckpoint* c = find_checkpoint(checkpoints, "long-" + std::to_string(i))) series.push_back(c);
    // No parameter to move is said so, not counted as parameters moved.
    const std::string moving = moved > 0 ? "パラメーター " + std::to_string(moved) + " 個を動かしながら。"
                                         : std::string("動かせるパラメーターはなく、既定値のまま。");
    const std::string running = audio.buses.inputs != 0    ? "処理し続けた（"
                                : audio.buses.outputs != 0 ? "何も入れずに処理し続けた（音声の入力がない。"
                                                     : "process を呼び続けた（音声の入力も出力もない。";
    const std::string intro = std::to_string(duration / 1000) + " 秒、" + running + moving + std::to_string(interval) +
                              " ミリ秒ごとに監視役が測った。最初の区切りは慣らし）";
    // One interval after the warm-up never shows steady growth: with fewer
    // than two, nothing is judged rather than everything passing.
    if (series.size() < 4)
        return make_judgement(Verdict::not_run, "not_observed",
                              intro + "。監視役が測れた区切りが少ないので、増え方を判定しない");

    std::vector<SheetVerdict> sheets;
    const GrowthSummary memory = summarize_memory_growth(series);
    if (!memory.ok) {
        sheets.push_back({"PERF-02", Verdict::not_run, "not_observed",
                          unmeasured_text("メモリ", series, [](const TestCheckpoint& c) { return c.private_bytes.has_value(); })});
    } else {
        const std::string text =
            "メモリ（Job の中のプロセスの合計）は +" + rounded_megabytes_text(memory.growth) + "（" + growth_intervals_text(memory) + "）";
        if (grows_steadily(memory) && memory.growth > th.perf_memory_fail_bytes)
            sheets.push_back({"PERF-02", Verdict::fail, "memory_growing",
                              text + "。増え続けていて、目安（" + rounded_megabytes_text(th.perf_memory_fail_bytes) +
                                  "）を超えた。長く使うと、メモリが足りなくなる"});
        else if (grows_steadily(memory) && memory.growth > th.perf_memory_warn_bytes)
            sheets.push_back({"PERF-02", Verdict::warn, "memory_growing",
                              text + "。増え続けていて、警告の目安（" + rounded_megabytes_text(th.perf_memory_warn_bytes) + "）を超えた"});
        else
            sheets.push_back({"PERF-02", Verdict::pass, "ok", text + "。増え続けてはいない"});
    }
    const GrowthSummary threads = summarize_thread_growth(series);
    if (!threads.ok) {
        sheets.push_back({"SYS-03", Verdict::not_run, "not_observed",
                          unmeasured_text("スレッドの始まりの場所", series,
                                          [](const TestCheckpoint& c) { return c.plugin_threads.has_value(); })});
    } else {
        const std::string text = "プラグインの側から始まったスレッドは +" + std::to_string(threads.growth) + " 本（" +
                                 growth_intervals_text(threads) + "）";
        if (grows_steadily(threads) && threads.growth >= th.perf_threads_grow_fail)
            sheets.push_back({"SYS-03", Verdict::fail, "threads_growing",
                              text + "。時間とともに増え続けている（目安 " + std::to_string(th.perf_threads_grow_fail) + " 本）"});
        else
            sheets.push_back({"SYS-03", Verdict::pass, "ok", text + "。増え続けてはいない"});
    }
    const GrowthSummary handles = summarize_handle_growth(series);
    if (!handles.ok) {
        sheets.push_back({"SYS-12", Verdict::not_run, "not_observed",
                          unmeasured_text("ハンドル", series, [](const TestCheckpoint& c) { return c.handles.has_value(); })});
    } else {
        const std::string text =
            "ハンドル（実行役）は +" + std::to_string(handles.growth) + " 個（" + growth_intervals_text(handles) + "）";
        if (grows_steadily(handles) && handles.growth > th.perf_handles_warn)
            sheets.push_back({"SYS-12", Verdict::warn, "handles_growing",
                              text + "。増え続けていて、目安（" + std::to_string(th.perf_handles_warn) +
                                  " 個）を超えた（Windows やフレームワークが使い回すものもあるので、警告まで）"});
        else
            sheets.push_back({"SYS-12", Verdict::pass, "ok", text + "。増え続けてはいない"});
    }
    // Growth seen while nothing was played is the plug-in's own; "no growth"
    // of a class that was never given sound or events says nothing of how it
    // behaves when it is played. Threads are started by the plug-in whether
    // it sounds or not: that figure keeps its verdict. A sheet left unplayed
    // is a finding of this test, not a figure the PC does not give, so it
    // takes part in the test's verdict.
    std::vector<bool> unplayed(sheets.size(), false);
    if (exercised_by_nothing(audio.buses))
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            SheetVerdict& s = sheets[i];
            if (s.verdict != Verdict::pass || s.sheet_id == "SYS-03") continue;
            const TestJudgement idle = make_not_exercised_judgement(audio.buses, s.message);
            s.verdict = idle.verdict;
            s.code = idle.code;
            s.message = idle.message;
            unplayed[i] = true;
        }
    // The worst measured sheet decides: a figure this PC does not give leaves
    // its own sheet not run and takes nothing from those that were measured.
    // Only when no sheet was judged is the whole test not audio.run.
    out = TestJudgement{};
    out.verdict = Verdict::reference;
    bool judged = false;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].verdict != Verdict::not_run || unplayed[i]) judged = true;
    std::string message = intro;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        SheetVerdict& s = sheets[i];
        if ((s.verdict != Verdict::not_run || unplayed[i] || !judged) &&
            verdict_severity(s.verdict) > verdict_severity(out.verdict)) {
            out.verdict = s.verdict;
            out.code = s.code;
        }
        message += "。" + s.sheet_id + ": " + s.message;
        s.message = intro + "。" + s.message;
    }
    out.message = message + missed_text(missed);
    out.sheet_verdicts = std::move(sheets);
    return out;
}
const JudgeRegistration registered_judge_perf_long_run{test_id::kPerfLongRun,
    [](const JudgeInput& in) { return perf_long_run_judged(in.m, in.audio, in.th, in.checkpoints); },
    {.audio = AudioOpening::run_finite}};
TestJudgement judge_perf_long_run(const Json& m, const Thresholds& th, const std::vector<TestCheckpoint>& checkpoints) {
    return judge_registered_measurements(test_id::kPerfLongRun, m, Json::object(), th, checkpoints);
}

// -------------------------------------------------- threads per instance

static TestJudgement sys_threads_per_instance_judged(const Json& m, const Thresholds& th,
                                             const std::vector<TestCheckpoint>& checkpoints) {
    FieldReader reader;
    std::uint64_t created = 0, missed = 0;
    if (!read_uint_field(reader, m, "created", 1000, created) ||
        !read_uint_field(reader, m, "checkpoints_missed", 1048576, missed))
        return performance_runner_error(reader, "");
    const Json* steps = field_value(m, "steps");
    if (steps == nullptr || !steps->is_array() || steps->size() > 64) return make_runner_error_judgement("「steps」がない");
    const TestCheckpoint* base = find_checkpoint(checkpoints, "instances-0");
    if (base == nullptr || !base->plugin_threads)
        return make_judgement(Verdict::not_run, "not_observed",
                              "監視役が、インスタンスを作る前のスレッドを測れなかったので、判定しない");
    std::string list;
    std::uint64_t last_step = 0, last_growth = 0;
    bool measured = false;
    for (const Json& e : *steps) {
        if (!is_json_int64(e) || e.get<std::int64_t>() < 1) return make_runner_error_judgement("「steps」の形が違う");
        const auto step = static_cast<std::uint64_t>(e.get<std::int64_t>());
        const TestCheckpoint* record = find_checkpoint(checkpoints, "instances-" + std::to_string(step));
        if (record == nullptr || !record->plugin_threads) continue;
        const std::uint64_t growth =
            *record->plugin_threads > *base->plugin_threads ? *record->plugin_threads - *base->plugin_threads : 0;
        if (!list.empty()) list += "、";
        list += std::to_string(step) + " 個で +" + std::to_string(growth);
        last_step = step;
        last_growth = growth;
        measured = true;
    }
    if (!measured)
        return make_judgement(Verdict::not_run, "not_observed",
                              "監視役が、インスタンスを増やしたあとのスレッドを測れなかったので、判定しない");
    const std::string summary = "インスタンスを " + std::to_string(last_step) +
                                " 個まで増やした。プラグインの側から始まったスレッド（作る前との差）: " + list;
    if (last_growth > th.perf_threads_total_fail)
        return make_judgement(Verdict::fail, "threads_per_instance",
                              summary + "。" + std::to_string(last_step) + " 個で " + std::to_string(last_growth) +
                                  " 本増え、目安（" + std::to_string(th.perf_threads_total_fail) +
                                  " 本）を超えた。DAW でトラックを増やすと、スレッドが際限なく増える");
    if (last_growth > last_step * th.perf_threads_per_instance_warn)
        return make_judgement(Verdict::warn, "threads_per_instance",
                              summary + "。1 インスタンスあたり " + std::to_string(th.perf_threads_per_instance_warn) +
                                  " 本の目安を超えて増えた（インスタンスごとにスレッドを作る作り。まとめて使い回すほうがよい）");
    return make_judgement(Verdict::pass, "ok", summary + "。際限なく増えてはいない");
}
const JudgeRegistration registered_judge_sys_threads_per_instance{test_id::kSysThreadsPerInstance,
    [](const JudgeInput& in) { return sys_threads_per_instance_judged(in.m, in.th, in.checkpoints); },
    {.audio = AudioOpening::run_finite}};
TestJudgement judge_sys_threads_per_instance(const Json& m, const Thresholds& th,
                                             const std::vector<TestCheckpoint>& checkpoints) {
    return judge_registered_measurements(test_id::kSysThreadsPerInstance, m, Json::object(), th, checkpoints);
}

}  // namespace quarnel::core
