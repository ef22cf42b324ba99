// Stand-ins for the stored-result screens and their dialogs until those are
// built: each draws its page header and the notices, and a result dialog
// offers only to close.
#include "ui/model.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/screens.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

using namespace widgets;

void draw_result(ViewContext& c) {
    page_header(c, "結果", c.model->document ? c.model->document->run_id : std::string(), {});
    notice_area(c);
}

void draw_history(ViewContext& c) {
    page_header(c, "履歴", {}, {});
    notice_area(c);
}

void draw_image_viewer(ViewContext&) {}

void result_dialog_body(ViewContext& c, Dialog& dialog, float width) {
    FontScope font(c.font_regular, 14);
    wrapped_text(dialog.message, width, kSecondary);
}

std::vector<DialogButton> result_dialog_buttons(ViewContext&, Dialog&) {
    return {{"閉じる", button_outlined, [] {}, true}};
}

}  // namespace quarnel::ui
