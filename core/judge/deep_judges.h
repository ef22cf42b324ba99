#pragma once
// What the judges of the preset sweep and of the lifecycle reconfiguration
// share; each registers itself under its test id beside its body.
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

struct PresetSweepTally {
    std::vector<std::string> non_finite, overload, dc_limit, dc_warn, noise, not_activated;
    std::uint64_t judged = 0;
    std::uint64_t refused = 0;
    std::uint64_t programs = 0;
    std::uint64_t files = 0;
    std::uint64_t other_class = 0;
    std::uint64_t time_limited_from = 0;
    std::uint64_t last_index = 0;
};

void add_sheet_verdict(std::vector<SheetVerdict>& list, SheetVerdict verdict);
// One session's run of the sweep, whose opening the dispatcher read (`opened`).
bool read_presets_sweep_segment(FieldReader& reader, const Json& segment, const OpenedRun& opened,
                                std::uint64_t total, const Thresholds& thresholds, PresetSweepTally& tally,
                                TestJudgement& out);

}  // namespace quarnel::core
