// removed never returns: the editor's window is torn down, then the call
// waits for ever, as some framework editors do under an X11 window driver.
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
