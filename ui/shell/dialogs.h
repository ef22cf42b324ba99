#pragma once
// Modal dialogs, one at a time in the order they were queued; Escape acts
// as the first button.
#include <functional>
#include <string>
#include <vector>

#include "ui/model.h"
#include "ui/shell/view_context.h"

namespace quarnel::ui {

struct DialogButton {
    std::string label;
    int style = 0;
    std::function<void()> action;
    bool enabled = true;
};

// The setup offer's four steps; all chosen again whenever a dialog closes.
extern bool setup_choice_copy;
extern bool setup_choice_path;
extern bool setup_choice_shortcut;
extern bool setup_choice_register;

// Export, test-sheet and delete dialogs take body and buttons from the
// result screens.
bool has_result_buttons(const Dialog& dialog);
void result_dialog_body(ViewContext& c, Dialog& dialog, float width);
// Never empty; the first button is the one Escape presses.
std::vector<DialogButton> result_dialog_buttons(ViewContext& c, Dialog& dialog);

// The buttons of the dialogs this frame draws itself (kinds 0 to 4 and the
// plain message), in order; the first is the Escape button.
std::vector<DialogButton> dialog_buttons(ViewContext& c, const Dialog& dialog);

}  // namespace quarnel::ui
