// Judges of the editor under load: many editors open at once, and the editor
// opened and closed while audio is processed. Each registers itself under its
// test id.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/attribution/attribution.h"
#include "core/judge/audio_run.h"
#include "core/judge/editor_checks.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/performance_judges.h"
#include "core/judge/stop_phrases.h"
#include "core/suite_driver/repeat_chance.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kMaxMicros = 4294967296000ull;
constexpr std::uint64_t kLoadMaxMs = 4294967296ull;
constexpr std::uint64_t kLoadMaxCount = 0x100000;

std::string load_hex(std::int64_t x) { return hex32_text(static_cast<std::uint32_t>(x)); }

std::string load_missed_note(std::uint64_t missed) {
    return missed > 0 ? "。OS からの計測のうち " + std::to_string(missed) + " 回は、監視役の返事が届かなかった"
                      : std::string();
}

const Json& member_or_empty(const Json& object, std::string_view key) {
    static const Json empty = Json::object();
    const Json* v = field_value(object, key);
    return v != nullptr ? *v : empty;
}


// ---- the editor's stretches set against the stretches without it

// What one kind of event (a blocked call, a slow call, a missed deadline)
// did over the cycles: in how many cycles it came more often, per call, in
// the editor's stretch than in the stretch without the editor before it, and
// how likely the editor's share of all such events is by chance alone.
struct Attribution {
    std::uint64_t cycles = 0;
    std::uint64_t following = 0;
    std::uint64_t editor_events = 0;
    std::uint64_t quiet_events = 0;
    double chance = 1.0;
    bool most() const { return following * 2 > cycles; }
    bool beyond_chance() const { return chance < 0.01; }
    bool editors() const { return editor_events > 0 && most() && beyond_chance(); }
};

struct Stretch {
    std::uint64_t calls = 0;
    std::uint64_t events = 0;
};

Attribution attribute(const std::vector<std::pair<Stretch, Stretch>>& cycles) {
    Attribution a;
    std::uint64_t quiet_calls = 0, editor_calls = 0;
    for (const auto& [q, e] : cycles) {
        ++a.cycles;
        a.quiet_events += q.events;
        a.editor_events += e.events;
        quiet_calls += q.calls;
        editor_calls += e.calls;
        // More per call than without the editor (a stretch without calls
        // counts as none).
        if (e.events > 0 && e.events * std::max<std::uint64_t>(q.calls, 1) > q.events * std::max<std::uint64_t>(e.calls, 1))
            ++a.following;
    }
    if (quiet_calls + editor_calls > 0)
        a.chance = binomial_tail(a.editor_events, a.editor_events + a.quiet_events,
                                 static_cast<double>(editor_calls) / static_cast<double>(quiet_calls + editor_calls));
    return a;
}

std::string attribution_text(const Attribution& a) {
    return "（" + std::to_string(a.cycles) + " 回の開閉のうち、エディターの操作のほうが多かったのは " +
           std::to_string(a.following) + " 回。エディターの操作のときに " + std::to_string(a.editor_events) +
           " 回、エディターなしの合間に " + std::to_string(a.quiet_events) + " 回）";
}

// Per stretch: its calls and how many of them the band list counts from
// `from` microseconds up. The list is [band, count] pairs, or [band, count,
// cpu] triples where `with_cpu`; the audio thread's own time in the counted
// calls is added to `cpu` and `cpu_known` cleared where a triple has none.
struct BandSum {
    std::uint64_t count = 0;
    std::uint64_t wall_us = 0;
    std::uint64_t cpu_us = 0;
    bool cpu_known = true;
};
std::string sum_bands(const Json& list, std::uint64_t from, bool with_cpu, BandSum& sum) {
    const std::size_t width = with_cpu ? 3 : 2;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& e = array_element(list, i);
        if (!e.is_array() || e.size() != width || !is_json_int64(e[0]) || !is_json_int64(e[1]) ||
            (with_cpu && !e[2].is_null() && !is_json_int64(e[2])))
            return "「long_calls」・「late_calls」の形が違う";
        const std::int64_t band = e[0].get<std::int64_t>(), n = e[1].get<std::int64_t>();
        if (band < 0 || n < 0 || (with_cpu && !e[2].is_null() && e[2].get<std::int64_t>() < 0))
            return "「long_calls」・「late_calls」が負の数";
        if (static_cast<std::uint64_t>(band) * 100 < from) continue;
        sum.count += static_cast<std::uint64_t>(n);
        sum.wall_us += static_cast<std::uint64_t>(band) * 100 * static_cast<std::uint64_t>(n);
        if (with_cpu) {
            if (e[2].is_null()) sum.cpu_known = false;
            else sum.cpu_us += static_cast<std::uint64_t>(e[2].get<std::int64_t>());
        }
    }
    return {};
}

