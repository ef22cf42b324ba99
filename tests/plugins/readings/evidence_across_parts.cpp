// Two block-size faults of different weight. Blocks shorter than 64 samples
// take a path that adds 0.0001 (-80 dBFS) to their first sample, in the part
// of a render where no parameter moves too; and in blocks of more than 512
// samples a gain change waits for the next block, so the automated part
// differs much more, but only at 1024.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class EvidenceAcrossParts : public Effect {
public:
    EvidenceAcrossParts() { params.push_back(make_parameter(kGainId, "Gain", 1.0)); }

    tresult setActive(TBool state) override {
        gain_ = pending_;
        return Effect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        double v = 0;
        const bool moved = last_point(data, kGainId, v);
        if (data.numSamples > 512) {
            gain_ = pending_;
            if (moved) pending_ = v;
        } else if (moved) {
            gain_ = pending_ = v;
        }
        const int32 channels = main_channels(data);
        for (int32 c = 0; c < channels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s)
                out_sample(data, c, s, in_sample(data, c, s) * gain_ + (s == 0 && data.numSamples < 64 ? 0.0001 : 0.0));
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    double gain_ = 1.0;
    double pending_ = 1.0;
};
Registrar entry(effect_entry(2104, "EvidenceAcrossParts", [] { return make_object<EvidenceAcrossParts>(); }));
}  // namespace
