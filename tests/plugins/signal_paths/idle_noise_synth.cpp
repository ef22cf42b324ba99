// A synthesizer that sounds only while a note is held and otherwise puts out
// a faint noise peaking at -160 dBFS, as synthesizers do that keep their
// filters out of subnormal numbers that way: an event input, a stereo
// output, no audio input, and a cutoff and a volume that shape the note.
#include "tests/plugins/common/synth_voice.h"
#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

constexpr double kIdlePeak = 1e-8;  // -160 dBFS

class IdleNoiseSynth : public SingleComponentBase {
public:
    IdleNoiseSynth() {
        buses.clear();
        buses.push_back({MediaTypes::kEvent, BusDirections::kInput, "MIDI In", 16, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, 0});
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
        params.clear();
        params.push_back(make_parameter(1, "Cutoff", 0.5));
        params.push_back(make_parameter(2, "Volume", 0.8));
    }
    tresult setActive(TBool state) override {
        tone_.reset();
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        for (int32 i = 0; data.inputParameterChanges != nullptr && i < data.inputParameterChanges->getParameterCount(); ++i) {
            IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
            double v = 0;
            if (!last_point(q, v)) continue;
            for (auto& p : params)
                if (p.info.id == q->getParameterId()) p.value = v;
        }
        int32 next = 0;
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        for (int32 s = 0; s < data.numSamples; ++s) {
            tone_.take_events(data.inputEvents, next, s);
            const double v = noise_.next(kIdlePeak) +
                             tone_.next_sample(rate, 0.25 * params[1].value * (0.5 + 0.5 * params[0].value));
            for (int32 b = 0; b < data.numOutputs; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c) set_bus_sample(data, data.outputs[b], c, s, v);
        }
        for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
        return kResultOk;
    }

private:
    NoteTone tone_;
    FaintNoise noise_;
};

Registrar synth([] {
    ClassEntry e = effect_entry(kIdleNoiseSynth, "IdleNoiseSynth", [] { return make_object<IdleNoiseSynth>(); });
    e.sub_categories = "Instrument|Synth";
    return e;
}());

}  // namespace
