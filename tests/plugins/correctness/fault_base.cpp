#include "tests/plugins/correctness/fault_base.h"

#include <algorithm>

namespace quarnel::testplugins::correctness {

int32 main_channels(const ProcessData& d) {
    if (d.numInputs < 1 || d.numOutputs < 1) return 0;
    return std::min(d.inputs[0].numChannels, d.outputs[0].numChannels);
}

double in_sample(const ProcessData& d, int32 channel, int32 s) {
    return is64(d) ? d.inputs[0].channelBuffers64[channel][s] : d.inputs[0].channelBuffers32[channel][s];
}

void out_sample(ProcessData& d, int32 channel, int32 s, double v) {
    if (is64(d))
        d.outputs[0].channelBuffers64[channel][s] = v;
    else
        d.outputs[0].channelBuffers32[channel][s] = static_cast<float>(v);
}

void silence_extra_outputs(ProcessData& d) {
    if (d.numOutputs < 1) return;
    for (int32 c = main_channels(d); c < d.outputs[0].numChannels; ++c)
        for (int32 s = 0; s < d.numSamples; ++s) out_sample(d, c, s, 0.0);
    d.outputs[0].silenceFlags = 0;
}

bool last_point(const ProcessData& d, ParamID id, double& value) {
    if (d.inputParameterChanges == nullptr) return false;
    const int32 n = d.inputParameterChanges->getParameterCount();
    for (int32 i = 0; i < n; ++i) {
        IParamValueQueue* q = d.inputParameterChanges->getParameterData(i);
        if (q == nullptr || q->getParameterId() != id) continue;
        const int32 points = q->getPointCount();
        int32 offset = 0;
        if (points > 0 && q->getPoint(points - 1, offset, value) == kResultOk) return true;
    }
    return false;
}

void emit_output_parameter(ProcessData& d, ParamID id, double value) {
    if (d.outputParameterChanges == nullptr) return;
    int32 index = 0;
    IParamValueQueue* q = d.outputParameterChanges->addParameterData(id, index);
    if (q != nullptr) q->addPoint(0, value, index);
}

Parameter bypass_parameter() {
    return make_parameter(kBypassId, "Bypass", 0.0, ParameterFlags::kCanAutomate | ParameterFlags::kIsBypass, 1);
}

}  // namespace quarnel::testplugins::correctness
