#pragma once
// What the history screen derives from its stored lists: the badges of a
// run, the rows and column labels of a group's trend, and the line naming the
// two compared runs.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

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
