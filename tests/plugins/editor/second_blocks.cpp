// The second view opened in the process blocks the main thread for six
// seconds as soon as the host waits for an answer from its message loop.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
constexpr UINT kTick = WM_APP + 7;
std::atomic<int> g_views{0};
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk && ++g_views == 2) {
            second_ = true;
            PostMessageW(window_, kTick, 0, 0);
        }
        return r;
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message != kTick || !second_ || window_ == nullptr) return;
        // A thread message of the host waits in the queue: block it once.
        MSG pending;
        if (!blocked_ && PeekMessageW(&pending, reinterpret_cast<HWND>(-1), WM_APP + 0x141, WM_APP + 0x141, PM_NOREMOVE)) {
            blocked_ = true;
            Sleep(6000);
            return;
        }
        if (blocked_) return;
        Sleep(5);
        PostMessageW(window_, kTick, 0, 0);
    }
private:
    bool second_ = false;
    bool blocked_ = false;
};
class SecondBlocks final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<SecondBlocks>(21, "SecondBlocks"));
}  // namespace