// The cycles' stretches of one render, counted from `from` microseconds up
// in the list `key`; the editor stretches' sums are added to `editor`.
bool read_stretches(FieldReader& reader, const Json& cycles, std::string_view key, std::uint64_t from, bool with_cpu,
                    std::vector<std::pair<Stretch, Stretch>>& out, BandSum& editor, std::string& fault) {
    out.clear();
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const Json& c = array_element(cycles, i);
        std::pair<Stretch, Stretch> pair;
        for (int side = 0; side < 2; ++side) {
            const Json& t = member_or_empty(c, side == 0 ? "quiet" : "editor");
            Stretch& s = side == 0 ? pair.first : pair.second;
            if (!read_uint_field(reader, t, "calls", 1ull << 40, s.calls) || !read_array_field(reader, t, key, 4096))
                return false;
            BandSum sum;
            if (fault = sum_bands(*field_value(t, key), from, with_cpu, sum); !fault.empty()) return false;
            s.events = sum.count;
            if (side == 1) {
                editor.count += sum.count;
                editor.wall_us += sum.wall_us;
                editor.cpu_us += sum.cpu_us;
                editor.cpu_known = editor.cpu_known && sum.cpu_known;
            }
        }
        out.push_back(pair);
    }
    return true;
}

struct InterleavedFacts {
    std::string summary;
    std::uint64_t max_us = 0;
    std::string max_phase;
    std::uint64_t block_us = 0;
    std::uint64_t base_p99 = 0;
    std::uint64_t planned = 0;
    std::uint64_t done = 0;
};

// The fewest cycles of one render that are judged: a run its time limit cut
// below this says what it saw and judges nothing of it.
constexpr std::uint64_t kFewestJudgedCycles = 5;

