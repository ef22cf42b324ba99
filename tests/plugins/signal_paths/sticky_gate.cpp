// A gate keyed by its side-chain through a peak follower: it opens while
// the key is above -6 dBFS, so a -12 dBFS sine leaves it shut and its output
// silent. An infinite key value makes the follower infinite for good, and
// infinity never decays: the gate stays open until it is set up again. Its
// output stays finite (the main input passes), only no longer what a fresh
// instance gives.
#include <algorithm>
#include <cmath>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

class StickyGate : public SingleComponentBase {
public:
    StickyGate() {
        buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Sidechain", 2, BusTypes::kAux, 0, false,
                         SpeakerArr::kStereo});
    }
    tresult setupProcessing(ProcessSetup& s) override {
        follower_ = 0.0;
        return SingleComponentBase::setupProcessing(s);
    }
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        const double release = std::exp(-1.0 / (0.05 * rate));
        const double key = std::pow(10.0, -6.0 / 20.0);
        auto inputs = buses_of(MediaTypes::kAudio, BusDirections::kInput);
        const bool keyed = data.numInputs >= 2 && inputs.size() >= 2 && inputs[1]->active;
        AudioBusBuffers& out = data.outputs[0];
        for (int32 s = 0; s < data.numSamples; ++s) {
            double side = 0.0;
            if (keyed)
                for (int32 c = 0; c < data.inputs[1].numChannels; ++c)
                    side = std::max(side, std::fabs(bus_sample(data, data.inputs[1], c, s)));
            follower_ = std::max(side, follower_ * release);
            const bool open = follower_ > key;
            for (int32 c = 0; c < out.numChannels; ++c) {
                const double x = data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0;
                set_bus_sample(data, out, c, s, open && std::isfinite(x) ? x : 0.0);
            }
        }
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    double follower_ = 0.0;
};

Registrar gate(effect_entry(41030, "StickyGate", [] { return make_object<StickyGate>(); }));

}  // namespace
