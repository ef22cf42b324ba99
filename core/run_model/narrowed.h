#pragma once
// Whether a run was narrowed (its tests named, or one class of the plug-in
// chosen), and how a run's level is named when it was: every place that
// names a run's level says so, so a narrowed run never reads as a whole one.
#include <string>
#include <string_view>

#include "core/run_model/run_model.h"

namespace quarnel::core::run_model {

bool plan_narrowed(const Plan& plan);
// The level's name, followed by "（絞り込みあり）" when the run was narrowed.
std::string narrowed_level_text(std::string_view level, bool narrowed);

}  // namespace quarnel::core::run_model
