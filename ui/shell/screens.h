#pragma once
// The screens and overlays the frame draws. Each takes the frame's context
// and draws into the current window; none waits or calls the core.
#include "ui/shell/view_context.h"

namespace quarnel::ui {

void draw_home(ViewContext& c);
void draw_plan(ViewContext& c);
void draw_running(ViewContext& c);
void draw_result(ViewContext& c);
void draw_history(ViewContext& c);
void draw_settings(ViewContext& c);
void draw_help(ViewContext& c);
void draw_image_viewer(ViewContext& c);
void draw_dialogs(ViewContext& c);

// The busy line and the current notice, drawn by every page right under
// its header.
void notice_area(ViewContext& c);

}  // namespace quarnel::ui
