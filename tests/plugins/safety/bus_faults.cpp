// Faults around buses and preparation: dividing by the level of a silent
// sidechain, refusing rates above 96 kHz, failing a process call of no
// samples, and applying a gain change a block late.
#include <algorithm>
#include <cmath>

#include "tests/plugins/safety/safety_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::safety;

namespace {

// Main stereo in and out and a stereo sidechain; the output is the main
// input divided by the sidechain's peak (plus an offset).
template <int OffsetMillionths>
class DividesBySidechain : public StereoEffect {
public:
    DividesBySidechain() {
        buses.insert(buses.begin() + 1, Bus{MediaTypes::kAudio, BusDirections::kInput, "Sidechain", 2, BusTypes::kAux,
                                            0, false, SpeakerArr::kStereo});
    }
    tresult process(ProcessData& data) override {
        double level = 0.0;
        if (data.numInputs >= 2) {
            const AudioBusBuffers& side = data.inputs[1];
            const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
            for (int32 c = 0; c < side.numChannels; ++c) {
                // An inactive bus has its array, of null channel pointers.
                if (is64 ? side.channelBuffers64 == nullptr || side.channelBuffers64[c] == nullptr
                         : side.channelBuffers32 == nullptr || side.channelBuffers32[c] == nullptr)
                    break;
                for (int32 s = 0; s < data.numSamples; ++s)
                    level = std::max(level, std::fabs(is64 ? side.channelBuffers64[c][s] : side.channelBuffers32[c][s]));
            }
        }
        const double divisor = level + OffsetMillionths / 1e6;
        map_main_bus(data, [&](int32, int32, double x) { return x / divisor; });
        return kResultOk;
    }
};

class RefusesAbove96k : public StereoEffect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        if (s.sampleRate > 96000.0) return kResultFalse;
        return StereoEffect::setupProcessing(s);
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};

class FailsEmptyBlock : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        if (data.numSamples == 0) return kResultFalse;
        copy_through(data);
        return kResultOk;
    }
};

// A gain whose new value takes effect one block after it arrives.
class GainBlockLate : public SingleComponentBase {
public:
    GainBlockLate() {
        params.clear();
        params.push_back(make_parameter(1, "Gain", 1.0));
    }
    tresult process(ProcessData& data) override {
        const double gain = gain_;
        map_main_bus(data, [&](int32, int32, double x) { return x * gain; });
        gain_ = last_point(data, 1, gain_);
        return kResultOk;
    }

private:
    double gain_ = 1.0;
};

Registrar side_nan(effect_entry(710, "DividesBySidechain", [] { return make_object<DividesBySidechain<0>>(); }));
Registrar side_loud(effect_entry(711, "DividesBySidechainPlusOffset",
                                 [] { return make_object<DividesBySidechain<1000>>(); }));
Registrar refuses(effect_entry(714, "RefusesAbove96k", [] { return make_object<RefusesAbove96k>(); }));
Registrar empty_block(effect_entry(715, "FailsEmptyBlock", [] { return make_object<FailsEmptyBlock>(); }));
Registrar late(effect_entry(716, "GainBlockLate", [] { return make_object<GainBlockLate>(); }));

}  // namespace
