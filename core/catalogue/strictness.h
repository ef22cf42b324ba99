#pragma once
// The three strictness levels: each is a complete threshold set (normal is
// the built-in default set); the key classes the profile reader uses; and the
// note on a verdict that the chosen level changed.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/catalogue/run_settings.h"

namespace quarnel::core {

enum class ThresholdKeyClass : std::int32_t { by_strictness = 0, fixed = 1, other = 2 };

bool parse_strictness(std::string_view word, Strictness& out);
std::string_view strictness_key(Strictness level);
std::string_view strictness_label(Strictness level);
Thresholds strictness_thresholds(Strictness level);
ThresholdKeyClass threshold_key_class(std::string_view key);

// Verdict values: 0 pass, 1 fail, 2 warn, 3 reference, 4 not run, others
// crashed or hung.
std::string_view verdict_word_for_note(std::int32_t verdict);
std::string strictness_note(Strictness level, std::int32_t judged, std::int32_t at_normal);

}  // namespace quarnel::core
