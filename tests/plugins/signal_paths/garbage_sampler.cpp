// A sampler that plays its voice buffer without any note and never cleared
// it: every output sample is a huge leftover value (about +520 dBFS). The
// second class's buffer also holds NaN further in: its right channel turns to
// NaN 1.25 s after each activation, so a test that plays one second per
// activation never meets it while longer renders of the same class do.
#include <limits>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

constexpr double kLeftover = 1.0e26;

class GarbageSampler : public SingleComponentBase {
public:
    explicit GarbageSampler(bool nan_later) : nan_later_(nan_later) {
        buses.clear();
        buses.push_back({MediaTypes::kEvent, BusDirections::kInput, "MIDI In", 16, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, 0});
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    }
    tresult setActive(TBool state) override {
        played_ = 0;
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        const auto nan_from = static_cast<long long>(1.25 * rate);
        for (int32 s = 0; s < data.numSamples; ++s, ++played_) {
            const bool nan = nan_later_ && played_ >= nan_from;
            for (int32 b = 0; b < data.numOutputs; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                    set_bus_sample(data, data.outputs[b], c, s,
                                   nan && c == 1 ? std::numeric_limits<double>::quiet_NaN() : kLeftover);
        }
        for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
        return kResultOk;
    }

private:
    bool nan_later_;
    long long played_ = 0;
};

class HugeOnly final : public GarbageSampler {
public:
    HugeOnly() : GarbageSampler(false) {}
};
class NanLater final : public GarbageSampler {
public:
    NanLater() : GarbageSampler(true) {}
};

ClassEntry sampler_entry(uint32 number, const char* name, std::function<FUnknown*()> create) {
    ClassEntry e = effect_entry(number, name, std::move(create));
    e.sub_categories = "Instrument|Sampler";
    return e;
}

Registrar garbage(sampler_entry(41020, "GarbageSampler", [] { return make_object<HugeOnly>(); }));
Registrar garbage_nan(sampler_entry(41021, "GarbageSamplerNanLater", [] { return make_object<NanLater>(); }));

}  // namespace
