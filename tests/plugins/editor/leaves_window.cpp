// Every opening leaves a hidden top-level window behind.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        CreateWindowExW(0, L"STATIC", L"QuarnelLeftover", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, fault_module(),
                        nullptr);
        return FaultView::attached(parent, type);
    }
};
class LeavesWindow final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<LeavesWindow>(9, "LeavesWindow"));
}  // namespace
