#pragma once
// The frame's parts: the top bar with the search box and the navigation
// column with its entries and the last runs.
#include <functional>
#include <string>
#include <vector>

#include "ui/model.h"
#include "ui/shell/view_context.h"

namespace quarnel::ui {

void draw_top_bar(ViewContext& c, float width);
void draw_nav(ViewContext& c, float height);
bool nav_item(ViewContext& c, const char* icon, const char* label, bool selected, bool folded, float width);
// The second line of a recent run in the navigation column: its time and
// marks, fitted to `room` as `width` measures a text by dropping the year and
// then the time, never a mark nor the date.
std::string recent_run_line(const RecentRun& run, float room, const std::function<float(const std::string&)>& width);
// The second lines of the first `count` recent runs, all in one form: the
// one the narrowest of them needs.
std::vector<std::string> recent_run_lines(const std::vector<RecentRun>& runs, std::size_t count, float room,
                                          const std::function<float(const std::string&)>& width);

}  // namespace quarnel::ui
