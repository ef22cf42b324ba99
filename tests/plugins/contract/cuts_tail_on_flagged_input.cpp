// An echo (100 ms, half the level each repeat) that skips its work while the
// host flags the input silent: the echo tail is cut off instead of dying away.
#include <vector>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
constexpr int32 kDelay = 4800;

class CutsTail : public Effect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        lines_.assign(2, std::vector<double>(kDelay, 0.0));
        return Effect::setupProcessing(s);
    }
    tresult setActive(TBool state) override {
        for (auto& line : lines_) line.assign(kDelay, 0.0);
        position_ = 0;
        return Effect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        const int32 channels = std::min<int32>(main_channels(data), static_cast<int32>(lines_.size()));
        const uint64 all = channels >= 64 ? ~0ull : (1ull << channels) - 1;
        if (channels > 0 && (data.inputs[0].silenceFlags & all) == all) {
            for (int32 c = 0; c < channels; ++c)
                for (int32 s = 0; s < data.numSamples; ++s) out_sample(data, c, s, 0.0);
            for (auto& line : lines_) line.assign(kDelay, 0.0);
            silence_extra_outputs(data);
            data.outputs[0].silenceFlags = all;
            return kResultOk;
        }
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < channels; ++c) {
                const double y = in_sample(data, c, s) + 0.5 * lines_[c][position_];
                lines_[c][position_] = y;
                out_sample(data, c, s, y);
            }
            position_ = (position_ + 1) % kDelay;
        }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    std::vector<std::vector<double>> lines_{2, std::vector<double>(kDelay, 0.0)};
    int32 position_ = 0;
};
Registrar entry(effect_entry(406, "CutsTailOnFlaggedInput", [] { return make_object<CutsTail>(); }));
}  // namespace
