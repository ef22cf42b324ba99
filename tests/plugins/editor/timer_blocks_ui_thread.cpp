// An editor whose 30-ms timer blocks 200 ms each time it fires (it waits for
// a worker of its own on the UI thread): every handler returns, but while
// the editor is open the host's UI thread answers nothing for most of the
// time. Nothing hangs.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) SetTimer(window_, 1, 30, nullptr);
        return r;
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message == WM_TIMER) Sleep(200);
    }
};
class TimerBlocksUiThread final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<TimerBlocksUiThread>(51, "TimerBlocksUiThread"));
}  // namespace
