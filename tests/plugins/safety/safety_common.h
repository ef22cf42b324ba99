#pragma once
// Pieces the audio-safety fault classes share: a per-sample walk over the
// main bus in either sample size, the last value a parameter queue carries,
// and a stereo effect with one continuous parameter of its own.
#include <cmath>

#include "tests/plugins/common/registry.h"

namespace quarnel::testplugins::safety {

// out[c][s] = f(c, s, in[c][s]) over the main buses; channels without an
// input read 0.
template <class F>
void map_main_bus(ProcessData& data, F f) {
    if (data.numOutputs < 1 || data.numSamples <= 0) return;
    AudioBusBuffers& out = data.outputs[0];
    const AudioBusBuffers* in = data.numInputs >= 1 ? &data.inputs[0] : nullptr;
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < out.numChannels; ++c) {
        const bool has_in = in != nullptr && c < in->numChannels &&
                            (is64 ? in->channelBuffers64 != nullptr : in->channelBuffers32 != nullptr);
        for (int32 s = 0; s < data.numSamples; ++s) {
            const double x = !has_in ? 0.0 : is64 ? in->channelBuffers64[c][s] : in->channelBuffers32[c][s];
            const double y = f(c, s, x);
            if (is64) out.channelBuffers64[c][s] = y;
            else out.channelBuffers32[c][s] = static_cast<float>(y);
        }
    }
    out.silenceFlags = 0;
}

// The last point of the parameter's queue in this block, or `current`.
double last_point(ProcessData& data, ParamID id, double current);
// True when the block carries any parameter change.
bool has_changes(ProcessData& data);

// A stereo effect that is its own controller, with one continuous,
// automatable parameter "Drive" (id 1) at 0.5.
class DriveEffect : public SingleComponentBase {
public:
    DriveEffect();
    // The parameter's value for this block: the controller's, or the last
    // point the block carries.
    double drive(ProcessData& data);
};

}  // namespace quarnel::testplugins::safety
