// Passes the sound through, but at 96 kHz writes a NaN into the first sample
// of every block.
#include <limits>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class NanAt96k : public Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (setup.sampleRate == 96000.0 && data.numSamples > 0)
            for (int32 c = 0; c < main_channels(data); ++c)
                out_sample(data, c, 0, std::numeric_limits<double>::quiet_NaN());
        return kResultOk;
    }
};
Registrar entry(effect_entry(316, "NanAt96k", [] { return make_object<NanAt96k>(); }));
}  // namespace
