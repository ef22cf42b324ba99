// From the creation of its instance to its end, the plug-in slows the host's
// UI thread: a window hook of its own on that thread (WH_CALLWNDPROC) takes
// about a millisecond of every window message the thread handles, whoever's
// window it is, and a thread timer takes 5 ms of every 10 while the thread
// waits for messages. Its editor's own opening is slow as well: attached
// works about 6 s before it makes its window. A host's own window opened
// while the instance lives takes many times longer than without it, so a
// pace measured then is the plug-in's doing, not the PC's.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
void spin_ms(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    volatile unsigned x = 0;
    while (GetTickCount64() < end) x = x + 1;
}
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) { spin_ms(5); }
LRESULT CALLBACK every_message(int code, WPARAM w, LPARAM l) {
    spin_ms(1);
    return CallNextHookEx(nullptr, code, w, l);
}
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        spin_ms(6000);
        return FaultView::attached(parent, type);
    }
};
class SlowsTheUiThread final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
    tresult initialize(FUnknown* context) override {
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &every_message, nullptr, GetCurrentThreadId());
        timer_ = SetTimer(nullptr, 0, 10, &tick);
        return FaultEditorComponent::initialize(context);
    }
    tresult terminate() override {
        if (timer_ != 0) KillTimer(nullptr, timer_);
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
        timer_ = 0;
        hook_ = nullptr;
        return FaultEditorComponent::terminate();
    }

private:
    UINT_PTR timer_ = 0;
    HHOOK hook_ = nullptr;
};
Registrar entry(editor_fault_entry<SlowsTheUiThread>(44, "SlowsTheUiThread"));
}  // namespace
