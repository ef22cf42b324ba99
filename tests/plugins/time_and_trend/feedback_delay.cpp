// A delay of 0.25 s fed back at exactly 1.0: every echo adds the input once
// more, so a steady input makes the level climb without end (four times
// after a second, ten times after ten), slowly, never oscillating.
#include <vector>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

constexpr uint32 kFeedbackDelay = 41202;

class FeedbackDelay : public SingleComponentBase {
public:
    tresult setActive(TBool state) override {
        clear();
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        if (lines_[0].empty()) clear();
        const std::size_t length = lines_[0].size();
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < out.numChannels && c < 2; ++c) {
                const double x = data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0;
                const double y = x + lines_[c][at_];
                lines_[c][at_] = y;
                set_bus_sample(data, out, c, s, y);
            }
            at_ = (at_ + 1) % length;
        }
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    void clear() {
        const auto length = static_cast<std::size_t>(setup.sampleRate > 0 ? setup.sampleRate / 4 : 12000);
        for (auto& line : lines_) line.assign(length, 0.0);
        at_ = 0;
    }
    std::vector<double> lines_[2];
    std::size_t at_ = 0;
};

Registrar delay(effect_entry(kFeedbackDelay, "FeedbackDelay", [] { return make_object<FeedbackDelay>(); }));

}  // namespace