// An optional bool member; false where it is missing or of another kind.
bool flag_member(const Json& object, std::string_view key) {
    const Json* v = field_value(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::string cut_text(std::uint64_t done, std::uint64_t planned, std::string_view what) {
    return std::string(what) + "は、テストの時間の上限に収まるように、" + std::to_string(done) + " 回で打ち切った（予定は " +
           std::to_string(planned) + " 回）";
}

// The verdict from the cycles of stretches without and with the editor: an
// event counts as the editor's only when it came more often in the editor's
// stretch in most cycles and its share of all events is beyond chance; a
// late block whose own call was short started late (the machine's), as the
// timing tests hold. What is left is named beside the PC's load, never failed.
TestJudgement judge_interleaved(FieldReader& reader, const Json& m, const Thresholds& th, const InterleavedFacts& f) {
    const Json& cycles = *field_value(m, "cycles");
    const std::string load = load_text(load_over(m, LoadStretch::test));
    std::vector<std::pair<Stretch, Stretch>> stretches;
    std::string fault;
    BandSum unused;
    std::vector<std::string> notes;
    // Cycles the time limit cut short: what was seen is said; too few of
    // them are not judged.
    if (flag_member(m, "cut")) {
        const std::string cut = cut_text(f.done, f.planned, "エディターの開閉");
        if (f.done < kFewestJudgedCycles)
            return make_judgement(Verdict::not_run, "too_few_cycles",
                                  f.summary + "。" + cut + "。" + std::to_string(kFewestJudgedCycles) +
                                      " 回に届かないので、エディターの操作が音声処理を止めるかは判定しない。" + load +
                                      "（時間で決まる判定）");
        notes.push_back(cut);
    }
    // Offline: calls over the blocking line, then slow calls.
    const std::uint64_t block_line = th.audio_block_fail_ms * 1000;
    if (!read_stretches(reader, cycles, "long_calls", block_line, false, stretches, unused, fault))
        return make_runner_error_judgement(fault.empty() ? reader.problem : fault);
    const Attribution blocked = attribute(stretches);
    const std::uint64_t limit = std::max(f.block_us, f.base_p99 * th.audio_slow_factor);
    if (!read_stretches(reader, cycles, "long_calls", limit, false, stretches, unused, fault))
        return make_runner_error_judgement(fault.empty() ? reader.problem : fault);
    const Attribution slow = attribute(stretches);
    // Paced: the misses whose own call took the share of the period that
    // makes a call a spike.
    std::string rt, df, dw;
    if (const Json* realtime = field_value(m, "realtime"); realtime != nullptr && realtime->is_object()) {
        bool pro_audio = false;
        std::uint64_t base_misses = 0, misses = 0, late = 0, rt_done = 0, period = 0;
        std::string worst_phase;
        const Json& rb = member_or_empty(*realtime, "baseline");
        const Json& rd = member_or_empty(*realtime, "during");
        if (!read_bool_field(reader, *realtime, "pro_audio", pro_audio) ||
            !read_uint_field(reader, *realtime, "period_us", kMaxMicros, period) ||
            !read_uint_field(reader, rb, "misses", kCountBound, base_misses) ||
            !read_uint_field(reader, rd, "misses", kCountBound, misses) ||
            !read_uint_field(reader, rd, "max_late_us", kMaxMicros, late) ||
            !read_uint_field(reader, rd, "cycles_done", kLoadMaxCount, rt_done) ||
            !read_string_field(reader, rd, "worst_phase", worst_phase) ||
            !read_array_field(reader, *realtime, "cycles", 4096))
            return make_runner_error_judgement(reader.problem);
        rt = std::string("。実時間ペース（") + (pro_audio ? "MMCSS の Pro Audio" : "MMCSS に入れなかった") +
             "）では、締め切りに間に合わなかったのが、エディターなしの合間で " + std::to_string(base_misses) + " 回、" +
             std::to_string(rt_done) + " 回の開閉のあいだで " + std::to_string(misses) + " 回";
        const std::uint64_t own_limit = period * th.perf_spike_block_pct / 100;
        BandSum held;
        if (!read_stretches(reader, *field_value(*realtime, "cycles"), "late_calls", own_limit, true, stretches, held, fault))
            return make_runner_error_judgement(fault.empty() ? reader.problem : fault);
        const Attribution deadline = attribute(stretches);
        const bool paced_cut = flag_member(*realtime, "cut");
        if (paced_cut) notes.push_back(cut_text(rt_done, f.planned, "実時間ペースの開閉"));
        if (paced_cut && rt_done < kFewestJudgedCycles) {
            notes.push_back("実時間ペースの開閉が " + std::to_string(kFewestJudgedCycles) +
                            " 回に届かないので、締め切りに間に合ったかは判定していない");
        } else if (deadline.editors()) {
            // How the audio thread spent those calls, and whether the PC
            // left it a processor while it did not run.
            const LateCallWait wait =
                late_call_wait(load_over_paced_cycles(*realtime, m), held.cpu_known, held.cpu_us, held.wall_us);
            const bool crowded = wait.crowded;
            const std::string& how = wait.how;
            if (deadline.editor_events >= th.editor_deadline_fail_misses && !crowded)
                df = "。エディターの操作のときに、締め切りに間に合わない" + attribution_text(deadline) + "（いちばん遅れたのは " +
                     microseconds_text(late) + "、そのときメインスレッドは「" + worst_phase + "」をしていた）" + how +
                     "。DAW では、エディターを開閉すると音が途切れる";
            else if (crowded)
                dw = "エディターの操作のときに、締め切りに " + std::to_string(deadline.editor_events) + " 回間に合わなかった" +
                     attribution_text(deadline) + "（いちばん遅れたのは " + microseconds_text(late) + "、そのときメインスレッドは「" +
                     worst_phase + "」をしていた）" + how + "。このため、不合格にはせず、注意にとどめる";
            else
                dw = "エディターの操作のときに、締め切りに " + std::to_string(deadline.editor_events) + " 回間に合わなかった" +
                     attribution_text(deadline) + "（目安 " + std::to_string(th.editor_deadline_fail_misses) +
                     " 回で不合格。いちばん遅れたときは「" + worst_phase + "」）" + how;
        } else if (base_misses + misses > 0) {
            const std::uint64_t short_calls = base_misses + misses - std::min(base_misses + misses,
                                                                              deadline.editor_events + deadline.quiet_events);
            notes.push_back("締め切りに間に合わなかったのは、エディターの操作のときに偏っていない" + attribution_text(deadline) +
                            (short_calls > 0 ? "。うち " + std::to_string(short_calls) +
                                                   " 回は process が短く（ブロックの長さの " +
                                                   std::to_string(th.perf_spike_block_pct) +
                                                   "% 未満）、処理を始めるのが遅れた分"
                                             : std::string()) +
                            "。エディターの操作とは関わりがない（PC の負荷か、process そのものの重さ）" +
                            not_put_down_to(Party::editor));
        }
    }
    const auto tail = [&] {
        std::string t;
        for (const std::string& n : notes) t += "。" + n;
        return t + "。" + load + "（時間で決まる判定）";
    };
    if (f.max_us > block_line) {
        const std::string over = "1 回の process が " + microseconds_text(f.max_us) + " かかった（目安 " +
                                 std::to_string(th.audio_block_fail_ms) + " ミリ秒以内）。そのとき、メインスレッドは「" +
                                 f.max_phase + "」をしていた";
        if (blocked.editors())
            return make_judgement(Verdict::fail, "audio_blocked",
                                  f.summary + "。" + over + attribution_text(blocked) +
                                      "。エディターの操作が、音声処理を止めている（DAW では音が途切れる）" + rt + df +
                                      (dw.empty() ? std::string() : "。" + dw) + tail());
        notes.insert(notes.begin(), over + "が、目安を超えた process は、エディターの操作のときに偏っていない" +
                                        attribution_text(blocked) + "ので、エディターが音声処理を止めたとは言えない");
    }
    if (!df.empty()) return make_judgement(Verdict::fail, "deadline_missed_by_editor", f.summary + rt + df + tail());
    const bool slowed = slow.editors();
    if (!slowed && slow.editor_events + slow.quiet_events > 0)
        notes.push_back(microseconds_text(limit) + " を超えた process は、エディターの操作のときに偏っていない" +
                        attribution_text(slow) + not_put_down_to(Party::editor));
    if (!slowed && dw.empty())
        return make_judgement(Verdict::pass, "ok", f.summary + rt + "。エディターの操作で、音声処理は止められなかった" + tail());
    std::string text = f.summary + rt;
    if (slowed)
        text += "。" + microseconds_text(limit) + "（ブロックの長さ " + microseconds_text(f.block_us) +
                " と、基準の 99 パーセンタイルの " + std::to_string(th.audio_slow_factor) +
                " 倍の、大きいほう）を超えた process が、エディターの操作のときに多かった" + attribution_text(slow) +
                "。いちばん長いときは「" + f.max_phase + "」をしていた";
    if (!dw.empty()) text += "。" + dw;
    return make_judgement(Verdict::warn, slowed ? "audio_slowed" : "deadline_missed_by_editor", text + tail());
}
}  // namespace

static TestJudgement ui_many_editors_judged(const Json& m, const Thresholds& thresholds,
                                            const std::vector<TestCheckpoint>& checkpoints) {
    FieldReader reader;
    std::string label;
    TestJudgement out;
    if (check_editor_created(reader, m, label, out)) return out;
    std::uint64_t planned = 0, opened = 0, budget = 0, missed = 0;
    if (!read_uint_field(reader, m, "planned", 64, planned) || !read_uint_field(reader, m, "opened", 64, opened) ||
        !read_uint_field(reader, m, "budget_ms", kLoadMaxMs, budget) ||
        !read_uint_field(reader, m, "checkpoints_missed", kLoadMaxCount, missed) || !read_array_field(reader, m, "steps", 64))
        return make_runner_error_judgement(reader.problem);
    std::string stopped;
    if (const Json* s = field_value(m, "stopped"); s != nullptr && s->is_string())
        stopped = clip_for_message(s->get_ref<const std::string&>(), 256);
    if (const Json* f = field_value(m, "open_failure"); f != nullptr && f->is_object()) {
        std::uint64_t index = 0;
        std::string step;
        std::int64_t result = 0;
        if (!read_uint_field(reader, *f, "index", 64, index) || !read_string_field(reader, *f, "step", step) ||
            !read_int_field(reader, *f, "result", result))
            return make_runner_error_judgement(reader.problem);
        std::string text = label + std::to_string(index) + " 個目のエディターを開けなかった（" + step + "。戻り値 " +
                           load_hex(result) + "）";
        if (index >= 2) text += "。" + std::to_string(index - 1) + " 個までは開けた";
        return make_judgement(Verdict::fail, index == 1 ? "editor_attach_failed" : "editor_open_failed", text);
    }
    const Json& steps = *field_value(m, "steps");
    if (steps.size() != opened || opened == 0) return make_runner_error_judgement("開いた数と、記録の数が合わない");
    std::uint64_t first = 0, smallest = 0, largest = 0, worst = 0, worst_index = 0;
    std::vector<std::string> slow;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::uint64_t index = 0, open_ms = 0, response = 0;
        if (!read_uint_field(reader, steps[i], "index", 64, index) ||
            !read_uint_field(reader, steps[i], "open_ms", kLoadMaxMs, open_ms) ||
            !read_uint_field(reader, steps[i], "response_us", kMaxMicros, response))
            return make_runner_error_judgement(reader.problem);
        if (i == 0) {
            first = smallest = largest = open_ms;
            worst = response;
            worst_index = index;
            continue;
        }
        if (open_ms > first * thresholds.editor_many_slow_factor && open_ms > thresholds.editor_many_slow_ms)
            slow.push_back(std::to_string(index) + " 個目は " + std::to_string(open_ms) + " ミリ秒");
        smallest = std::min(smallest, open_ms);
        largest = std::max(largest, open_ms);
        if (response > worst) {
            worst = response;
            worst_index = index;
        }
    }
    std::string notes;
    const TestCheckpoint* e1 = find_checkpoint(checkpoints, "editor-1");
    const TestCheckpoint* en = find_checkpoint(checkpoints, "editor-" + std::to_string(opened));
    if (opened > 1 && e1 != nullptr && en != nullptr) {
        // Only the figures both records hold are shown: an unmeasured one is
        // left out, never written as "+0".
        const std::uint64_t k = opened - 1;
        std::vector<std::string> parts;
        if (e1->private_bytes && en->private_bytes)
            parts.push_back("メモリ +" + rounded_megabytes_text(counter_growth(e1->private_bytes, en->private_bytes) / k));
        if (e1->gdi_objects && en->gdi_objects)
            parts.push_back("GDI +" +
                            std::to_string(counter_growth(widen_count(e1->gdi_objects), widen_count(en->gdi_objects)) / k));
        if (e1->user_objects && en->user_objects)
            parts.push_back(
                "USER +" + std::to_string(counter_growth(widen_count(e1->user_objects), widen_count(en->user_objects)) / k));
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) joined += (i > 0 ? "・" : "") + parts[i];
        if (!parts.empty()) notes += "。1 個足すごとに、" + joined + "（監視役が OS から測った値）";
    }
    const TestCheckpoint* before = find_checkpoint(checkpoints, "before-open");
    const TestCheckpoint* after = find_checkpoint(checkpoints, "after-close");
    if (before != nullptr && after != nullptr && window_count(*after) > window_count(*before))
        notes += "。閉じたあとに、ウィンドウが " + std::to_string(window_count(*after) - window_count(*before)) +
                 " 個残っていた（記録だけ。UI-05 で見る）";
    if (stopped == "budget")
        notes += "。時間の予算（" + std::to_string(budget) + " ミリ秒）で、" + std::to_string(opened) +
                 " 個で打ち切った（予定は " + std::to_string(planned) + " 個）";
    notes += load_missed_note(missed);
    const std::string summary = label + "エディターを " + std::to_string(opened) + " 個同時に開いた（開く時間 " +
                                std::to_string(smallest) + "〜" + std::to_string(largest) +
                                " ミリ秒、メインスレッドの応答は最長 " + microseconds_text(worst) + "）";
    FindingList findings;
    if (!slow.empty())
        findings.add("slows_down", "増やすと、開くのが遅くなった（1 個目は " + std::to_string(first) + " ミリ秒。" +
                                       join_texts(slow) + "。目安は 1 個目の " +
                                       std::to_string(thresholds.editor_many_slow_factor) + " 倍と " +
                                       std::to_string(thresholds.editor_many_slow_ms) +
                                       " ミリ秒の両方を超えたら。時間で決まる判定）");
    if (worst > thresholds.editor_response_warn_ms * 1000)
        findings.add("unresponsive", std::to_string(worst_index) + " 個開いたとき、メインスレッドの応答に " +
                                         microseconds_text(worst) + " かかった（目安 " +
                                         std::to_string(thresholds.editor_response_warn_ms) +
                                         " ミリ秒以内。時間で決まる判定）。DAW の画面が固まって見える");
    if (!findings.texts.empty()) {
        std::string text = summary;
        for (const auto& f : findings.texts) text += "。" + f;
        return make_judgement(Verdict::warn, findings.code, text + notes);
    }
    return make_judgement(Verdict::pass, "ok", summary + "。落ちず、固まらず、極端に重くならなかった" + notes);
}
const JudgeRegistration judge_ui_many_editors{test_id::kUiManyEditors,
    [](const JudgeInput& in) { return ui_many_editors_judged(in.m, in.th, in.checkpoints); },
    {.stop_phrase = many_editors_stop_phrase, .guard_stop_limit = many_editors_limit_phrase}};

