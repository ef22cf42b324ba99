// Timing fidelity of perf.block-timing: the class Spins2msPerBlock of
// PerfFaults spins 2000 us in every process call. The test times its calls on
// the runner's own audio thread; the reference is the same 2 ms spin timed
// bare on the steady clock in this program, in the same run.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/vst3/module.h"
#include "core/json/json.h"
#include "runner/audio_thread.h"
#include "runner/call_record.h"
#include "suite/runner_test_table.h"

using namespace quarnel;

namespace {

std::uint64_t now_us() {
    LARGE_INTEGER f, n;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&n);
    return static_cast<std::uint64_t>(n.QuadPart / f.QuadPart * 1000000 + n.QuadPart % f.QuadPart * 1000000 / f.QuadPart);
}

struct BareSpin {
    double mean_us = 0;
    double p99_us = 0;
};

// The same 2 ms spin timed bare, calls times: the mean and the 99th
// percentile (nearest rank), so the test's two figures each have a reference
// taken on this machine at this moment.
BareSpin bare_spin(int calls) {
    std::vector<double> us;
    for (int i = 0; i < calls; ++i) {
        const auto t = std::chrono::steady_clock::now();
        const std::uint64_t end = now_us() + 2000;
        while (now_us() < end) YieldProcessor();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
    }
    BareSpin b;
    for (double v : us) b.mean_us += v / calls;
    std::sort(us.begin(), us.end());
    b.p99_us = us[static_cast<std::size_t>(std::ceil(calls * 0.99)) - 1];
    return b;
}

double deviation_pct(double value) { return (value - 2000.0) / 2000.0 * 100.0; }

}  // namespace

int main() {
    const std::string name = "PerfFaults";
    const std::string path =
        std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3\\Contents\\x86_64-win\\" + name + ".vst3";
    adapters::vst3::PluginModule module(adapters::vst3::quiet_observer());
    if (!module.load(path).ok) {
        std::printf("cannot load %s\n", path.c_str());
        return 1;
    }
    adapters::vst3::FactoryInfo info;
    std::vector<adapters::vst3::ScanClass> classes;
    module.read_factory(info, classes);
    runner::CallRecord main_record, audio_record;
    runner::AudioThread audio(main_record, audio_record);
    suite::TestContext context;
    context.module = &module;
    context.classes = &classes;
    context.plugin_path = path;
    context.executor = &audio;
    context.audio_observer = &audio.observer();
    for (const auto& c : classes)
        if (c.name == "Spins2msPerBlock") context.class_id = c.cid;
    context.counts.perf_offline_ms = 2000;  // 187 calls
    context.counts.perf_realtime_ms = 2000;
    const BareSpin reference = bare_spin(187);
    const suite::TestOutput out = suite::run_perf_block_timing(context);
    const auto t = json::parse(out.timings);
    if (!t) {
        std::printf("no timings\n");
        return 1;
    }
    bool ok = true;
    for (const char* run : {"offline", "realtime"}) {
        const auto& s = (*t)[run];
        const double mean = s["mean_us"].get<double>(), p99 = s["p99_us"].get<double>();
        const bool within = std::fabs(deviation_pct(mean)) <= 2.0 && std::fabs(deviation_pct(p99)) <= 2.0;
        ok = ok && within;
        std::printf("%-8s calls %4llu  mean_us %6.0f (%+.2f %%)  p99_us %6.0f (%+.2f %%)  %s\n", run,
                    static_cast<unsigned long long>(s["calls"].get<std::uint64_t>()), mean, deviation_pct(mean), p99,
                    deviation_pct(p99), within ? "within 2 %" : "OUTSIDE 2 %");
    }
    std::printf("reference: the same 2 ms spin timed bare here: mean_us %.0f (%+.2f %%)  p99_us %.0f (%+.2f %%)\n",
                reference.mean_us, deviation_pct(reference.mean_us), reference.p99_us, deviation_pct(reference.p99_us));
    module.unload();
    return ok ? 0 : 2;
}
