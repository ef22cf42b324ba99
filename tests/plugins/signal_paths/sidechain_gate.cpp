// Effects keyed by their side-chain: the main input passes while the
// side-chain input is above the key level (held for 50 ms after it falls
// below), and the output is exactly 0 otherwise. One opens at -60 dBFS;
// the other only at +6 dBFS, which no test signal reaches, so its output
// stays silent whatever the host feeds.
#include <algorithm>
#include <cmath>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

template <int KeyDb>
class SidechainGate : public SingleComponentBase {
public:
    SidechainGate() {
        // Side-chains are off until the host routes something to them.
        buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Sidechain", 2, BusTypes::kAux, 0, false,
                         SpeakerArr::kStereo});
    }
    tresult setActive(TBool state) override {
        hold_ = 0;
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        const double key = std::pow(10.0, KeyDb / 20.0);
        const auto holds = static_cast<int32>((setup.sampleRate > 0 ? setup.sampleRate : 48000.0) * 0.05);
        auto inputs = buses_of(MediaTypes::kAudio, BusDirections::kInput);
        const bool keyed = data.numInputs >= 2 && inputs.size() >= 2 && inputs[1]->active;
        AudioBusBuffers& out = data.outputs[0];
        for (int32 s = 0; s < data.numSamples; ++s) {
            double side = 0.0;
            if (keyed)
                for (int32 c = 0; c < data.inputs[1].numChannels; ++c)
                    side = std::max(side, std::fabs(bus_sample(data, data.inputs[1], c, s)));
            if (side > key) hold_ = holds;
            const bool open = hold_ > 0;
            if (hold_ > 0) --hold_;
            for (int32 c = 0; c < out.numChannels; ++c) {
                const double x = data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0;
                set_bus_sample(data, out, c, s, open ? x : 0.0);
            }
        }
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    int32 hold_ = 0;
};

Registrar gate(effect_entry(kSidechainGate, "SidechainGate", [] { return make_object<SidechainGate<-60>>(); }));
Registrar closed(effect_entry(kSidechainGateNeverOpens, "SidechainGateNeverOpens",
                              [] { return make_object<SidechainGate<6>>(); }));

}  // namespace
