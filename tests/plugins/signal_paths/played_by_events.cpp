// Classes that are played with events and never get one from the host's
// audio tests: a synthesizer that sounds only while a note is held (an
// event input, a stereo output, no audio input), and a MIDI-through tool
// that copies its input events to its output events and has no audio at all.
#include <cmath>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

class NoteSynth : public SingleComponentBase {
public:
    NoteSynth() {
        buses.clear();
        buses.push_back({MediaTypes::kEvent, BusDirections::kInput, "MIDI In", 16, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, 0});
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    }
    tresult setActive(TBool state) override {
        pitch_ = -1;
        phase_ = 0.0;
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        // Events sorted by offset, as hosts send them.
        const int32 count = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : 0;
        int32 next = 0;
        Event e{};
        bool sounded = false;
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        for (int32 s = 0; s < data.numSamples; ++s) {
            while (next < count && data.inputEvents->getEvent(next, e) == kResultOk && e.sampleOffset <= s) {
                if (e.type == EventTypes::kNoteOnEvent && e.noteOn.velocity > 0) {
                    pitch_ = e.noteOn.pitch;
                    level_ = 0.25 * e.noteOn.velocity;
                } else if (e.type == EventTypes::kNoteOffEvent || e.type == EventTypes::kNoteOnEvent) {
                    if (e.noteOff.pitch == pitch_) pitch_ = -1;
                }
                ++next;
            }
            double v = 0.0;
            if (pitch_ >= 0) {
                phase_ += kTwoPi * 440.0 * std::pow(2.0, (pitch_ - 69) / 12.0) / rate;
                v = level_ * std::sin(phase_);
                sounded = true;
            }
            for (int32 b = 0; b < data.numOutputs; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c) set_bus_sample(data, data.outputs[b], c, s, v);
        }
        for (int32 b = 0; b < data.numOutputs; ++b) {
            AudioBusBuffers& out = data.outputs[b];
            out.silenceFlags = sounded ? 0 : out.numChannels >= 64 ? ~0ull : (1ull << out.numChannels) - 1;
        }
        return kResultOk;
    }

private:
    int16 pitch_ = -1;
    double level_ = 0.0;
    double phase_ = 0.0;
};

class MidiThrough : public ComponentBase {
public:
    MidiThrough() {
        has_controller_id = false;
        buses.push_back({MediaTypes::kEvent, BusDirections::kInput, "MIDI In", 16, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, 0});
        buses.push_back({MediaTypes::kEvent, BusDirections::kOutput, "MIDI Out", 16, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, 0});
    }
    tresult process(ProcessData& data) override {
        if (data.inputEvents == nullptr) return kResultOk;
        Event e{};
        for (int32 i = 0; i < data.inputEvents->getEventCount(); ++i) {
            if (data.inputEvents->getEvent(i, e) != kResultOk) continue;
            if (data.outputEvents != nullptr) data.outputEvents->addEvent(e);
        }
        return kResultOk;
    }
};

Registrar synth([] {
    ClassEntry e = effect_entry(kNoteSynth, "NoteSynth", [] { return make_object<NoteSynth>(); });
    e.sub_categories = "Instrument|Synth";
    return e;
}());
Registrar through([] {
    ClassEntry e = effect_entry(kMidiThrough, "MidiThrough", [] { return make_object<MidiThrough>(); });
    e.sub_categories = "Fx|Tools";
    return e;
}());

}  // namespace
