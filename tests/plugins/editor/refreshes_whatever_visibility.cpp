// An editor whose refresh timer (every 15 ms) prepares a frame on every
// tick whatever the window's visibility, as product editors that animate
// meters do: about a tenth of a core on an unloaded PC, hidden and
// minimised alike. Only the painting waits for a visible window. On a PC
// that other programs keep busy its ticks come late and fewer frames are
// prepared, so the same editor reads lighter there.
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
        fixed_work(250000);
        HWND frame = GetAncestor(window_, GA_ROOT);
        if (IsWindowVisible(frame) && !IsIconic(frame)) InvalidateRect(window_, nullptr, FALSE);
    }
};
class RefreshesWhateverVisibility final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<RefreshesWhateverVisibility>(56, "RefreshesWhateverVisibility"));
}  // namespace
