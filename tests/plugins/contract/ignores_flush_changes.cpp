// A gain that reads its parameter changes only in process calls that carry
// samples: a value the host flushes in a zero-sample call is lost.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class IgnoresFlush : public Effect {
public:
    IgnoresFlush() { params.push_back(make_parameter(kGainId, "Gain", 1.0)); }
    tresult process(ProcessData& data) override {
        if (data.numSamples <= 0) return kResultOk;
        double v = 0;
        if (last_point(data, kGainId, v)) gain_ = v;
        for (int32 c = 0; c < main_channels(data); ++c)
            for (int32 s = 0; s < data.numSamples; ++s) out_sample(data, c, s, in_sample(data, c, s) * gain_);
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    double gain_ = 1.0;
};
Registrar entry(effect_entry(404, "IgnoresFlushChanges", [] { return make_object<IgnoresFlush>(); }));
}  // namespace
