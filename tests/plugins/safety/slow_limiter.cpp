// A limiter at 0 dBFS whose envelope is a linear one-pole: it follows a
// rise at once and falls back with a 25-ms time constant in linear terms. A
// -12 dBFS sine never reaches the line and passes unchanged. After one block
// of 1e30 (+600 dB) the envelope needs ln(1e30) x 25 ms, about 1.73 s, to
// come back to full scale, and the output is the fresh one from then on:
// slow, never stuck. NaN and infinity reach neither the envelope nor the
// output, as a careful limiter keeps them out.
#include <cmath>

#include "tests/plugins/safety/safety_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::safety;

namespace {

class SlowReleaseLimiter : public StereoEffect {
public:
    tresult setActive(TBool state) override {
        envelope_[0] = envelope_[1] = 0.0;
        return StereoEffect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        const double release = std::exp(-1.0 / (0.025 * rate));
        map_main_bus(data, [&](int32 c, int32, double x) {
            if (!std::isfinite(x)) return 0.0;
            double& envelope = envelope_[c & 1];
            const double level = std::fabs(x);
            envelope = level > envelope ? level : release * envelope + (1.0 - release) * level;
            return envelope > 1.0 ? x / envelope : x;
        });
        return kResultOk;
    }

private:
    double envelope_[2] = {0.0, 0.0};
};

Registrar limiter(effect_entry(41040, "SlowReleaseLimiter", [] { return make_object<SlowReleaseLimiter>(); }));

}  // namespace
