// The judges of the processing time (block timing, denormals, idle load),
// each registered under its test id; what instances cost and keep is judged
// in resource_judges.cpp.
#include "core/judge/performance_judges.h"

#include <algorithm>

#include "core/attribution/attribution.h"
#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/suite_driver/repeat_chance.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr const char* kTimeDecided = "（時間で決まる判定）";

// The calls of the bands from `from` microseconds up: how many, the least
// and the most wall time they took (the bands' lower and upper edges), and
// the audio thread's own CPU time in them, never more than that wall time.
constexpr std::uint64_t kLastBand = 1999;  // takes every longer call: no upper edge
CallsRun calls_from(const std::vector<LongCallBand>& bands, const std::vector<LongCallBand>& cpu, std::uint64_t from) {
    CallsRun t;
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
bool cpu_usable(bool known, const CallTimingStats& s) { return cpu_figure_usable(known, s.cpu_step_us); }

// The machine's load over the paced runs, as the runner read it.
StretchLoad paced_load(const Json& m) { return load_over(m, LoadStretch::paced_run); }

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
             stand_in_difference_text(paced_load(m), c.beyond);
    return c;
}

// What a timing test fed, for a class without audio input (and output):
// the timings are real, the signals were never played.
std::string fed_text(const AudioBuses& buses) {
    if (buses.inputs != 0) return {};
    return buses.outputs == 0 ? "音声の入力も出力もないので、音声なしで process だけを呼んだ。"
                              : "音声の入力がないので、何も入れずに処理した。";
}

// The stand-in ran a known time of its own in every other block of the same
// paced run; what its calls took beyond that is what running work was
// stretched by at that moment. Only the part of that stretch the load
// outside the runner explains is the machine's: the plug-in's own threads
// stretch the stand-in as they stretch the plug-in's calls, and what they
// take is the plug-in's. Taken out of the plug-in's mean, the machine's
// stretch leaves the least the plug-in can have used: the machine never
// makes a call shorter, but a call that waits on the clock instead of
// working is not stretched as work is. So a mean over the failing line with
// the machine's stretch taken out is the plug-in's; a mean over it only by
// that stretch cannot be told from a plug-in that is too slow by itself, and
// the note says so.
struct PacedStretch {
    std::uint64_t own_mean_us = 0;  // the mean with the machine's stretch taken out
    // The stand-in's mean as far as the load outside the runner explains it
    // (its whole mean where the runner's own share was not read).
    std::uint64_t explained_mean_us = 0;
    bool beyond_machine = false;  // ... by more than the outside load explains
    bool waited_own = false;      // over the line by the plug-in's own waiting
    std::string undecided_note;  // over the line only by the machine's stretch
    std::string own_note;        // over the line only by a stretch that is the runner's own
};
PacedStretch paced_stretch(const Json& m, const RealtimeTimingStats& paced, const StandIn& stand_in, const Thresholds& th) {
    PacedStretch p;
    p.own_mean_us = paced.mean_us;
    if (!stand_in.present || stand_in.work_us == 0 || stand_in.paced.mean_us <= stand_in.work_us) return p;
    const StretchLoad load = paced_load(m);
    const StretchShare share = share_of_stretch(load, stand_in.work_us, stand_in.paced.mean_us);
    p.explained_mean_us = share.explained_us;
    p.beyond_machine = share.beyond_outside;
    p.own_mean_us = paced.mean_us * stand_in.work_us / p.explained_mean_us;
    const std::uint64_t line = th.perf_too_slow_pct;
    const auto over = [&](std::uint64_t mean) { return mean * 100 > paced.period_us * line; };
    const std::string stand_in_took = "同じ実時間ペースで 1 ブロックおきに入れた、自分で " + microseconds_text(stand_in.work_us) +
                                      " だけ動く呼び出しも、平均 " + microseconds_text(stand_in.paced.mean_us) + " かかった";
    // Where the audio thread waited through the calls that took the mean
    // over the line, the stretch of running work does not explain them: a
    // wait is held up by the machine no more than running work was at the
    // same time.
    const std::uint64_t line_us = paced.period_us * line / 100;
    const CallsRun held = calls_from(paced.long_calls, paced.long_calls_cpu, line_us);
    if (over(paced.mean_us) && !over(p.own_mean_us) && cpu_usable(paced.cpu_known, paced) && held.count * 2 > paced.calls &&
        ran_through(held, line_us, paced.cpu_step_us) == RanThrough::waited) {
        const WaitedLateness w = waited_lateness(paced.mean_us, line_us, stand_in.paced.mean_us, stand_in.work_us);
        if (w.plugins) {
            p.own_mean_us = w.own_mean_us;
            p.waited_own = true;
            p.own_note = waited_own_text(held, w, stand_in.work_us, paced.period_us, line);
            return p;
        }
    }
    // Where the plug-in's own threads filled the processors, they stretched
    // the stand-in as they stretched the plug-in: nothing is left undecided
    // on the machine's account.
    if (over(paced.mean_us) && !over(p.own_mean_us) && !plugin_filled_processors(load))
        p.undecided_note = "。使った割合の平均は " + std::to_string(line) + "% を超えたが、" + stand_in_took +
                           "（この PC の負荷で、動いている時間が延びた）。その分を除くと、使った割合の平均は " +
                           tenths_text(p.own_mean_us * 1000 / paced.period_us) + "% で、" + std::to_string(line) +
                           "% に届かない。" + stretched_or_waited_text(load);
    else if (over(p.own_mean_us) && !over(paced.mean_us * stand_in.work_us / stand_in.paced.mean_us))
        p.own_note = "。" + stand_in_took + "が、" + outside_explains_up_to_text(p.explained_mean_us) +
                     "で、それを除いても " + std::to_string(line) + "% を超える。" + inside_runner_text(load);
    return p;
}

