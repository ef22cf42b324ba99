#include "ui/model.h"
#include "ui/shell/screens.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

using namespace widgets;

void draw_running(ViewContext& c) {
    page_header(c, "実行", {}, {});
    notice_area(c);
}

}  // namespace quarnel::ui
