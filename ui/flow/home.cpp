#include "ui/model.h"
#include "ui/shell/screens.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

using namespace widgets;

void draw_home(ViewContext& c) {
    page_header(c, "ホーム", {}, {});
    notice_area(c);
}

}  // namespace quarnel::ui
