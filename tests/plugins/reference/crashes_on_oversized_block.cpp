// A block longer than the prepared maximum crashes the plug-in: its process
// call writes past the end of its own buffers, which end at the maximum, as
// most plug-ins of the field do when a host breaks the contract. Every
// block within the maximum is processed as a gain.
#include "tests/plugins/reference/gain_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::reference;

namespace {
class CrashesOnOversized : public GainEffect {
public:
    tresult process(ProcessData& data) override {
        if (data.numSamples > setup.maxSamplesPerBlock) *reinterpret_cast<volatile int*>(0x10) = 1;
        apply_gain(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(606, "CrashesOnOversizedBlocks", [] { return make_object<CrashesOnOversized>(); }));
}  // namespace