// A mean over the failing line only by the time the audio thread was not
// running in the calls of a block's length and more, while the load outside
// the runner stretches the other calls' mean up to the whole: the PC held
// the thread up, or the plug-in waited itself, and which cannot be told. A
// wait on the clock is no longer on a busy PC, but a hold-up at its end
// makes it as long as the hold-up (a spin of 8 ms read 19 ms on average on a
// PC 78 % busy outside the runner). Empty where the finding stands: the
// thread's own time in those calls keeps the mean over the line, the other
// calls are over it, the plug-in's own threads filled the processors, or
// the outside load explains too little.
std::string held_up_note(const RealtimeTimingStats& paced, const PacedStretch& stretch, const StretchLoad& load,
                         const Thresholds& th) {
    const std::uint64_t line = th.perf_too_slow_pct;
    const auto over = [&](std::uint64_t mean) { return mean * 100 > paced.period_us * line; };
    if (plugin_filled_processors(load) || stretch.beyond_machine || stretch.waited_own || !over(stretch.own_mean_us) ||
        !cpu_usable(paced.cpu_known, paced))
        return {};
    const CallsRun held = calls_from(paced.long_calls, paced.long_calls_cpu, paced.period_us);
    if (held.count == 0 || held.count >= paced.calls) return {};
    // Their time is taken at the lower edge of their bands and the thread's
    // own time in them at the top of what its step allows: both keep the
    // means below at their highest.
    const std::uint64_t total = paced.mean_us * paced.calls;
    const std::uint64_t rest_total = total - std::min(total, held.wall_us);
    const std::uint64_t rest_mean = rest_total / (paced.calls - held.count);
    std::uint64_t held_own = held.cpu_us + cpu_reading_margin(held.count, paced.cpu_step_us);
    if (held.bounded) held_own = std::min(held_own, held.wall_upper_us);
    const std::uint64_t own_mean = (rest_total + held_own) / paced.calls;
    if (over(rest_mean) || over(own_mean) || !outside_explains_stretch(load, rest_mean, paced.mean_us)) return {};
    return "。使った割合の平均は " + std::to_string(line) + "% を超えたが、押し上げたのは、ブロックの長さ（" +
           microseconds_text(paced.period_us) + "）以上かかった " + std::to_string(held.count) + " 回の process（合わせて " +
           microseconds_text(held.wall_us) + " 以上）で、その間に音声処理スレッドが自分で使った CPU の時間は、読みの刻みを見込んでも合わせて " +
           microseconds_text(held_own) + " まで（スレッドが動いていなかった）。その分だけ動いたとすると、使った割合の平均は " +
           tenths_text(own_mean * 1000 / paced.period_us) + "% で、" + std::to_string(line) +
           "% に届かない。" + stretched_or_waited_text(load);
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

// The offline run's calls over the spike line, and whether they are the
// plug-in's: a warning of its own, or a note on why they are not.
struct OfflineSpikes {
    std::string warning;  // the calls are the plug-in's spikes
    std::string note;     // calls over the line that are not the plug-in's
};
OfflineSpikes offline_spikes(const CallTimingStats& offline, const RealtimeTimingStats& paced, const Thresholds& th) {
    OfflineSpikes out;
    const std::uint64_t limit =
        std::max(offline.mean_us * th.perf_spike_factor, paced.period_us * th.perf_spike_block_pct / 100);
    // A long call is the plug-in's when the audio thread itself ran through
    // it (its own CPU time, where the runner could read it) or, without that
    // figure, when it repeats: a busy machine holds up a thread that is not
    // running, and on a loaded PC a single call's wall time can exceed half a
    // period while the plug-in's work takes microseconds.
    const CallsRun spike = calls_from(offline.long_calls, offline.long_calls_cpu, limit);
    const bool spike_cpu = cpu_usable(offline.cpu_known, offline);
    const RanThrough spike_by_cpu = spike_cpu ? ran_through(spike, limit, offline.cpu_step_us) : RanThrough::unclear;
    const bool spikes_own =
        spike_by_cpu == RanThrough::ran || (spike_by_cpu == RanThrough::unclear && spike.count >= 2);
    if (spike.count > 0 && spikes_own) {
        out.warning = "オフラインで、" + microseconds_text(limit) + "（平均の " + std::to_string(th.perf_spike_factor) +
                      " 倍と、ブロックの長さの " + std::to_string(th.perf_spike_block_pct) +
                      "% の、大きいほう）を超えた process が " + std::to_string(spike.count) + " 回あった（スパイク）" +
                      (spike_cpu && spike_by_cpu == RanThrough::unclear ? decided_by_repeat_text(offline.cpu_step_us)
                                                                         : std::string());
    } else if (spike.count > 0) {
        out.note = "。オフラインで、" + microseconds_text(limit) + " を超えた process が " + std::to_string(spike.count) +
                   " 回あったが、" +
                   (spike_by_cpu == RanThrough::waited ? waited_text(true, spike)
                    : spike_cpu                        ? cpu_step_unclear_text(spike, offline.cpu_step_us)
                    : offline.cpu_known                ? cpu_step_unknown_text()
                                                       : waited_text(false, spike)) +
                   not_put_down_to(Party::plugin);
    }
    return out;
}

// The paced run's late blocks that are the plug-in's doing.
struct PacedMisses {
    std::uint64_t own_limit = 0;  // the share of the period that makes a call the plug-in's
    std::uint64_t own = 0;        // the late blocks that are the plug-in's
    std::string note;             // why late blocks are not the plug-in's
    bool by_repeat = false;       // the plug-in's because they repeat, its own time unclear
    std::string weighed;  // the count weighed against the stand-in's, and found the plug-in's
};
PacedMisses paced_misses(const Json& m, const RealtimeTimingStats& paced, const StandIn& stand_in,
                         const PacedStretch& stretch, bool filled, const Thresholds& th) {
    PacedMisses out;
    // A late block is the plug-in's doing only when its own call took a long
    // share of the period (the share that makes a call a spike) and the
    // thread ran through that call; a short call in a late block means the
    // block started late: this PC was busy.
    const std::uint64_t own_limit = paced.period_us * th.perf_spike_block_pct / 100;
    out.own_limit = own_limit;
    std::uint64_t& own_misses = out.own;
    std::string& miss_note = out.note;
    own_misses = paced.misses;
    if (filled) {
        // The plug-in's own threads kept the processors from its audio
        // thread: a block that started late or ran long did so by its doing.
        own_misses = paced.misses;
    } else if (paced.late_calls_known) {
        own_misses = 0;
        for (const LongCallBand& b : paced.late_calls)
            if (b.band * 100 >= own_limit) own_misses += b.count;
        own_misses = std::min(own_misses, paced.misses);
        const CallsRun late = calls_from(paced.late_calls, paced.late_calls_cpu, own_limit);
        const bool cpu = cpu_usable(paced.late_cpu_known, paced);
        const RanThrough by_cpu = cpu ? ran_through(late, own_limit, paced.cpu_step_us) : RanThrough::unclear;
        const std::string lead = "。実時間ペースで、締め切りに " + std::to_string(paced.misses) +
                                 " 回間に合わなかった。そのブロックの process は最長 " +
                                 microseconds_text(paced.late_max_call_us) + " かかったが、";
        if (own_misses > 0 && cpu) {
            if (by_cpu == RanThrough::waited) {
                // The thread waited: the PC's doing only where the stand-in
                // of the same run was held up as often, and no process the
                // plug-in started ran meanwhile.
                const PacedComparison c =
                    compare_with_stand_in(m, paced, stand_in, own_misses, th.perf_spike_block_pct, own_limit);
                if (waited_late_blocks_are_plugins(paced_load(m), stand_in.present, c.beyond)) {
                    out.weighed = "（" + waited_late_blocks_text(paced_load(m), late) +
                                  (stand_in.present ? "。" + c.text : std::string()) + "）";
                    return out;
                }
                own_misses = 0;
                miss_note = lead + waited_text(true, late) + put_down_to_pc_load();
            } else if (by_cpu == RanThrough::unclear && own_misses < 2) {
                own_misses = 0;
                miss_note = lead + cpu_step_unclear_text(late, paced.cpu_step_us) + not_put_down_to(Party::plugin);
            } else {
                out.by_repeat = by_cpu == RanThrough::unclear;
            }
        }
        // Where the thread's own time leaves the count to be weighed, the
        // stand-in's late blocks of the same run weigh it: what repeats no
        // more than there is the machine's. So too where the plug-in's usual
        // call already reaches the line: a call that long, run through,
        // is late whenever the machine starts it late, and the stand-in,
        // working as long, shows how often the machine does.
        const bool heavy = stand_in.present && stand_in.work_us >= own_limit;
        if (own_misses > 0 && stand_in.present && (by_cpu == RanThrough::unclear || (by_cpu == RanThrough::ran && heavy))) {
            const std::string why = by_cpu == RanThrough::ran
                                        ? "ふだんの process（中央値 " + microseconds_text(stand_in.work_us) + "）からしてブロックの長さの " +
                                              std::to_string(th.perf_spike_block_pct) + "%（" + microseconds_text(own_limit) +
                                              "）以上かかるので、音声処理スレッドが自分で動いていたことは決め手にならない"
                                        : cpu_undecided_text(cpu_usable(paced.late_cpu_known, paced),
                                                             paced.late_cpu_known, late.cpu_us, paced.cpu_step_us);
            const PacedComparison c = compare_with_stand_in(m, paced, stand_in, own_misses, th.perf_spike_block_pct, own_limit);
            if (stretch.beyond_machine) {
                // The stand-in was held up by more than the PC's load outside
                // the runner explains: by the plug-in's own threads, so its
                // late blocks are no measure of the machine.
                out.weighed = "（" + why + "。同じ実時間ペースで 1 ブロックおきに入れた、自分で " +
                              microseconds_text(stand_in.work_us) + " だけ動く呼び出しも平均 " +
                              microseconds_text(stand_in.paced.mean_us) + " かかったが、" +
                              outside_explains_up_to_text(stretch.explained_mean_us) + "なので、" +
                              stand_in_no_measure_text(paced_load(m)) + "）";
            } else if (c.beyond) {
                out.weighed = "（" + why + "。" + c.text + "）";
            } else {
                own_misses = 0;
                miss_note = lead + why + "。" + c.text + not_put_down_to(Party::plugin);
            }
            out.by_repeat = false;
        }
    }
    if (own_misses == 0 && paced.misses > 0 && miss_note.empty()) {
        miss_note = "。実時間ペースで、締め切りに " + std::to_string(paced.misses) +
                    " 回間に合わなかったが、そのブロックの process は最長 " + microseconds_text(paced.late_max_call_us) +
                    "（ブロックの長さの " + std::to_string(th.perf_spike_block_pct) + "% 未満）で、遅れたのは処理を始めるのが遅れた分（いちばん遅れたのは " +
                    microseconds_text(paced.max_late_us) + "）" + put_down_to_pc_load();
    }
    return out;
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
    const PacedStretch stretch = paced_stretch(m, paced, stand_in, th);
    // A plug-in whose own threads fill the processors while it processes is
    // a finding of its own, and the late blocks and the stretch that come of
    // it are its own doing, never the machine's.
    const StretchLoad load = paced_load(m);
    const bool filled = plugin_filled_processors(load);
    const std::string filled_text = filled ? filled_processors_text(load) : std::string();
    const std::string held_note = held_up_note(paced, stretch, load, th);
    const std::string& stretch_note = held_note.empty() ? stretch.undecided_note : held_note;
    if (held_note.empty() && stretch.own_mean_us * 100 > paced.period_us * th.perf_too_slow_pct) {
        return make_judgement(Verdict::fail, "too_slow",
                              summary + "。使った割合の平均が " + std::to_string(th.perf_too_slow_pct) +
                                  "% を超えた（実時間で処理できない。DAW では音が途切れ続ける）" + stretch.own_note +
                                  (filled ? "。" + filled_text : std::string()));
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
    const OfflineSpikes spikes = offline_spikes(offline, paced, th);
    const std::string& spike_note = spikes.note;
    if (!spikes.warning.empty()) {
        if (code.empty()) code = "spikes";
        warnings.push_back(spikes.warning);
    }
    const PacedMisses misses = paced_misses(m, paced, stand_in, stretch, filled, th);
    const std::uint64_t own_limit = misses.own_limit;
    const std::uint64_t own_misses = misses.own;
    const std::string& miss_note = misses.note;
    if (own_misses > 0 && filled) {
        if (code.empty()) code = "deadline_missed";
        warnings.push_back("実時間ペースで、締め切りに " + std::to_string(paced.misses) + " 回間に合わなかった（いちばん遅れたのは " +
                           microseconds_text(paced.max_late_us) + filled_not_pc_load_text() + "）");
    } else if (own_misses > 0) {
        if (code.empty()) code = "deadline_missed";
        warnings.push_back("実時間ペースで、締め切りに " + std::to_string(paced.misses) + " 回間に合わなかった（いちばん遅れたのは " +
                           microseconds_text(paced.max_late_us) +
                           (own_misses < paced.misses
                                ? "。そのブロックの process だけで、ブロックの長さの " +
                                      std::to_string(th.perf_spike_block_pct) + "%（" + microseconds_text(own_limit) +
                                      "）以上かかったのは " + std::to_string(own_misses) + " 回"
                                : std::string()) +
                           "。PC の負荷でも起きるので、警告まで）" +
                           (misses.by_repeat ? decided_by_repeat_text(paced.cpu_step_us) : misses.weighed));
    }
    if (filled) {
        if (code.empty()) code = "fills_processors";
        warnings.push_back(filled_text);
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
    // Processors the plug-in's own threads filled rest on its share of them,
    // not on how long a call took: a busy PC does not give that finding.
    return make_judgement(Verdict::warn, code,
                          message + spike_note + miss_note + (code == "fills_processors" ? "" : kTimeDecided));
}
const JudgeRegistration judge_perf_block_timing{test_id::kPerfBlockTiming,
    [](const JudgeInput& in) { return perf_block_timing_judged(in.m, in.audio, in.t, in.th); },
    {.audio = AudioOpening::run_finite}};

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
                 "）で、ほとんどの process は遅くなっていない。長くかかった少しの呼び出しが平均を上げただけで、" +
                 pc_load_could_do_it() + not_put_down_to(Party::plugin);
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
const JudgeRegistration judge_perf_denormals{test_id::kPerfDenormals,
    [](const JudgeInput& in) { return perf_denormals_judged(in.m, in.t, in.th); },
    {.audio = AudioOpening::run_finite}};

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
const JudgeRegistration judge_perf_idle_load{test_id::kPerfIdleLoad,
    [](const JudgeInput& in) { return perf_idle_load_judged(in.m, in.t); },
    {.audio = AudioOpening::run_finite}};

}  // namespace quarnel::core
