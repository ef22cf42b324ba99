// removed never returns, as an editor of a common framework does under Wine's
// X11 driver: the editor's window is torn down, then the call waits for
// ever. The editor opened and painted before it, so its picture is the
// evidence of what worked.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult removed() override {
        FaultView::removed();
        for (;;) Sleep(1000);
    }
};
class HangsInRemoved final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<HangsInRemoved>(36, "HangsInRemoved"));
}  // namespace
