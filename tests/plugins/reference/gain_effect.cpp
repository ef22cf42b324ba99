#include "tests/plugins/reference/gain_effect.h"

#include <algorithm>
#include <cmath>

namespace quarnel::testplugins::reference {

GainEffect::GainEffect() { params.push_back(make_parameter(correctness::kGainId, "Gain", 1.0)); }

tresult GainEffect::setParamNormalized(ParamID id, ParamValue value) {
    if (!std::isfinite(value)) return kInvalidArgument;
    return correctness::Effect::setParamNormalized(id, std::clamp(value, 0.0, 1.0));
}

double GainEffect::next_gain(double current, double point) const {
    return std::isfinite(point) ? std::clamp(point, 0.0, 1.0) : current;
}

void GainEffect::apply_gain(ProcessData& data) {
    double point = 0;
    if (correctness::last_point(data, correctness::kGainId, point)) gain_ = next_gain(gain_, point);
    for (int32 c = 0; c < correctness::main_channels(data); ++c)
        for (int32 s = 0; s < data.numSamples; ++s)
            correctness::out_sample(data, c, s, correctness::in_sample(data, c, s) * gain_);
    correctness::silence_extra_outputs(data);
}

}  // namespace quarnel::testplugins::reference
