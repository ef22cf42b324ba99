// Faults of reconfiguration: NaN at 192 kHz, every rate but 48 kHz refused, a
// refused reactivation, and a plug-in that cannot be set up at all once it
// has refused a setting.
#include <limits>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

class NaNAt192k : public StateEffect {
public:
    void shape(ProcessData& data) override {
        StateEffect::shape(data);
        if (setup.sampleRate != 192000.0 || data.numOutputs < 1 || data.numSamples < 1) return;
        AudioBusBuffers& out = data.outputs[0];
        if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
            out.channelBuffers64[0][0] = std::numeric_limits<double>::quiet_NaN();
        else
            out.channelBuffers32[0][0] = std::numeric_limits<float>::quiet_NaN();
        out.silenceFlags = 0;
    }
};

class Only48k : public StateEffect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        if (s.sampleRate != 48000.0) return kResultFalse;
        return StateEffect::setupProcessing(s);
    }
};

// Activates once per set-up: a second activation without a new set-up is refused.
class RefusesReactivation : public StateEffect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        activations_ = 0;
        return StateEffect::setupProcessing(s);
    }
    tresult setActive(TBool state) override {
        if (state && ++activations_ > 1) return kResultFalse;
        return StateEffect::setActive(state);
    }

private:
    int activations_ = 0;
};

// Once it has refused a rate other than 48 kHz, it refuses every set-up.
class UnusableAfterRefusal : public StateEffect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        if (broken_ || s.sampleRate != 48000.0) {
            broken_ = true;
            return kResultFalse;
        }
        return StateEffect::setupProcessing(s);
    }

private:
    bool broken_ = false;
};

Registrar r740(state_entry(740, "NaNAt192k", [] { return make_object<NaNAt192k>(); }));
Registrar r741(state_entry(741, "Only48k", [] { return make_object<Only48k>(); }));
Registrar r742(state_entry(742, "RefusesReactivation", [] { return make_object<RefusesReactivation>(); }));
Registrar r743(state_entry(743, "UnusableAfterRefusal", [] { return make_object<UnusableAfterRefusal>(); }));

}  // namespace
