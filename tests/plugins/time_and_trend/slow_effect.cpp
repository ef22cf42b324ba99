// An effect that spends about 3 ms of work on every 512-sample block (a
// solver with a bounded number of steps): it is slow, it never stalls, and
// every call returns. Its output is its input.
#include "tests/plugins/common/busy_work.h"
#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

constexpr uint32 kSlowEffect = 41201;

class SlowEffect : public SingleComponentBase {
public:
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        work_for_microseconds(3000LL * data.numSamples / 512);
        AudioBusBuffers& out = data.outputs[0];
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s)
                set_bus_sample(data, out, c, s, data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0);
        out.silenceFlags = 0;
        return kResultOk;
    }
};

Registrar slow(effect_entry(kSlowEffect, "SlowEffect", [] { return make_object<SlowEffect>(); }));

}  // namespace
