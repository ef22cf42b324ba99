#pragma once
// The readers and texts the output-safety judges share. The judges of the
// load tests, dev.gain-render and the safety tests register themselves under
// their test ids beside their bodies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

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
