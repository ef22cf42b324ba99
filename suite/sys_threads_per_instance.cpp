// sys.threads-per-instance: more and more live, processing-ready instances
// in one runner process, with a checkpoint after each step; the supervisor
// counts the plug-in's threads at every checkpoint.
#include <memory>
#include <string>

#include "suite/perf_timing_tests.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {

// The powers of two below n, then n itself.
std::vector<std::uint64_t> instance_steps(std::uint64_t n) {
    std::vector<std::uint64_t> steps;
    if (n >= 2) {
        for (std::uint64_t g = 1; g < n; g *= 2) steps.push_back(g);
    }
    steps.push_back(n);
    return steps;
}

TestOutput run_sys_threads_per_instance(TestContext& context) {
    TestReport report(context, test_id::kSysThreadsPerInstance);
    const std::vector<std::uint64_t> steps = instance_steps(context.counts.perf_instances_max);
    std::uint64_t missed = 0;
    if (!request_checkpoint(context, "instances-0")) ++missed;
    const Signal warmup = pink_noise_signal(12000, -18.0, context.seed);
    std::vector<std::unique_ptr<rig::Rig>> live;
    bool stopped = false;
    for (const std::uint64_t g : steps) {
        while (live.size() < g) {
            const std::uint64_t n = live.size() + 1;
            context.progress(n, steps.back(), "instance-" + std::to_string(n));
            auto rig = std::make_unique<rig::Rig>(context, report);
            RenderSetup setup;
            setup.max_block = 512;
            if (!rig->open() || !rig->start(setup)) {
                stopped = true;
                break;
            }
            Renderer& renderer = *rig->renderer();
            renderer.render(main_bus_signal(renderer.input_buses(), warmup), std::vector<std::int32_t>(8, 512), {});
            live.push_back(std::move(rig));
        }
        if (stopped) break;
        wait_on_main_thread(context, 300);
        if (!request_checkpoint(context, "instances-" + std::to_string(g))) ++missed;
    }
    const std::uint64_t created = live.size();
    while (!live.empty()) live.pop_back();

    json::Json list = json::Json::array();
    for (const std::uint64_t g : steps) list.push_back(json_count(g));
    report.measurements["steps"] = std::move(list);
    report.measurements["created"] = json_count(created);
    report.measurements["checkpoints_missed"] = json_count(missed);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_sys_threads_per_instance{test_id::kSysThreadsPerInstance, &run_sys_threads_per_instance};

}  // namespace quarnel::suite
