// perf.block-timing, perf.denormals and perf.idle-load: process calls of 512
// samples timed on the audio thread, offline (back to back) and paced like a
// real audio device.
#include "suite/perf_timing_tests.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

#include "core/platform/system_info.h"
#include "core/suite_driver/repeat_chance.h"
#include "suite/corr_shared.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kPinkSeed = 0x50494E4B;

// The rig of a performance test, started for 512-sample blocks; false with
// the failure in the report.
bool open_timing_rig(rig::Rig& rig) {
    RenderSetup setup;
    setup.max_block = 512;
    return rig.open() && rig.start(setup);
}

json::Json timing_object(const ProcessTiming& timing) {
    json::Json o = json::Json::object();
    call_timing_json(o, timing);
    return o;
}

// The audio thread's own CPU time so far, read on it between two renders;
// absent where the platform does not give it.
std::optional<std::uint64_t> audio_thread_cpu_us(TestContext& context) {
    if (context.executor == nullptr) return std::nullopt;
    std::optional<std::uint64_t> cpu;
    context.executor->run([&] { cpu = context.executor->thread_cpu_us(); });
    return cpu;
}

// The machine's load over the paced runs (`system_load_between`), with the
// audio thread's own share of the same processors' time ("audio_tenths")
// where both were read: what the runner used beyond it ran on the plug-in's
// other threads (and on the runner's own few, which hardly run meanwhile).
json::Json paced_load_json(const std::optional<platform::SystemCpuTimes>& start,
                           const std::optional<platform::SystemCpuTimes>& end, std::optional<std::uint64_t> audio_start,
                           std::optional<std::uint64_t> audio_end) {
    json::Json load = system_load_between(start, end);
    if (load.is_null() || !audio_start || !audio_end || *audio_end < *audio_start) return load;
    const std::uint64_t total = (end->kernel - start->kernel) + (end->user - start->user);
    // Microseconds of the thread against 100-nanosecond units of the processors.
    if (total > 0) load["audio_tenths"] = json_count(std::min<std::uint64_t>(1000, (*audio_end - *audio_start) * 10000 / total));
    return load;
}

}  // namespace

// The late blocks whose own call reached `line_pct` of the period, among
// the calls of a paced run.
std::uint64_t late_from_line(const ConcurrentResult& r, std::uint64_t line_pct) {
    const std::uint64_t line_us = r.period_us * line_pct / 100;
    std::uint64_t n = 0;
    for (std::size_t band = 0; band < r.late_call_bands.size(); ++band)
        if (band * 100 >= line_us) n += r.late_call_bands[band];
    return n;
}

// Whether the plug-in's late blocks of that kind are too close to what the
// stand-in's beside them explain to be decided from one measurement.
bool late_blocks_near_line(const ProcessTiming& paced, const ConcurrentResult& result, const PacedReference& reference,
                           std::uint64_t line_pct) {
    const double chance = core::repeat_chance(late_from_line(result, line_pct), paced.count,
                                              late_from_line(reference.paced, line_pct), reference.timing.count);
    return core::read_repeat_chance(chance) == core::RepeatReading::near_line;
}

// A further paced run of the same plug-in added to the first: the members
// the real-time timing object is written from.
void add_paced_run(ConcurrentResult& into, const ConcurrentResult& more) {
    if (!more.paced) return;
    into.pro_audio = into.pro_audio && more.pro_audio;
    if (more.late_blocks > 0 && (into.late_blocks == 0 || more.max_late_us > into.max_late_us)) {
        into.max_late_us = more.max_late_us;
        into.max_late_phase = more.max_late_phase;
    }
    into.late_blocks += more.late_blocks;
    for (std::size_t band = 0; band < into.late_call_bands.size() && band < more.late_call_bands.size(); ++band) {
        into.late_call_bands[band] += more.late_call_bands[band];
        into.late_call_cpu_us[band] += more.late_call_cpu_us[band];
    }
    into.late_max_call_us = std::max(into.late_max_call_us, more.late_max_call_us);
    into.late_cpu_known = into.late_cpu_known && more.late_cpu_known;
}

void call_timing_json(json::Json& o, const ProcessTiming& t) {
    o["calls"] = json_count(t.count);
    o["mean_us"] = json_count(t.count == 0 ? 0 : t.total_us / t.count);
    o["p99_us"] = json_count(t.percentile(99.0));
    o["max_us"] = json_count(t.max_us);
    json::Json bands = json::Json::array();
    for (const ProcessTiming::Bin& bin : t.histogram_100us()) {
        json::Json pair = json::Json::array();
        pair.push_back(json_count(bin.bin));
        pair.push_back(json_count(bin.count));
        bands.push_back(std::move(pair));
    }
    o["long_calls"] = std::move(bands);
    // Beside the wall-clock figures, what only the plug-in's own doing moves:
    // the median call (one call held up by a busy machine does not shift it)
    // and the audio thread's own CPU time in each band of long calls.
    o["p50_us"] = json_count(t.percentile(50.0));
    o["cpu_known"] = t.cpu_known;
    o["cpu_step_us"] = json_count(t.cpu_step_us);
    json::Json cpu = json::Json::array();
    for (const ProcessTiming::Bin& bin : t.histogram_100us()) {
        json::Json pair = json::Json::array();
        pair.push_back(json_count(bin.bin));
        pair.push_back(json_count(t.long_cpu_us[static_cast<std::size_t>(bin.bin)]));
        cpu.push_back(std::move(pair));
    }
    o["long_calls_cpu"] = std::move(cpu);
}

