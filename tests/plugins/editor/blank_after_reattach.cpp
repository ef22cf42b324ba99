// After it was moved to another window, the view paints one flat colour.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        ++attaches_;
        return FaultView::attached(parent, type);
    }
    void paint(HDC dc, const RECT& r) override {
        if (attaches_ < 2) return FaultView::paint(dc, r);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
private:
    int attaches_ = 0;
};
class BlankAfterReattach final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<BlankAfterReattach>(27, "BlankAfterReattach"));
}  // namespace
