// The runner's own cost per audio-processing call: QuarnelGain, stereo,
// 32-bit, 48 kHz, through the adapter, once with an observer that does
// nothing (the reference: adapter and plug-in alone), then with the runner's
// audio-thread observer with the call watch disarmed and armed.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "adapters/vst3/instance.h"
#include "adapters/vst3/module.h"
#include "core/platform/text.h"
#include "runner/audio_thread.h"
#include "runner/call_hooks.h"

namespace v = quarnel::adapters::vst3;
namespace qr = quarnel::runner;

namespace {

struct Buses {
    std::vector<std::vector<std::vector<float>>> data;
    std::vector<std::vector<float*>> pointers;
    std::vector<v::BusChannels> channels;
    void make(const std::vector<v::BusInfo>& buses, int frames) {
        data.resize(buses.size());
        pointers.resize(buses.size());
        channels.resize(buses.size());
        for (std::size_t b = 0; b < buses.size(); ++b) {
            data[b].assign(buses[b].channel_count, std::vector<float>(frames, 0.25f));
            for (auto& c : data[b]) pointers[b].push_back(c.data());
            channels[b].channel_count = buses[b].channel_count;
            channels[b].channels32 = pointers[b].data();
        }
    }
};

double per_call_ns(v::PluginInstance& instance, v::CallObserver& observer, Buses& in, Buses& out, int frames,
                   int calls) {
    v::BlockRequest r;
    r.sample_count = frames;
    r.input_buses = in.channels.data();
    r.input_bus_count = static_cast<std::int32_t>(in.channels.size());
    r.output_buses = out.channels.data();
    r.output_bus_count = static_cast<std::int32_t>(out.channels.size());
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) instance.process(observer, r);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / calls);
    }
    return best;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "bench_runner <QuarnelGain.vst3 path>\n");
        return 2;
    }
    qr::install_call_hooks();
    const std::string path = quarnel::platform::to_utf8(argv[1]);
    v::PluginModule module(v::quiet_observer());
    if (!module.load(path).ok) return 1;
    v::FactoryInfo info;
    std::vector<v::ScanClass> classes;
    module.read_factory(info, classes);
    v::StepFailure failure;
    v::PluginInstance instance = module.create_instance(0, failure);
    if (!instance) return 1;
    v::ProcessingSetup setup;
    setup.sample_rate = 48000.0;
    setup.max_block = 512;
    instance.setup_processing(setup);
    instance.set_active(true);
    instance.set_processing(true);
    Buses in, out;
    in.make(instance.audio_buses(0), 512);
    out.make(instance.audio_buses(1), 512);
    qr::CallRecord main_record, audio_record;
    qr::AudioThread::Observer observer(audio_record);
    for (int frames : {32, 64, 512}) {
        const int calls = frames == 512 ? 20000 : 50000;
        const double reference = per_call_ns(instance, v::quiet_observer(), in, out, frames, calls);
        const double disarmed = per_call_ns(instance, observer, in, out, frames, calls);
        qr::arm_call_observation(path, 0);
        const double armed = per_call_ns(instance, observer, in, out, frames, calls);
        qr::collect_call_observation();
        std::printf("%3d samples: adapter+plug-in %.2f us/call; runner cost disarmed %.3f us (target < 2), armed %.3f us (target < 5)\n",
                    frames, reference / 1000.0, (disarmed - reference) / 1000.0, (armed - reference) / 1000.0);
    }
    instance.set_processing(false);
    instance.set_active(false);
    instance.destroy();
    module.unload();
    return 0;
}
