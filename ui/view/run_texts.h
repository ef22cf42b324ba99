#pragma once
// The words and numbers every screen shows the same way: preset, strictness
// and group labels, the five-step pipeline, sizes, durations, the last part
// of a path, the stop confirmation, stage states and verdict tallies.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/words/verdict.h"
#include "ui/widgets/pipeline_step.h"

namespace quarnel::ui {

struct RunView;

using Pipeline = std::array<widgets::PipelineStep, 5>;

using core::VerdictTally;

std::string_view preset_label(std::string_view preset);
std::string_view strictness_label(std::string_view strictness);
std::string_view group_label(std::string_view code);
Pipeline pipeline_steps();
Pipeline home_pipeline();
std::string format_bytes(std::int64_t bytes);
std::string format_fixed(double value, int decimals);
std::string duration_text(std::int64_t ms);
std::string path_leaf(std::string_view path);
std::string stop_confirm_text(const RunView& run);
std::string stage_state(const RunView& run, std::string_view name);
std::string stage_state_or_empty(const RunView& run, std::string_view name);
// The finished tests by verdict; a word the screen does not know counts as
// not run, so every finished test is in one of the six.
VerdictTally tally_verdicts(const RunView& run);
// Under the counts of a run: they count the sheet ids' verdicts (as the exit
// code and the history do), while the tests are listed by test.
std::string counted_items_text(std::int64_t sheet_items, std::int64_t tests, std::int64_t crashed_apart = 0);

}  // namespace quarnel::ui
