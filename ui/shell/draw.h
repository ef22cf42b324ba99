#pragma once
#include "ui/shell/view_context.h"

namespace quarnel::ui {

// Draws the whole window's content for the current ImGui frame.
void draw(ViewContext& context);

}  // namespace quarnel::ui
