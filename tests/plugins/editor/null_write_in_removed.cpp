// removed writes through a null pointer.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult removed() override {
        FaultView::removed();
        *static_cast<volatile int*>(target_) = 1;
        return kResultOk;
    }
private:
    void* volatile target_ = nullptr;
};
class NullWriteInRemoved final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<NullWriteInRemoved>(31, "NullWriteInRemoved"));
}  // namespace
