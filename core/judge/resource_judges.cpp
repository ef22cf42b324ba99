// The judges of what instances cost and keep: the CPU and memory of one
// instance, growth over the long run, and the threads per instance, each
// registered under its test id.
#include <algorithm>

#include "core/attribution/attribution.h"
#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/judge/performance_judges.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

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

}  // namespace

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
        // Our pacing spins only the last half millisecond before each
        // deadline (under 5 % of one core); one audio thread uses one core
        // at most. What the runner used beyond both ran on threads the
        // plug-in started: its own, never the PC's.
        constexpr std::uint64_t kPacingTenths = 50;
        const std::uint64_t rate = cpu / elapsed;
        std::string beyond;
        if (rate > 1000 + kPacingTenths)
            beyond = plugins_other_threads_text(rate - 1000 - kPacingTenths);
        parts.push_back("実行役の CPU 約 " + tenths_text(rate) + "%（1 コアに対して。実時間ペースで " +
                        std::to_string(elapsed) + " ミリ秒処理した間。Quarnel が締め切りの直前に待つ分（1 コアの 5% ほどまで）も入る）" +
                        beyond);
    }
    std::string joined;
    for (const std::string& p : parts) joined += (joined.empty() ? "" : "、") + p;
    return make_judgement(Verdict::reference, "measured",
                          "1 インスタンスあたり（48 kHz・512 サンプル）: " + joined + missed_text(missed) +
                              "（公表するための数。良し悪しは決めない）");
}
const JudgeRegistration judge_perf_instance_cost{test_id::kPerfInstanceCost,
    [](const JudgeInput& in) { return perf_instance_cost_judged(in.m, in.t, in.checkpoints); },
    {.audio = AudioOpening::run_finite}};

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
const JudgeRegistration judge_perf_long_run{test_id::kPerfLongRun,
    [](const JudgeInput& in) { return perf_long_run_judged(in.m, in.audio, in.th, in.checkpoints); },
    {.audio = AudioOpening::run_finite}};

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
const JudgeRegistration judge_sys_threads_per_instance{test_id::kSysThreadsPerInstance,
    [](const JudgeInput& in) { return sys_threads_per_instance_judged(in.m, in.th, in.checkpoints); },
    {.audio = AudioOpening::run_finite}};

}  // namespace quarnel::core
