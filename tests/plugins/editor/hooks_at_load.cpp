// As soon as its module is loaded (before the host has asked it for
// anything), the plug-in hooks the window messages of the thread that loads
// it: every message sent to a window of that thread (WH_CALLWNDPROC) and
// every one it takes from its queue (WH_GETMESSAGE) costs about 20 ms,
// whoever's window it is. Its editor's attached works 1.5 s before it makes
// its window. A host's own window opened on that thread after the load
// takes many times longer than before it, so a pace measured then is the
// plug-in's doing, not the PC's. Built with QUARNEL_NO_LOAD_HOOKS it is the
// same slow editor without the hooks.
#include "tests/plugins/common/busy_work.h"
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
void spin_ms(LONGLONG ms) { work_for_microseconds(ms * 1000); }
LRESULT CALLBACK sent_message(int code, WPARAM w, LPARAM l) {
    if (code >= 0) spin_ms(20);
    return CallNextHookEx(nullptr, code, w, l);
}
LRESULT CALLBACK taken_message(int code, WPARAM w, LPARAM l) {
    if (code >= 0 && w == PM_REMOVE) spin_ms(20);
    return CallNextHookEx(nullptr, code, w, l);
}
// Made while the module loads, on the loading thread; the hooks stay until
// the process ends.
struct HooksAtLoad {
    HooksAtLoad() {
        SetWindowsHookExW(WH_CALLWNDPROC, &sent_message, nullptr, GetCurrentThreadId());
        SetWindowsHookExW(WH_GETMESSAGE, &taken_message, nullptr, GetCurrentThreadId());
    }
};
#ifndef QUARNEL_NO_LOAD_HOOKS
const HooksAtLoad hooks;
#endif

class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        spin_ms(1500);
        return FaultView::attached(parent, type);
    }
};
class HooksAtLoadEditor final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<HooksAtLoadEditor>(55, "HooksAtLoad"));
}  // namespace
