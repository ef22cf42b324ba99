#include "tests/plugins/random_calls/random_call_base.h"

namespace quarnel::testplugins::random_calls {

RandomCallEffect::RandomCallEffect() {
    params.clear();
    params.push_back(make_parameter(0, "Gain", 0.5));
    params.push_back(make_parameter(1, "Drive", 0.0));
    params.push_back(make_parameter(2, "Mix", 1.0));
}

tresult RandomCallEffect::process(ProcessData& data) {
    copy_through(data);
    return kResultOk;
}

void fill_outputs(ProcessData& data, double value) {
    if (data.numOutputs < 1) return;
    AudioBusBuffers& out = data.outputs[0];
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < out.numChannels; ++c)
        for (int32 i = 0; i < data.numSamples; ++i) {
            if (is64)
                out.channelBuffers64[c][i] = value;
            else
                out.channelBuffers32[c][i] = static_cast<float>(value);
        }
    out.silenceFlags = 0;
}

ClassEntry random_call_entry(uint32 n, const char* name, std::function<FUnknown*()> create) {
    return effect_entry(900 + n, name, std::move(create));
}

void crash_here() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    __builtin_unreachable();
}

}  // namespace quarnel::testplugins::random_calls
