// Faults of the state round trips: values saved rounded, a parameter left
// out of the state, a sound value outside the state, noise that differs per
// instance, and states of 9 and 17 MiB.
#include <atomic>
#include <cmath>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

// Saves every value rounded to a hundredth.
class RoundedState : public StateEffect {
public:
    bool stored_value(const Parameter& p, double& value) override {
        value = std::round(p.value * 100.0) / 100.0;
        return true;
    }
};

// "Mix" is never written, so a loaded instance keeps its default.
class ParameterLeftOut : public StateEffect {
public:
    bool stored_value(const Parameter& p, double& value) override {
        value = p.value;
        return p.info.id != kMixId;
    }
};

// Halves its output once it has received any parameter point, and keeps that
// out of the state: the sound after a load differs while the values match.
class HiddenSoundValue : public StateEffect {
public:
    void shape(ProcessData& data) override {
        StateEffect::shape(data);
        if (!touched || data.numOutputs < 1) return;
        AudioBusBuffers& out = data.outputs[0];
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) {
                if (is64)
                    out.channelBuffers64[c][s] *= 0.5;
                else
                    out.channelBuffers32[c][s] *= 0.5f;
            }
    }
};

std::atomic<uint64> instances{0};

// Adds noise at about -60 dBFS from a generator seeded per instance.
class NoisePerInstance : public StateEffect {
public:
    NoisePerInstance() : state_(0x9E3779B97F4A7C15ull * (++instances)) {}
    void shape(ProcessData& data) override {
        StateEffect::shape(data);
        if (data.numOutputs < 1) return;
        AudioBusBuffers& out = data.outputs[0];
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) {
                state_ ^= state_ << 13;
                state_ ^= state_ >> 7;
                state_ ^= state_ << 17;
                const double noise = (static_cast<double>(state_ >> 11) * 0x1.0p-53 * 2.0 - 1.0) * 0.001;
                if (is64)
                    out.channelBuffers64[c][s] += noise;
                else
                    out.channelBuffers32[c][s] += static_cast<float>(noise);
            }
        out.silenceFlags = 0;
    }

private:
    uint64 state_;
};

class LargeState : public StateEffect {
public:
    explicit LargeState(std::size_t bytes) { padding = bytes; }
};

Registrar rounded(state_entry(700, "RoundedState", [] { return make_object<RoundedState>(); }));
Registrar left_out(state_entry(701, "ParameterLeftOut", [] { return make_object<ParameterLeftOut>(); }));
Registrar hidden(state_entry(703, "HiddenSoundValue", [] { return make_object<HiddenSoundValue>(); }));
Registrar noise(state_entry(704, "NoisePerInstance", [] { return make_object<NoisePerInstance>(); }));
Registrar large9(state_entry(705, "State9MiB", []() -> FUnknown* { return static_cast<IComponent*>(new LargeState(9u << 20)); }));
Registrar large17(state_entry(706, "State17MiB", []() -> FUnknown* { return static_cast<IComponent*>(new LargeState(17u << 20)); }));

}  // namespace
