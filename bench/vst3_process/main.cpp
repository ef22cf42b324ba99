// Per-call cost of the adapter's process call (label, observer, guard,
// change lists, context, output copy-back) beside the plug-in's own process
// call made directly with the same ProcessData on the same buffers.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/vst3/instance.h"

using namespace quarnel::adapters::vst3;

namespace {

double ns_per(std::chrono::steady_clock::time_point t, std::size_t n) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count() /
           static_cast<double>(n);
}

}  // namespace

int main() {
    const std::string dll = std::string(QUARNEL_TEST_PLUGIN_DIR) +
                            "\\QuarnelGain.vst3\\Contents\\x86_64-win\\QuarnelGain.vst3";
    PluginModule module(quiet_observer());
    FactoryInfo info;
    std::vector<ScanClass> classes;
    StepFailure f = module.load(dll);
    if (!f.ok || !module.read_factory(info, classes).ok) {
        std::printf("cannot load %s: %s\n", dll.c_str(), f.message.c_str());
        return 1;
    }
    PluginInstance instance = module.create_instance(0, f);
    if (!instance) return 1;
    std::printf("block  adapter_ns  plugin_ns  adapter_own_ns\n");
    for (int block : {32, 64, 512}) {
        ProcessingSetup setup;
        setup.max_block = 512;
        instance.setup_processing(setup);
        instance.set_active(true);
        instance.set_processing(true);
        std::vector<float> in_l(512, 0.25f), in_r = in_l, out_l(512), out_r(512);
        float* ins[2] = {in_l.data(), in_r.data()};
        float* outs[2] = {out_l.data(), out_r.data()};
        BusChannels in_bus{2, ins, nullptr, 0}, out_bus{2, outs, nullptr, 0};
        BlockRequest r;
        r.sample_count = block;
        r.input_buses = &in_bus;
        r.input_bus_count = 1;
        r.output_buses = &out_bus;
        r.output_bus_count = 1;
        const std::size_t calls = 200000;
        for (int i = 0; i < 1000; ++i) instance.process(quiet_observer(), r);
        auto t = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < calls; ++i) instance.process(quiet_observer(), r);
        const double adapter = ns_per(t, calls);

        // The same call without the adapter: a ProcessData of our own.
        quarnel::core::vst3::AudioBusBuffers a_in{}, a_out{};
        a_in.numChannels = a_out.numChannels = 2;
        a_in.channelBuffers32 = ins;
        a_out.channelBuffers32 = outs;
        quarnel::core::vst3::ProcessData d{};
        d.numSamples = block;
        d.numInputs = d.numOutputs = 1;
        d.inputs = &a_in;
        d.outputs = &a_out;
        auto* p = instance.audio_processor();
        for (int i = 0; i < 1000; ++i) p->process(d);
        t = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < calls; ++i) p->process(d);
        const double plugin = ns_per(t, calls);
        std::printf("%5d  %10.1f  %9.1f  %14.1f\n", block, adapter, plugin, adapter - plugin);
        instance.set_processing(false);
        instance.set_active(false);
    }
    instance.destroy();
    module.unload();
    return 0;
}
