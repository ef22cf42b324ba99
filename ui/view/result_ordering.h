#pragma once
// Worst verdict first: the order of the sheet tab's rows. Both orders compare
// positions in the record's lists and are meant for std::stable_sort, so
// rows they do not separate keep the document's order.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/run_model/run_model.h"

namespace quarnel::ui {

// The rows' rank, worst first: crashed 0, fail 1, warn 2, not_run 3 by the
// one order of the verdicts, read backwards; then reference 4 above pass 5,
// so that the notes are not lost at the foot of a long tab of passes; any
// other word 6.
int screen_verdict_rank(std::string_view verdict);

struct test_row_less {
    const std::vector<core::run_model::Test>& tests;
    bool operator()(std::size_t a, std::size_t b) const;
};

// Equal severities are ordered by sheet id in byte order.
struct sheet_row_less {
    const std::vector<core::run_model::SheetResult>& results;
    bool operator()(std::size_t a, std::size_t b) const;
};

}  // namespace quarnel::ui
