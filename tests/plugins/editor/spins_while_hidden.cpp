// While its window is hidden or minimised, the view keeps a core busy.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
void spin_ms(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    volatile unsigned x = 0;
    while (GetTickCount64() < end) ++x;
}
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) SetTimer(window_, 1, 10, nullptr);
        return r;
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message != WM_TIMER || window_ == nullptr) return;
        HWND frame = GetAncestor(window_, GA_ROOT);
        if (!IsWindowVisible(frame) || IsIconic(frame)) spin_ms(9);
    }
};
class SpinsWhileHidden final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<SpinsWhileHidden>(24, "SpinsWhileHidden"));
}  // namespace
