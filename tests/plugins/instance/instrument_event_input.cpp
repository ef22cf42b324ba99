// An instrument: one event input, a stereo output and no audio input; it
// writes silence and says so.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class Instrument : public StereoEffect {
public:
    Instrument() {
        buses.clear();
        buses.push_back({MediaTypes::kEvent, BusDirections::kInput, "MIDI In", 16, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, 0});
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    }
    tresult process(ProcessData& data) override {
        if (data.inputEvents != nullptr) {
            Event e{};
            for (int32 i = 0; i < data.inputEvents->getEventCount(); ++i) data.inputEvents->getEvent(i, e);
        }
        for (int32 b = 0; b < data.numOutputs; ++b) {
            AudioBusBuffers& out = data.outputs[b];
            for (int32 c = 0; c < out.numChannels; ++c)
                for (int32 s = 0; s < data.numSamples; ++s) {
                    if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64) out.channelBuffers64[c][s] = 0;
                    else out.channelBuffers32[c][s] = 0;
                }
            out.silenceFlags = out.numChannels >= 64 ? ~0ull : (1ull << out.numChannels) - 1;
        }
        return kResultOk;
    }
};
Registrar entry([] {
    ClassEntry e = effect_entry(111, "QuarnelSynth", [] { return make_object<Instrument>(); });
    e.sub_categories = "Instrument|Synth";
    return e;
}());
}  // namespace