void realtime_timing_json(json::Json& o, const ProcessTiming& t, const ConcurrentResult& r) {
    call_timing_json(o, t);
    o["period_us"] = json_count(r.period_us);
    o["misses"] = json_count(r.late_blocks);
    o["max_late_us"] = json_count(r.max_late_us);
    o["pro_audio"] = r.pro_audio;
    json::Json late = json::Json::array();
    for (std::size_t band = 0; band < r.late_call_bands.size(); ++band) {
        if (r.late_call_bands[band] == 0) continue;
        json::Json pair = json::Json::array();
        pair.push_back(json_count(band));
        pair.push_back(json_count(r.late_call_bands[band]));
        late.push_back(std::move(pair));
    }
    o["late_calls"] = std::move(late);
    o["late_max_call_us"] = json_count(r.late_max_call_us);
    json::Json late_cpu = json::Json::array();
    for (std::size_t band = 10; band < r.late_call_bands.size() && band < r.late_call_cpu_us.size(); ++band) {
        if (r.late_call_bands[band] == 0) continue;
        json::Json pair = json::Json::array();
        pair.push_back(json_count(band));
        pair.push_back(json_count(r.late_call_cpu_us[band]));
        late_cpu.push_back(std::move(pair));
    }
    o["late_calls_cpu"] = std::move(late_cpu);
    o["late_cpu_known"] = r.late_cpu_known;
    // One thread, one step: the late calls' figures move in the same.
    if (t.cpu_step_us == 0) o["cpu_step_us"] = json_count(r.cpu_step_us);
}

ProcessTiming time_case(rig::Rig& rig, const BusSignals& signals, std::optional<bool> flush,
                        const std::vector<ConcurrentOptions::Held>& held) {
    ProcessTiming timing;
    ConcurrentOptions options;
    options.block = 512;
    options.seed = 1;
    options.min_blocks = kBlocksPerCase;
    options.timing = &timing;
    options.change_every = 1;
    options.held = held;
    options.set_flush = flush.has_value();
    options.flush_denormals = flush.value_or(true);
    options.realtime = false;
    rig.renderer()->render_during(signals, options, [] {});
    return timing;
}

Signal tiny_signal(std::uint64_t seed) {
    Signal s = pink_noise_signal(48000, -18.0, seed ^ 0x54494E59);
    for (float& v : s) v *= 1e-38f;
    return s;
}

Signal performance_noise(std::uint64_t seed) { return pink_noise_signal(48000, -18.0, seed ^ kPinkSeed); }

void wait_on_main_thread(TestContext& context, std::uint64_t ms) {
    if (context.desk != nullptr) {
        context.desk->pump_for(static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu)));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

bool request_checkpoint(TestContext& context, std::string_view name) {
    return context.checkpoint && context.checkpoint(name);
}

