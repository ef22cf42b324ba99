// Classes whose output is no processed audio: a generator without audio
// input that ticks on every beat while the transport plays (a 20 ms burst
// of 1 kHz at -12 dBFS), and an effect that passes its audio through and
// puts a sample-and-hold on a control-voltage output bus (the input's peak
// over each 10 ms, held from the last sound until the next).
#include <algorithm>
#include <cmath>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

class BeatGenerator : public SingleComponentBase {
public:
    BeatGenerator() {
        buses.clear();
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
        params.clear();
        params.push_back(make_parameter(0, "Level", 1.0));
        params.push_back(make_parameter(1, "Swing", 0.0));
    }
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        const ProcessContext* ctx = data.processContext;
        const bool playing = ctx != nullptr && (ctx->state & ProcessContextFlags::kPlaying) != 0 &&
                             (ctx->state & ProcessContextFlags::kProjectTimeMusicValid) != 0 &&
                             (ctx->state & ProcessContextFlags::kTempoValid) != 0 && ctx->tempo > 0;
        const double burst = 0.02 * rate;
        for (int32 s = 0; s < data.numSamples; ++s) {
            double v = 0.0;
            if (playing) {
                const double beats = ctx->projectTimeMusic + s * ctx->tempo / 60.0 / rate;
                // Samples since the last beat.
                const double since = (beats - std::floor(beats)) * 60.0 / ctx->tempo * rate;
                if (since < burst) v = 0.25 * std::sin(kTwoPi * 1000.0 * since / rate);
            }
            for (int32 c = 0; c < out.numChannels; ++c) set_bus_sample(data, out, c, s, v);
        }
        out.silenceFlags = 0;
        return kResultOk;
    }
};

class CvSampleHold : public SingleComponentBase {
public:
    CvSampleHold() {
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "CV", 1, BusTypes::kAux,
                         BusFlags::kDefaultActive | BusFlags::kIsControlVoltage, true, SpeakerArr::kMono});
    }
    tresult setActive(TBool state) override {
        held_ = 0.0;
        peak_ = 0.0;
        counted_ = 0;
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        const auto period = static_cast<int32>((setup.sampleRate > 0 ? setup.sampleRate : 48000.0) * 0.01);
        AudioBusBuffers& out = data.outputs[0];
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < out.numChannels; ++c) {
                const double x = data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0;
                peak_ = std::max(peak_, std::fabs(x));
                set_bus_sample(data, out, c, s, x);
            }
            if (++counted_ >= period) {
                if (peak_ > 0.0) held_ = peak_;
                peak_ = 0.0;
                counted_ = 0;
            }
            if (data.numOutputs >= 2)
                for (int32 c = 0; c < data.outputs[1].numChannels; ++c) set_bus_sample(data, data.outputs[1], c, s, held_);
        }
        out.silenceFlags = 0;
        if (data.numOutputs >= 2) data.outputs[1].silenceFlags = 0;
        return kResultOk;
    }

private:
    double held_ = 0.0;
    double peak_ = 0.0;
    int32 counted_ = 0;
};

Registrar generator([] {
    ClassEntry e = effect_entry(kBeatGenerator, "BeatGenerator", [] { return make_object<BeatGenerator>(); });
    e.sub_categories = "Fx|Generator";
    return e;
}());
Registrar sample_hold(effect_entry(kCvSampleHold, "CvSampleHold", [] { return make_object<CvSampleHold>(); }));

}  // namespace
