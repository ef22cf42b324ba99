// Every opening starts a thread that never ends.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
DWORD WINAPI wait_forever(void*) {
    Sleep(INFINITE);
    return 0;
}
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        if (HANDLE t = CreateThread(nullptr, 0, &wait_forever, nullptr, 0, nullptr)) CloseHandle(t);
        return FaultView::attached(parent, type);
    }
};
class LeavesThread final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<LeavesThread>(11, "LeavesThread"));
}  // namespace
