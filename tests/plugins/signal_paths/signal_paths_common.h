#pragma once
// Pieces the signal-path plug-ins share: sample access over one bus in
// either sample size, and the class numbers of their family.
#include "tests/plugins/common/registry.h"

namespace quarnel::testplugins::signal_paths {

constexpr double kTwoPi = 6.283185307179586;

inline bool is64(const ProcessData& d) { return d.symbolicSampleSize == SymbolicSampleSizes::kSample64; }

// A channel's sample of one bus; 0 for a bus or channel without a buffer.
inline double bus_sample(const ProcessData& d, const AudioBusBuffers& bus, int32 channel, int32 s) {
    if (channel >= bus.numChannels) return 0.0;
    if (is64(d)) return bus.channelBuffers64 != nullptr && bus.channelBuffers64[channel] != nullptr ? bus.channelBuffers64[channel][s] : 0.0;
    return bus.channelBuffers32 != nullptr && bus.channelBuffers32[channel] != nullptr ? bus.channelBuffers32[channel][s] : 0.0;
}

inline void set_bus_sample(const ProcessData& d, AudioBusBuffers& bus, int32 channel, int32 s, double v) {
    if (channel >= bus.numChannels) return;
    if (is64(d)) {
        if (bus.channelBuffers64 != nullptr && bus.channelBuffers64[channel] != nullptr) bus.channelBuffers64[channel][s] = v;
    } else if (bus.channelBuffers32 != nullptr && bus.channelBuffers32[channel] != nullptr) {
        bus.channelBuffers32[channel][s] = static_cast<float>(v);
    }
}

// Zeros in every channel of every output bus, flagged silent.
inline void clear_outputs(ProcessData& d) {
    for (int32 b = 0; b < d.numOutputs; ++b) {
        AudioBusBuffers& out = d.outputs[b];
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 s = 0; s < d.numSamples; ++s) set_bus_sample(d, out, c, s, 0.0);
        out.silenceFlags = out.numChannels >= 64 ? ~0ull : (1ull << out.numChannels) - 1;
    }
}

// Class ids of the family: fault_uid(41001) and on.
constexpr uint32 kNoteSynth = 41001;
constexpr uint32 kMidiThrough = 41002;
constexpr uint32 kSidechainGate = 41003;
constexpr uint32 kSidechainGateNeverOpens = 41004;
constexpr uint32 kLongReverb = 41005;
constexpr uint32 kBeatGenerator = 41006;
constexpr uint32 kCvSampleHold = 41007;
constexpr uint32 kCvHoldTime = 41008;
constexpr uint32 kOneSecondLatency = 41009;
constexpr uint32 kRateGainStep = 41010;
constexpr uint32 kIdleNoiseSynth = 41011;
constexpr uint32 kHallReverb = 41012;

}  // namespace quarnel::testplugins::signal_paths
