#pragma once
// The direct judges of the load tests, dev.gain-render and the safety tests,
// with the shared readers and texts of the output-safety judges.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

TestJudgement judge_load_lifecycle_repeat(const Json& measurements);
TestJudgement judge_load_instances_many(const Json& measurements);
TestJudgement judge_load_speed(const Json& measurements, const Json& timings, const Thresholds& thresholds);
TestJudgement judge_load_block_sizes(const Json& measurements);
TestJudgement judge_load_bus_arrangements(const Json& measurements);
TestJudgement judge_dev_gain_render(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_load_unicode_profile(const Json& measurements);

TestJudgement judge_safe_nan_inf_signals(const Json& measurements);
TestJudgement judge_safe_runaway_gain(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_safe_returns_to_silence(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_safe_first_block(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_safe_switching_transients(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_safe_recovers_from_bad_input(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_safe_dc_offset(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_safe_silence_in(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_safe_sidechain_missing(const Json& measurements, const Thresholds& thresholds);

// One case of safe.nan-inf.signals and safe.runaway-gain.
struct OutputSafetyCase {
    std::string signal;
    std::string set;
    std::uint64_t non_finite = 0;
    std::int64_t first_non_finite = -1;
    std::int64_t peak_cdb = -20000;
    // Where the level was still rising when the measured second ended, the
    // same input was played on (safe.runaway-gain only): the seconds
    // rendered in all, the peak of the last of them, and whether it still
    // rose then. A case without them was not followed.
    std::uint64_t seconds = 1;
    std::int64_t last_peak_cdb = -20000;
    bool rising = false;
};
bool read_safety_cases(FieldReader& reader, const Json& measurements, std::vector<OutputSafetyCase>& cases,
                       std::uint64_t& parameters_moved);
std::string safety_case_text(const OutputSafetyCase& c);
std::string parameter_set_display_name(std::string_view key);

}  // namespace quarnel::core
