#pragma once
// The frame's parts: the top bar with the search box and the navigation
// column with its entries and the last runs.
#include "ui/shell/view_context.h"

namespace quarnel::ui {

void draw_top_bar(ViewContext& c, float width);
void draw_nav(ViewContext& c, float height);
bool nav_item(ViewContext& c, const char* icon, const char* label, bool selected, bool folded, float width);

}  // namespace quarnel::ui
