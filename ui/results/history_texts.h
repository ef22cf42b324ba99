#pragma once
// What the history screen derives from its stored lists: the badges of a
// run, the rows and column labels of a group's trend, and the line naming the
// two compared runs.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_model/run_stop.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

// Why a listed run stopped, as the history's list names it ("stop"
// "cause"); none for a run that did not stop.
core::run_model::RunStopCause listed_stop_cause(const Value& run);
// A listed run's level, said to be narrowed when the run was ("filtered").
std::string listed_level_text(const Value& run);
// value = verdict key ("stopped" for a run the user stopped), label = badge text;
// in the order stopped, crashed, fail or pass, warn.
std::vector<widgets::Choice> run_summary_badges(const Value& run);
// Sheet ids that were fail, crashed or warn in any trend run, in byte order.
std::vector<std::string> trend_sheet_ids(const Value& trend);
// The same for the tests without a sheet id, by their own ids.
std::vector<std::string> trend_test_ids(const Value& trend);
// "基準 … → 相手 …" of a comparison payload.
std::string compared_runs_text(const Value& payload);
// The line over a history the top bar's search narrowed, with the number of
// runs it left.
std::string history_filter_text(std::string_view filter, std::size_t runs);

}  // namespace quarnel::ui
