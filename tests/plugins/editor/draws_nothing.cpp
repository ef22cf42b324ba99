// The view paints one flat colour.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    void paint(HDC dc, const RECT& r) override {
        HBRUSH brush = CreateSolidBrush(RGB(128, 128, 128));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
};
class DrawsNothing final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<DrawsNothing>(18, "DrawsNothing"));
}  // namespace
