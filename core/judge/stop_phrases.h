#pragma once
// The phrases, ending in "途中で、", that say which step of a test the
// plug-in was in when its session stopped. Each test that has one names it in
// its judge's registration.
#include <optional>
#include <string>
#include <string_view>

#include "core/judge/runner_result.h"

namespace quarnel::core {

using StepNote = std::optional<RunnerTestProgress>;

std::string old_state_stop_phrase(const StepNote& step);
std::string new_state_in_old_stop_phrase(const StepNote& step);
std::string content_scale_stop_phrase(const StepNote& step);
std::string many_editors_stop_phrase(const StepNote& step);
// The editors that were open when the guard stopped the session: how many
// this machine holds, not a fault of the plug-in.
std::string many_editors_limit_phrase(const StepNote& step);
std::string reconfigure_stop_phrase(const StepNote& step);
std::string out_of_range_values_stop_phrase(const StepNote& step);
std::string oversized_block_stop_phrase(const StepNote& step);
std::string parameter_flags_stop_phrase(const StepNote& step);
std::string process_context_stop_phrase(const StepNote& step);
std::string editor_contract_stop_phrase(const StepNote& step);
// load.instances.many's steps: "[c<k>-]create-N", "set-N", "check-N".
std::string instances_stop_phrase(const StepNote& step);

// How far a test got when its time ran out, in a person's words: its
// judge's phrase for the step when it has one, else the step's label read
// word by word (rates, signals, parameter sets), with the step's place among
// all ("全体の T 段階のうち N 段階め"); a label that does not read is left out.
std::string progress_words(std::string_view test_id, const RunnerTestProgress& step);

}  // namespace quarnel::core
