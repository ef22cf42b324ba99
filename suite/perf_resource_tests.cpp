// perf.instance-cost and perf.long-run: the runner only names the moments;
// memory, threads, handles and processor time come from the supervisor's
// snapshots of the runner's Job at those checkpoints.
#include <algorithm>
#include <chrono>
#include <string>

#include "suite/audio_cases.h"
#include "suite/corr_shared.h"
#include "suite/perf_timing_tests.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kIntervals = 10;

struct CheckpointCounter {
    TestContext& context;
    std::uint64_t missed = 0;
    void operator()(std::string_view name) {
        if (!request_checkpoint(context, name)) ++missed;
    }
};

bool open_started(rig::Rig& rig) {
    RenderSetup setup;
    setup.max_block = 512;
    return rig.open() && rig.start(setup);
}

}  // namespace

TestOutput run_perf_instance_cost(TestContext& context) {
    TestReport report(context, test_id::kPerfInstanceCost);
    CheckpointCounter checkpoint{context};
    checkpoint("before-create");
    ProcessTiming timing;
    ConcurrentResult result;
    {
        rig::Rig rig(context, report);
        context.progress(1, 2, "prepare");
        if (open_started(rig)) {
            wait_on_main_thread(context, 200);
            checkpoint("prepared");
            Renderer& renderer = *rig.renderer();
            ConcurrentOptions options;
            options.block = 512;
            options.seed = 1;
            options.min_blocks = 16;
            options.timing = &timing;
            options.change_every = 1;
            options.realtime = true;
            // The runner's CPU over this run is the published figure: no
            // reads of the thread's own time add to it.
            options.thread_cpu = false;
            result = renderer.render_during(main_bus_signal(renderer.input_buses(), performance_noise(context.seed)),
                                            options, [&] {
                                                context.progress(2, 2, "cost");
                                                wait_on_main_thread(context, 300);
                                                checkpoint("cost-start");
                                                wait_on_main_thread(context, context.counts.perf_cost_ms);
                                                checkpoint("cost-end");
                                            });
        }
    }
    report.measurements["cost_ms"] = json_count(context.counts.perf_cost_ms);
    report.measurements["checkpoints_missed"] = json_count(checkpoint.missed);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    json::Json timings = json::Json::object();
    json::Json realtime = json::Json::object();
    realtime_timing_json(realtime, timing, result);
    timings["realtime"] = std::move(realtime);
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_perf_instance_cost{test_id::kPerfInstanceCost, &run_perf_instance_cost};

TestOutput run_perf_long_run(TestContext& context) {
    TestReport report(context, test_id::kPerfLongRun);
    CheckpointCounter checkpoint{context};
    const std::uint64_t interval = std::max<std::uint64_t>(context.counts.perf_long_ms / kIntervals, 100);
    std::uint64_t moved = 0, blocks = 0;
    {
        rig::Rig rig(context, report);
        if (open_started(rig)) {
            Renderer& renderer = *rig.renderer();
            ConcurrentOptions options;
            options.block = 512;
            options.seed = context.seed;
            options.min_blocks = 16;
            options.change_every = 10;
            for (const auto& p : pick_parameters(automatable_parameters(context, rig.instance()->parameters()), 16,
                                                 context.seed ^ 0x4C4F4E47)) {
                options.movable.push_back(
                    {p.id, static_cast<std::int32_t>(std::clamp<std::int64_t>(p.step_count, 0, 1048576))});
            }
            moved = options.movable.size();
            const auto result = renderer.render_during(
                main_bus_signal(renderer.input_buses(), performance_noise(context.seed)), options, [&] {
                    checkpoint("long-0");
                    const auto start = std::chrono::steady_clock::now();
                    for (std::uint64_t i = 1; i <= kIntervals; ++i) {
                        context.progress(i, kIntervals, "interval-" + std::to_string(i));
                        const auto target = start + std::chrono::milliseconds(i * interval);
                        const auto now = std::chrono::steady_clock::now();
                        if (target > now) {
                            wait_on_main_thread(
                                context, static_cast<std::uint64_t>(
                                             std::chrono::duration_cast<std::chrono::milliseconds>(target - now).count()));
                        }
                        checkpoint("long-" + std::to_string(i));
                    }
                });
            blocks = result.blocks;
        }
    }
    json::Json& m = report.measurements;
    m["duration_ms"] = json_count(context.counts.perf_long_ms);
    m["interval_ms"] = json_count(interval);
    m["intervals"] = json_count(kIntervals);
    m["moved_parameters"] = json_count(moved);
    m["checkpoints_missed"] = json_count(checkpoint.missed);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, EvidenceCase{});
    json::Json timings = json::Json::object();
    timings["blocks"] = json_count(blocks);
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_perf_long_run{test_id::kPerfLongRun, &run_perf_long_run};

}  // namespace quarnel::suite
