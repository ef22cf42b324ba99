#pragma once
// The one-rate cores of the multi-rate safety tests, which run_at_rates
// calls once at 48 kHz or once per deep rate.
#include <string_view>

#include "suite/audio_cases.h"

namespace quarnel::suite {

// safe.nan-inf.signals (ranked by NaN and infinity) and safe.runaway-gain
// (ranked by peak): the five signals under every parameter set.
TestOutput check_output_safety(TestContext& context, std::string_view test_id, bool rank_by_non_finite,
                               const RateCase& rate);
TestOutput check_dc_offset(TestContext& context, const RateCase& rate);
TestOutput check_silence_in(TestContext& context, const RateCase& rate);
TestOutput check_returns_to_silence(TestContext& context, const RateCase& rate);

}  // namespace quarnel::suite
