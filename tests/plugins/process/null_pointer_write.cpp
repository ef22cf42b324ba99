// Writes through a null pointer inside process: an access violation.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class NullWrite : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        volatile float* nowhere = nullptr;
        *nowhere = static_cast<float>(data.numSamples);
        return kResultOk;
    }
};
Registrar entry(effect_entry(207, "NullPointerWrite", [] { return make_object<NullWrite>(); }));
}  // namespace
