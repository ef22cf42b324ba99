// A dynamic band at 1 kHz that reports no tail: a narrow detector opens the
// band only for a strong tone there, and the band then rings on for about
// 25 ms after the input stops (3.5 dB a millisecond, from the tone's level
// down past -90 dBFS). Broadband noise never opens it, so its output is the
// input exactly and ends with it.
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
constexpr double kCentre = 1000.0;
constexpr double kDecayDbPerMs = 3.5;
constexpr double kOpenLevel = 0.05;  // -26 dB in the detector's 50 Hz band

struct Resonance {
    double y1 = 0, y2 = 0;
    double step(double x, double a1, double a2, double g) {
        const double y = g * x + a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

class RingsOnTone : public Effect {
public:
    tresult setActive(TBool state) override {
        channels_.assign(channels_.size(), Channel{});
        return Effect::setActive(state);
    }
    tresult setProcessing(TBool state) override {
        channels_.assign(channels_.size(), Channel{});
        return Effect::setProcessing(state);
    }
    tresult process(ProcessData& data) override {
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        const double w = 2.0 * std::numbers::pi * kCentre / rate;
        // The band: poles at radius r, unity gain at the centre.
        const double r = std::pow(10.0, -kDecayDbPerMs / 20.0 * 1000.0 / rate);
        const double a1 = 2.0 * r * std::cos(w), a2 = r * r;
        const double g = (1.0 - r) * std::sqrt(1.0 - 2.0 * r * std::cos(2.0 * w) + r * r);
        // The detector: a 50 Hz wide band and a 50 ms mean of its power.
        const double rd = std::exp(-std::numbers::pi * 50.0 / rate);
        const double d1 = 2.0 * rd * std::cos(w), d2 = rd * rd;
        const double dg = (1.0 - rd) * std::sqrt(1.0 - 2.0 * rd * std::cos(2.0 * w) + rd * rd);
        const double smooth = 1.0 - std::exp(-1.0 / (0.05 * rate));
        const int32 count = main_channels(data);
        if (channels_.size() < static_cast<std::size_t>(count)) channels_.resize(count);
        for (int32 c = 0; c < count; ++c) {
            Channel& ch = channels_[c];
            for (int32 s = 0; s < data.numSamples; ++s) {
                const double x = in_sample(data, c, s);
                const double d = ch.detector.step(x, d1, d2, dg);
                ch.power += smooth * (d * d - ch.power);
                const bool open = std::sqrt(ch.power) > kOpenLevel;
                out_sample(data, c, s, x + ch.band.step(open ? x : 0.0, a1, a2, g));
            }
        }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    struct Channel {
        Resonance detector, band;
        double power = 0;
    };
    std::vector<Channel> channels_;
};
Registrar entry(effect_entry(2101, "RingsOnToneTailZero", [] { return make_object<RingsOnTone>(); }));
}  // namespace