TestOutput run_perf_block_timing(TestContext& context) {
    TestReport report(context, test_id::kPerfBlockTiming);
    const std::uint64_t offline_blocks = context.counts.perf_offline_ms * 48000 / 512000;
    const auto offline = std::make_unique<ProcessTiming>();
    const auto paced = std::make_unique<ProcessTiming>();
    const auto reference = std::make_unique<PacedReference>();
    ConcurrentResult paced_result;
    std::uint64_t again_ms = 0;
    json::Json load = nullptr;
    {
        rig::Rig rig(context, report);
        if (open_timing_rig(rig)) {
            Renderer& renderer = *rig.renderer();
            const BusSignals signals = main_bus_signal(renderer.input_buses(), performance_noise(context.seed));
            ConcurrentOptions options;
            options.block = 512;
            options.seed = 1;
            options.min_blocks = offline_blocks;
            options.timing = offline.get();
            // How far the test got, for a stop that comes before its end.
            context.progress(1, 2, "offline");
            renderer.render_during(signals, options, [] {});
            // Every other paced block is the stand-in's, which starts at the
            // plug-in's median offline call.
            reference->work_us = offline->percentile(50.0);
            options.min_blocks = 16;
            options.timing = paced.get();
            options.realtime = true;
            options.reference = reference.get();
            const auto audio_start = audio_thread_cpu_us(context);
            const auto load_start = platform::read_system_cpu_times();
            context.progress(2, 2, "realtime");
            paced_result = renderer.render_during(
                signals, options, [&] { wait_on_main_thread(context, context.counts.perf_realtime_ms); });
            // Near the line that tells the plug-in's late blocks from the
            // machine's, as long again before the judge decides: one run's
            // count moves across that line from one run to the next.
            if (late_blocks_near_line(*paced, paced_result, *reference, context.perf_spike_block_pct)) {
                again_ms = context.counts.perf_realtime_ms;
                context.progress(3, 3, "realtime-again");
                add_paced_run(paced_result,
                              renderer.render_during(signals, options, [&] { wait_on_main_thread(context, again_ms); }));
            }
            const auto load_end = platform::read_system_cpu_times();
            load = paced_load_json(load_start, load_end, audio_start, audio_thread_cpu_us(context));
        }
    }
    report.measurements["offline_blocks"] = json_count(offline_blocks);
    report.measurements["realtime_ms"] = json_count(context.counts.perf_realtime_ms);
    report.measurements["realtime_again_ms"] = json_count(again_ms);
    report.measurements["load"] = std::move(load);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, EvidenceCase{});
    json::Json timings = json::Json::object();
    timings["offline"] = timing_object(*offline);
    json::Json realtime = json::Json::object();
    realtime_timing_json(realtime, *paced, paced_result);
    timings["realtime"] = std::move(realtime);
    if (reference->paced.paced) {
        json::Json stand_in = json::Json::object();
        realtime_timing_json(stand_in, reference->timing, reference->paced);
        stand_in["stand_in_us"] = json_count(reference->work_us);
        timings["reference"] = std::move(stand_in);
    }
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_perf_block_timing{test_id::kPerfBlockTiming, &run_perf_block_timing};

TestOutput run_perf_denormals(TestContext& context) {
    TestReport report(context, test_id::kPerfDenormals);
    json::Json timings = json::Json::object();
    {
        rig::Rig rig(context, report);
        if (open_timing_rig(rig)) {
            Renderer& renderer = *rig.renderer();
            Signal tail = pink_noise_signal(48000, -18.0, context.seed ^ 0x5441494C);
            std::fill(tail.begin() + 12000, tail.end(), 0.0f);
            const Signal tiny = tiny_signal(context.seed);
            struct DenormalCase {
                const char* name;
                const Signal* signal;
                bool flush;
            };
            const Signal normal = performance_noise(context.seed);
            const DenormalCase cases[] = {
                {"normal", &normal, false}, {"tiny", &tiny, false}, {"tail", &tail, false}, {"tiny_ftz", &tiny, true}};
            for (std::size_t k = 0; k < std::size(cases); ++k) {
                const DenormalCase& c = cases[k];
                context.progress(k + 1, std::size(cases), k == 3 ? "tiny-ftz" : c.name);
                if (!renderer.reactivate()) break;
                const ProcessTiming t =
                    time_case(rig, main_bus_signal(renderer.input_buses(), *c.signal), c.flush, {});
                timings[c.name] = timing_object(t);
            }
        }
    }
    report.measurements["blocks_per_case"] = json_count(kBlocksPerCase);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_perf_denormals{test_id::kPerfDenormals, &run_perf_denormals};

TestOutput run_perf_idle_load(TestContext& context) {
    TestReport report(context, test_id::kPerfIdleLoad);
    json::Json timings = json::Json::object();
    bool has_bypass = false;
    {
        rig::Rig rig(context, report);
        if (open_timing_rig(rig)) {
            Renderer& renderer = *rig.renderer();
            const auto bypass = find_bypass_parameter(rig.instance()->parameters());
            has_bypass = bypass.has_value();
            const BusSignals normal = main_bus_signal(renderer.input_buses(), performance_noise(context.seed));
            const BusSignals silence = main_bus_signal(renderer.input_buses(), Signal(48000, 0.0f));
            const std::uint64_t steps = bypass ? 3 : 2;
            context.progress(1, steps, "normal");
            if (renderer.reactivate()) timings["normal"] = timing_object(time_case(rig, normal, std::nullopt, {}));
            context.progress(2, steps, "silence");
            if (renderer.reactivate()) timings["silence"] = timing_object(time_case(rig, silence, std::nullopt, {}));
            timings["bypass"] = nullptr;
            if (bypass) context.progress(3, steps, "bypass");
            if (bypass && renderer.reactivate())
                timings["bypass"] = timing_object(time_case(rig, normal, std::nullopt, {{bypass->id, 1.0}}));
        }
    }
    report.measurements["blocks_per_case"] = json_count(kBlocksPerCase);
    report.measurements["bypass"] = has_bypass;
    TestOutput out;
    report.finish(out, EvidenceCase{});
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_perf_idle_load{test_id::kPerfIdleLoad, &run_perf_idle_load};

}  // namespace quarnel::suite
