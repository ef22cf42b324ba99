// attached holds for 150 ms the lock that process needs.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
SRWLOCK g_lock = SRWLOCK_INIT;
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        AcquireSRWLockExclusive(&g_lock);
        Sleep(150);
        ReleaseSRWLockExclusive(&g_lock);
        return FaultView::attached(parent, type);
    }
};
class AttachHoldsLock final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
    tresult process(ProcessData& data) override {
        AcquireSRWLockExclusive(&g_lock);
        copy_through(data);
        ReleaseSRWLockExclusive(&g_lock);
        return kResultOk;
    }
};
Registrar entry(editor_fault_entry<AttachHoldsLock>(22, "AttachHoldsLock"));
}  // namespace
