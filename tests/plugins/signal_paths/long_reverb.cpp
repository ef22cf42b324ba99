// A linear reverb with a six-second tail: a feedback comb (3001 samples,
// feedback 0.93) under the dry signal. Its gain at 0 Hz is large, so any
// offset in what it is fed over the last seconds comes out as an offset of
// its own; it adds none.
#include <vector>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

constexpr int32 kDelay = 3001;
constexpr double kFeedback = 0.93;

class LongReverb : public SingleComponentBase {
public:
    uint32 getTailSamples() override { return static_cast<uint32>(6.0 * (setup.sampleRate > 0 ? setup.sampleRate : 48000.0)); }
    tresult setActive(TBool state) override {
        for (auto& line : lines_) line.assign(kDelay, 0.0);
        at_ = 0;
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        if (data.numInputs < 1 || data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < out.numChannels && c < 2; ++c) {
                const double x = bus_sample(data, data.inputs[0], c, s);
                std::vector<double>& line = lines_[c];
                const double y = x + kFeedback * line[static_cast<std::size_t>(at_)];
                line[static_cast<std::size_t>(at_)] = y;
                set_bus_sample(data, out, c, s, 0.5 * x + 0.2 * y);
            }
            at_ = (at_ + 1) % kDelay;
        }
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    std::vector<double> lines_[2] = {std::vector<double>(kDelay, 0.0), std::vector<double>(kDelay, 0.0)};
    int32 at_ = 0;
};

Registrar reverb(effect_entry(kLongReverb, "LongReverb", [] { return make_object<LongReverb>(); }));

}  // namespace