static TestJudgement ui_open_while_processing_judged(const Json& m, const AudioRecord& audio,
                                                     const Thresholds& thresholds) {
    FieldReader reader;
    const Json& baseline = member_or_empty(m, "baseline");
    const Json& during = member_or_empty(m, "during");
    std::uint64_t non_finite = 0, planned = 0, done = 0, block_us = 0, concurrent = 0;
    std::uint64_t base_calls = 0, base_p99 = 0, base_max = 0, calls = 0, max_us = 0, max_gap = 0;
    std::string max_phase;
    if (!read_uint_field(reader, m, "non_finite_samples", kCountBound, non_finite) ||
        !read_uint_field(reader, m, "cycles_planned", kLoadMaxCount, planned) ||
        !read_uint_field(reader, m, "cycles_done", kLoadMaxCount, done) ||
        !read_uint_field(reader, m, "block_us", kMaxMicros, block_us) ||
        !read_uint_field(reader, m, "concurrent_non_finite", kCountBound, concurrent) ||
        !read_uint_field(reader, baseline, "calls", kCountBound, base_calls) ||
        !read_uint_field(reader, baseline, "p99_us", kMaxMicros, base_p99) ||
        !read_uint_field(reader, baseline, "max_us", kMaxMicros, base_max) ||
        !read_uint_field(reader, during, "calls", kCountBound, calls) ||
        !read_uint_field(reader, during, "max_us", kMaxMicros, max_us) ||
        !read_uint_field(reader, during, "max_gap_us", kMaxMicros, max_gap) ||
        !read_string_field(reader, during, "max_phase", max_phase) || !read_array_field(reader, during, "long_calls", 4096))
        return make_runner_error_judgement(reader.problem);
    // The percentile is a 10-microsecond bucket's upper edge, the longest
    // call exact: the percentile never stands above it.
    base_p99 = std::min(base_p99, base_max);
    if (concurrent > 0)
        return make_judgement(Verdict::fail, "non_finite",
                              "エディターを開閉しながら処理すると、出力に NaN・inf が出た（" + std::to_string(concurrent) +
                                  " サンプル）");
    if (const Json* f = field_value(m, "open_failure"); f != nullptr && f->is_object()) {
        std::uint64_t cycle = 0;
        std::string step;
        std::int64_t result = 0;
        if (!read_uint_field(reader, *f, "cycle", kLoadMaxCount, cycle) || !read_string_field(reader, *f, "step", step) ||
            !read_int_field(reader, *f, "result", result))
            return make_runner_error_judgement(reader.problem);
        if (is_frame_step(step)) {
            const Json* why = field_value(*f, "message");
            std::string text = cycle > 1 ? "音声処理の最中の " + std::to_string(cycle) + " 回めの開閉で" : std::string();
            if (why != nullptr && why->is_string() && !why->get_ref<const std::string&>().empty())
                text += (text.empty() ? "" : "。") + clip_for_message(why->get_ref<const std::string&>(), 256);
            return frame_window_judgement(class_label(m), text, field_value(*f, "frame"));
        }
        return make_judgement(Verdict::fail, "editor_open_failed",
                              "音声処理の最中に、" + std::to_string(cycle) + " 回めにエディターを開けなかった（" + step +
                                  "。戻り値 " + load_hex(result) + "）");
    }
    if (calls == 0 || base_calls == 0) return make_runner_error_judgement("process を呼んだ回数が 0");
    const std::string summary = "音声処理の最中に、エディターを " + std::to_string(done) + " 回開いて閉じた。process は " +
                                std::to_string(calls) + " 回で、最長 " + microseconds_text(max_us) +
                                "（エディターなしの基準: 99 パーセンタイル " + microseconds_text(base_p99) + "・最長 " +
                                microseconds_text(base_max) + "）";
    if (const Json* cycles = field_value(m, "cycles"); cycles != nullptr && cycles->is_array())
        return judge_interleaved(reader, m, thresholds, {summary, max_us, max_phase, block_us, base_p99, planned, done});
    std::string rt, df, dw;
    // Deadlines missed with no editor open: the machine itself was busy.
    bool busy_without_editor = false;
    if (const Json* realtime = field_value(m, "realtime"); realtime != nullptr && realtime->is_object()) {
        bool pro_audio = false;
        std::uint64_t base_misses = 0, misses = 0, late = 0, rt_done = 0;
        std::string worst_phase;
        const Json& rb = member_or_empty(*realtime, "baseline");
        const Json& rd = member_or_empty(*realtime, "during");
        if (!read_bool_field(reader, *realtime, "pro_audio", pro_audio) ||
            !read_uint_field(reader, rb, "misses", kCountBound, base_misses) ||
            !read_uint_field(reader, rd, "misses", kCountBound, misses) ||
            !read_uint_field(reader, rd, "max_late_us", kMaxMicros, late) ||
            !read_uint_field(reader, rd, "cycles_done", kLoadMaxCount, rt_done) ||
            !read_string_field(reader, rd, "worst_phase", worst_phase))
            return make_runner_error_judgement(reader.problem);
        rt = std::string("。実時間ペース（") + (pro_audio ? "MMCSS の Pro Audio" : "MMCSS に入れなかった") +
             "）では、締め切りに間に合わなかったのが、エディターなしの 2 秒で " + std::to_string(base_misses) + " 回、" +
             std::to_string(rt_done) + " 回の開閉のあいだで " + std::to_string(misses) + " 回";
        busy_without_editor = base_misses > 0;
        if (base_misses == 0) {
            if (misses >= thresholds.editor_deadline_fail_misses)
                df = "。エディターの操作のときだけ、締め切りに間に合わない（いちばん遅れたのは " + microseconds_text(late) +
                     "、そのときメインスレッドは「" + worst_phase + "」をしていた）。DAW では、エディターを開閉すると音が途切れる";
            else if (misses > 0)
                dw = "エディターの操作のときに、締め切りに " + std::to_string(misses) + " 回間に合わなかった（目安 " +
                     std::to_string(thresholds.editor_deadline_fail_misses) + " 回で不合格。いちばん遅れたときは「" +
                     worst_phase + "」）";
        }
    }
    const Json& long_calls = *field_value(during, "long_calls");
    // The calls of at least `from` microseconds, by their bands; an empty
    // text, or the fault in the list's shape.
    const auto calls_from = [&long_calls](std::uint64_t from, std::uint64_t& count) -> std::string {
        count = 0;
        for (std::size_t i = 0; i < long_calls.size(); ++i) {
            const Json& e = array_element(long_calls, i);
            if (!e.is_array() || e.size() != 2 || !is_json_int64(e[0]) || !is_json_int64(e[1]))
                return "「long_calls」の形が違う";
            const std::int64_t band = e[0].get<std::int64_t>(), n = e[1].get<std::int64_t>();
            if (band < 0 || n < 0) return "「long_calls」が負の数";
            if (static_cast<std::uint64_t>(band) * 100 >= from) count += static_cast<std::uint64_t>(n);
        }
        return {};
    };
    if (max_us > thresholds.audio_block_fail_ms * 1000) {
        const std::string blocked = summary + "。1 回の process が " + microseconds_text(max_us) + " かかった（目安 " +
                                    std::to_string(thresholds.audio_block_fail_ms) +
                                    " ミリ秒以内）。そのとき、メインスレッドは「" + max_phase + "」をしていた";
        // A plug-in that holds up its audio thread while its editor opens or
        // closes does so in cycle after cycle. One long call alone, on a
        // machine that missed deadlines before any editor was open, is what
        // the machine's own load gives as well: not proof of the editor.
        if (busy_without_editor) {
            std::uint64_t over = 0;
            if (std::string fault = calls_from(thresholds.audio_block_fail_ms * 1000, over); !fault.empty())
                return make_runner_error_judgement(fault);
            if (over <= 1)
                return make_judgement(Verdict::warn, "audio_slowed",
                                      blocked + "。目安を超えたのはこの 1 回だけで、エディターなしでも締め切りに間に合わないことがあった（PC の負荷）ので、エディターが音声処理を止めたとは言えない" +
                                          rt + "（時間で決まる判定）");
        }
        return make_judgement(Verdict::fail, "audio_blocked",
                              blocked + "。エディターの操作が、音声処理を止めている（DAW では音が途切れる）" + rt +
                                  "（時間で決まる判定）");
    }
    if (!df.empty())
        return make_judgement(Verdict::fail, "deadline_missed_by_editor", summary + rt + df + "（時間で決まる判定）");
    const std::uint64_t limit = std::max(block_us, base_p99 * thresholds.audio_slow_factor);
    std::uint64_t slow = 0;
    if (std::string fault = calls_from(limit, slow); !fault.empty()) return make_runner_error_judgement(fault);
    if (slow == 0 && dw.empty())
        return make_judgement(Verdict::pass, "ok",
                              summary + rt + "。エディターの操作で、音声処理は止められなかった（時間で決まる判定）");
    std::string text = summary + rt;
    if (slow > 0)
        text += "。" + microseconds_text(limit) + "（ブロックの長さ " + microseconds_text(block_us) +
                " と、基準の 99 パーセンタイルの " + std::to_string(thresholds.audio_slow_factor) +
                " 倍の、大きいほう）を超えた process が " + std::to_string(slow) + " 回あった。いちばん長いときは「" +
                max_phase + "」をしていた";
    if (!dw.empty()) text += "。" + dw;
    return make_judgement(Verdict::warn, slow > 0 ? "audio_slowed" : "deadline_missed_by_editor",
                          text + "（時間で決まる判定）");
}
const JudgeRegistration judge_ui_open_while_processing{test_id::kUiOpenWhileProcessing,
    [](const JudgeInput& in) { return ui_open_while_processing_judged(in.m, in.audio, in.th); },
    {.audio = AudioOpening::run}};

}  // namespace quarnel::core
