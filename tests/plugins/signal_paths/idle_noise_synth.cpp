// A synthesizer that sounds only while a note is held and otherwise puts out
// a faint noise peaking at -160 dBFS, as synthesizers do that keep their
// filters out of subnormal numbers that way: an event input, a stereo
// output, no audio input, and a cutoff and a volume that shape the note.
#include <cmath>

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
        pitch_ = -1;
        phase_ = 0.0;
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        take_parameter_changes(data);
        const int32 count = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : 0;
        int32 next = 0;
        Event e{};
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        for (int32 s = 0; s < data.numSamples; ++s) {
            while (next < count && data.inputEvents->getEvent(next, e) == kResultOk && e.sampleOffset <= s) {
                if (e.type == EventTypes::kNoteOnEvent && e.noteOn.velocity > 0)
                    pitch_ = e.noteOn.pitch;
                else if (e.type == EventTypes::kNoteOffEvent && e.noteOff.pitch == pitch_)
                    pitch_ = -1;
                ++next;
            }
            noise_ = noise_ * 1664525u + 1013904223u;
            double v = (static_cast<double>(noise_ >> 8) / 8388608.0 - 1.0) * kIdlePeak;
            if (pitch_ >= 0) {
                phase_ += kTwoPi * 440.0 * std::pow(2.0, (pitch_ - 69) / 12.0) / rate;
                v += 0.25 * params[1].value * std::sin(phase_) * (0.5 + 0.5 * params[0].value);
            }
            for (int32 b = 0; b < data.numOutputs; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c) set_bus_sample(data, data.outputs[b], c, s, v);
        }
        for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
        return kResultOk;
    }

private:
    void take_parameter_changes(ProcessData& data) {
        if (data.inputParameterChanges == nullptr) return;
        for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
            IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
            int32 offset = 0;
            double v = 0;
            if (q == nullptr || q->getPointCount() < 1 || q->getPoint(q->getPointCount() - 1, offset, v) != kResultOk ||
                !std::isfinite(v))
                continue;
            for (auto& p : params)
                if (p.info.id == q->getParameterId()) p.value = std::fmin(std::fmax(v, 0.0), 1.0);
        }
    }

    int16 pitch_ = -1;
    double phase_ = 0.0;
    uint32 noise_ = 22222u;
};

Registrar synth([] {
    ClassEntry e = effect_entry(kIdleNoiseSynth, "IdleNoiseSynth", [] { return make_object<IdleNoiseSynth>(); });
    e.sub_categories = "Instrument|Synth";
    return e;
}());

}  // namespace
