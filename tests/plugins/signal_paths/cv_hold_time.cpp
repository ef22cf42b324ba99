// A sample-and-hold whose hold time a control-voltage input sets ("Hold
// Time": 10 ms at 0, twice as long for every 0.05 of the control's size),
// reporting the 10 ms it holds at rest as its tail, with a control-voltage
// output that holds the input's peak over each hold from the last sound
// until the next. Sound on the control input stretches the holds past the
// reported tail. Its fault: setActive clears the audio hold but not the
// held control value, which comes out again after a reactivation.
#include <algorithm>
#include <cmath>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

class CvHoldTime : public SingleComponentBase {
public:
    CvHoldTime() {
        buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Hold Time", 1, BusTypes::kAux,
                         BusFlags::kDefaultActive | BusFlags::kIsControlVoltage, true, SpeakerArr::kMono});
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Held", 1, BusTypes::kAux,
                         BusFlags::kDefaultActive | BusFlags::kIsControlVoltage, true, SpeakerArr::kMono});
    }
    uint32 getTailSamples() override { return static_cast<uint32>(rest_hold()); }
    tresult setActive(TBool state) override {
        clear_audio();
        return SingleComponentBase::setActive(state);
    }
    tresult setProcessing(TBool state) override {
        clear_audio();
        return SingleComponentBase::setProcessing(state);
    }
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        for (int32 s = 0; s < data.numSamples; ++s) {
            if (left_ <= 0) {
                // A new hold: sample the input, and take its length from the control.
                const double cv = data.numInputs >= 2 ? bus_sample(data, data.inputs[1], 0, s) : 0.0;
                const double octaves = std::min(std::fabs(cv) / 0.05, 6.0);
                left_ = static_cast<int32>(rest_hold() * std::exp2(octaves));
                for (int32 c = 0; c < 2; ++c)
                    sampled_[c] = data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0;
                if (peak_ > 0.0) held_ = peak_;
                peak_ = 0.0;
            }
            --left_;
            for (int32 c = 0; c < out.numChannels && c < 2; ++c) {
                if (data.numInputs >= 1) peak_ = std::max(peak_, std::fabs(bus_sample(data, data.inputs[0], c, s)));
                set_bus_sample(data, out, c, s, sampled_[c]);
            }
            if (data.numOutputs >= 2)
                for (int32 c = 0; c < data.outputs[1].numChannels; ++c) set_bus_sample(data, data.outputs[1], c, s, held_);
        }
        out.silenceFlags = 0;
        if (data.numOutputs >= 2) data.outputs[1].silenceFlags = 0;
        return kResultOk;
    }

private:
    double rest_hold() const { return (setup.sampleRate > 0 ? setup.sampleRate : 48000.0) * 0.01; }
    void clear_audio() {
        left_ = 0;
        sampled_[0] = sampled_[1] = 0.0;
        peak_ = 0.0;
    }
    int32 left_ = 0;
    double sampled_[2] = {0.0, 0.0};
    double peak_ = 0.0;
    double held_ = 0.0;
};

Registrar hold_time(effect_entry(kCvHoldTime, "CvHoldTime", [] { return make_object<CvHoldTime>(); }));

}  // namespace
