// A feedback comb that rings for about three seconds after its input stops
// (30 dB a second, from well above full scale down past -90 dBFS). The
// variants report a tail of 0, an infinite tail, or 70 seconds. Every
// variant clears its ring on setActive and on setProcessing.
#include <cmath>
#include <vector>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
constexpr int32 kCombDelay = 1000;

class Ringing : public Effect {
public:
    explicit Ringing(int64 tail_seconds) : tail_seconds_(tail_seconds) {}
    uint32 getTailSamples() override {
        if (tail_seconds_ < 0) return 0xFFFFFFFFu;  // infinite
        return static_cast<uint32>(tail_seconds_ * static_cast<int64>(setup.sampleRate));
    }
    tresult setActive(TBool state) override {
        clear();
        return Effect::setActive(state);
    }
    tresult setProcessing(TBool state) override {
        clear();
        return Effect::setProcessing(state);
    }
    tresult process(ProcessData& data) override {
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        // 30 dB less every second.
        const double feedback = std::pow(10.0, -30.0 / 20.0 * kCombDelay / rate);
        const int32 channels = main_channels(data);
        if (combs_.size() < static_cast<std::size_t>(channels))
            combs_.resize(channels, std::vector<double>(kCombDelay, 0.0));
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < channels; ++c) {
                const double y = in_sample(data, c, s) + feedback * combs_[c][position_];
                combs_[c][position_] = y;
                out_sample(data, c, s, y);
            }
            position_ = (position_ + 1) % kCombDelay;
        }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    void clear() {
        for (auto& comb : combs_) comb.assign(kCombDelay, 0.0);
        position_ = 0;
    }
    int64 tail_seconds_;
    std::vector<std::vector<double>> combs_;
    int32 position_ = 0;
};

template <int64 Seconds>
class Variant : public Ringing {
public:
    Variant() : Ringing(Seconds) {}
};
Registrar zero(effect_entry(317, "RingsTailZero", [] { return make_object<Variant<0>>(); }));
Registrar infinite(effect_entry(318, "RingsTailInfinite", [] { return make_object<Variant<-1>>(); }));
Registrar seventy(effect_entry(319, "RingsTail70s", [] { return make_object<Variant<70>>(); }));
}  // namespace
