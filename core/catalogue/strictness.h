#pragma once
// The three strictness levels: each is a complete threshold set (normal is
// the built-in default set); the key classes the profile reader uses; and the
// note on a verdict that the chosen level changed.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/catalogue/run_settings.h"
#include "core/words/verdict.h"

namespace quarnel::core {

enum class ThresholdKeyClass : std::int32_t { by_strictness = 0, fixed = 1, other = 2 };

bool parse_strictness(std::string_view word, Strictness& out);
std::string_view strictness_key(Strictness level);
std::string_view strictness_label(Strictness level);
Thresholds strictness_thresholds(Strictness level);
ThresholdKeyClass threshold_key_class(std::string_view key);

std::string strictness_note(Strictness level, Verdict judged, Verdict at_normal);

}  // namespace quarnel::core
