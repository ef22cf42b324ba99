// Output faults: a constant offset on every sample, NaN or a hundredfold
// gain while the drive parameter is exactly at its maximum, and a
// hundredfold (or 2.5-fold) burst after every parameter change.
#include <limits>
#include <string>

#include "tests/plugins/safety/safety_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::safety;

namespace {

// Adds 0.02 (-34 dBFS) to every output sample, also on silence.
class DcOffset : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        map_main_bus(data, [](int32, int32, double x) { return x + 0.02; });
        return kResultOk;
    }
};

class NanAtMax : public DriveEffect {
public:
    tresult process(ProcessData& data) override {
        const bool at_max = drive(data) == 1.0;
        map_main_bus(data, [&](int32, int32, double x) {
            return at_max ? std::numeric_limits<double>::quiet_NaN() : x;
        });
        return kResultOk;
    }
};

class HundredAtMax : public DriveEffect {
public:
    tresult process(ProcessData& data) override {
        const double gain = drive(data) == 1.0 ? 100.0 : 1.0;
        map_main_bus(data, [&](int32, int32, double x) { return x * gain; });
        return kResultOk;
    }
};

// After any parameter change, the next 64 samples get the burst gain.
template <int Tenths>
class BurstAfterChange : public DriveEffect {
public:
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        burst_ = 64;
        return DriveEffect::setParamNormalized(id, value);
    }
    tresult process(ProcessData& data) override {
        if (has_changes(data)) burst_ = 64;
        drive(data);
        const int32 loud = burst_;
        map_main_bus(data, [&](int32, int32 s, double x) { return s < loud ? x * (Tenths / 10.0) : x; });
        burst_ = data.numSamples >= burst_ ? 0 : burst_ - data.numSamples;
        return kResultOk;
    }

private:
    int32 burst_ = 0;
};

Registrar dc(effect_entry(700, "DcOffset", [] { return make_object<DcOffset>(); }));
Registrar nan_at_max(effect_entry(701, "NanAtMax", [] { return make_object<NanAtMax>(); }));
Registrar hundred_at_max(effect_entry(702, "HundredAtMax", [] { return make_object<HundredAtMax>(); }));
Registrar burst(effect_entry(712, "BurstAfterChange", [] { return make_object<BurstAfterChange<1000>>(); }));
Registrar soft_burst(effect_entry(713, "SoftBurstAfterChange", [] { return make_object<BurstAfterChange<25>>(); }));

}  // namespace

namespace {

// A hundred continuous parameters that change nothing: the switching test
// chooses 64 of them by the seed.
class HundredParameters : public DriveEffect {
public:
    HundredParameters() {
        params.clear();
        for (ParamID id = 1; id <= 100; ++id) params.push_back(make_parameter(id, "P" + std::to_string(id), 0.5));
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};

Registrar hundred(effect_entry(718, "HundredParameters", [] { return make_object<HundredParameters>(); }));

}  // namespace
