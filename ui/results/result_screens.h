#pragma once
// The parts of the stored-run screens that other parts draw: the tabs of the
// result screen, the thumbnails and the comparison view.
#include <string>
#include <vector>

#include "ui/results/run_summaries.h"
#include "ui/shell/screens.h"
#include "ui/shell/view_context.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

void verdict_count_bar(ViewContext& c, const DocumentTally& counts);
void review_tab(ViewContext& c, const std::vector<ReviewItem>& items);
void sheet_tab(ViewContext& c);
void criteria_tab(ViewContext& c);
void evidence_tab(ViewContext& c);
// A grid of four boxes a line; a click opens the viewer on that image.
void evidence_thumbnails(ViewContext& c, const std::string& run_id, const std::vector<widgets::Choice>& images,
                         const std::string& fallback_label);
// Across the available width, or `width` when that is given (the history's
// right column, narrower than the card's room).
// `baseline_line` false leaves out the line naming the earlier run, where
// the caller has named both runs already.
void draw_comparison(ViewContext& c, const Value& comparison, float width = 0, bool baseline_line = true);

}  // namespace quarnel::ui
