// Every opening makes GDI objects (brushes and a bitmap) that are never
// deleted.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        for (int i = 0; i < 4; ++i) CreateSolidBrush(RGB(10 * i, 20, 30));
        CreateBitmap(16, 16, 1, 32, nullptr);
        return FaultView::attached(parent, type);
    }
};
class KeepsGdiObjects final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<KeepsGdiObjects>(33, "KeepsGdiObjects"));
}  // namespace
