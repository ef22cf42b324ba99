#pragma once
// How a run settles the numbers it really uses: the preset's counts with the
// profile's values over them, the strictness level's thresholds with the
// profile's values over them, the check of changed time budgets against the
// per-test limit, the deep preset's raised limits and the notes on changed
// counts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"

namespace quarnel::core {

inline constexpr std::uint32_t kDeepLimitCeilingMs = 600000;

Counts preset_default_counts(std::uint64_t physical_memory_bytes, Preset preset);
// `editors` stays as given (0 when the profile left it to the machine).
Counts effective_counts(const Counts& given, const std::vector<std::string>& written, Preset preset);
Thresholds effective_thresholds(const Profile& profile, Strictness strictness);
// One message per changed budget above half of its limit, in table order;
// the counts are not changed. A budget equal to the preset's default passes.
bool check_count_budgets(const Counts& counts, std::uint32_t test_limit_ms, std::vector<std::string>& errors,
                         Preset preset);
std::uint32_t budget_test_limit(Preset preset, const Counts& counts, std::string_view test_id,
                                std::uint32_t limit_ms);
// The work the deep preset multiplies, and the limit with it: a test that
// renders its work once per sample rate of the deep preset (44.1 to 192 kHz)
// does about 13 times the work of its one rate at 48 kHz, and a test whose
// repetitions the preset raises (and no time budget bounds) does that many
// times more; in the deep preset its limit grows in the same measure, up to
// the deep ceiling, so that the limit covers the work the test plans. Any
// other test or preset keeps `limit_ms`.
std::uint32_t preset_scaled_test_limit(Preset preset, std::string_view test_id, std::uint32_t limit_ms);
// The work that grows with the plug-in's size: a test that goes through every
// parameter of its classes once per instance (setting each through its text,
// saving and restoring) gets a limit that grows with the instances times the
// parameters, as a preset's rates widen it, past what one limit covers
// (kParameterWorkPerLimit), up to the deep ceiling. `parameters` counts the
// parameters of every class the test plays.
inline constexpr std::uint64_t kParameterWorkPerLimit = 32 * 1024;
std::uint32_t size_scaled_test_limit(const Counts& counts, std::string_view test_id, std::uint64_t parameters,
                                     std::uint32_t limit_ms);
// The least time a test is planned to take by its counts (a test that plays
// in real time for a set length), in milliseconds; 0 when it plans none. A
// test whose length a budget bounds (the editor's cycles, the random calls)
// sets no length of its own: its estimate is no minimum, and a limit below
// it cuts the test where it got to instead.
std::uint64_t planned_minimum_ms(const Counts& counts, std::string_view test_id);
std::string count_change_notes(const Counts& effective, const Counts& defaults, std::string_view test_id);

}  // namespace quarnel::core
