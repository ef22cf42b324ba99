#include "tests/plugins/contract/meter_effect.h"

#include <algorithm>
#include <cmath>

namespace quarnel::testplugins::contract {

MeterEffect::MeterEffect() {
    params.push_back(make_parameter(correctness::kGainId, "Gain", 1.0));
    params.push_back(make_parameter(kMeterId, "Level", 0.0, ParameterFlags::kIsReadOnly));
}

double MeterEffect::copy_and_measure(ProcessData& data) {
    copy_through(data);
    double peak = 0.0;
    if (correctness::main_channels(data) > 0) {
        for (int32 s = 0; s < data.numSamples; ++s)
            peak = std::max(peak, std::fabs(correctness::in_sample(data, 0, s)));
    }
    return std::min(peak, 1.0);
}

}  // namespace quarnel::testplugins::contract
