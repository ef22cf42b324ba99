// An editor that draws heavily while it is the only one visible (most of a
// core on its timer) and whose removed never returns while another of its
// views is still attached, as an editor of a common framework that shares
// one render context between its windows does: one editor at a time opens
// and closes as often as asked; the last of several hangs when it is closed.
#include <atomic>

#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
std::atomic<int> g_attached{0};

void spin_ms(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    volatile unsigned x = 0;
    while (GetTickCount64() < end) ++x;
}

class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) {
            ++g_attached;
            SetTimer(window_, 1, 10, nullptr);
        }
        return r;
    }
    tresult removed() override {
        const bool others = g_attached.load() > 1;
        const tresult r = FaultView::removed();
        if (others)
            for (;;) Sleep(1000);
        --g_attached;
        return r;
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message != WM_TIMER || window_ == nullptr) return;
        HWND frame = GetAncestor(window_, GA_ROOT);
        if (g_attached.load() == 1 && IsWindowVisible(frame) && !IsIconic(frame)) spin_ms(8);
    }
};
class HangsWithSeveralOpen final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<HangsWithSeveralOpen>(46, "HangsWithSeveralOpen"));
}  // namespace
