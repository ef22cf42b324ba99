// Copies sound through but marks every output channel as silent.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class LyingSilence : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (data.numOutputs > 0) data.outputs[0].silenceFlags = 0x3;
        return kResultOk;
    }
};
Registrar entry(effect_entry(203, "LyingSilenceFlags", [] { return make_object<LyingSilence>(); }));
}  // namespace
