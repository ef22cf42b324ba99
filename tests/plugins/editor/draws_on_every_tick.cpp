// An editor that draws a frame on every tick of its own timer (every 15 ms
// while its window is visible), each frame a fixed amount of drawing work
// of about 3 ms on an unloaded PC: about a quarter of a core, near the
// drawing-load line. On a busy PC its ticks come late and fewer frames are
// drawn, so the same editor reads lighter there. Hidden or minimised, it
// draws nothing.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) SetTimer(window_, 1, 15, nullptr);
        return r;
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message != WM_TIMER || window_ == nullptr) return;
        HWND frame = GetAncestor(window_, GA_ROOT);
        if (IsWindowVisible(frame) && !IsIconic(frame)) InvalidateRect(window_, nullptr, FALSE);
    }
    void paint(HDC dc, const RECT& client) override {
        fixed_work(500000);
        FaultView::paint(dc, client);
    }
};
class DrawsOnEveryTick final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<DrawsOnEveryTick>(45, "DrawsOnEveryTick"));
}  // namespace
