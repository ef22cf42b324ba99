// Every opening starts a thread timer (SetTimer without a window) that is never killed.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {}
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        SetTimer(nullptr, 0, 50, &tick);
        return FaultView::attached(parent, type);
    }
};
class LeavesTimer final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<LeavesTimer>(10, "LeavesTimer"));
}  // namespace
