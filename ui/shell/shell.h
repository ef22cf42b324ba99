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
// What a recent run's row in the navigation column says under its name:
// its date, its time and its marks, in lines no wider than `room` as `width`
// measures a text. The year is dropped where the line is too narrow for it;
// the time, which tells runs of one day apart, and the date stay; marks that
// do not fit go whole to the next line (the line breaks after a "、",
// never inside a mark). The first `count` runs, all with their dates in one
// form: with the year only where every row keeps it on one line.
std::vector<std::vector<std::string>> recent_run_lines(const std::vector<RecentRun>& runs, std::size_t count, float room,
                                                       const std::function<float(const std::string&)>& width);

}  // namespace quarnel::ui
