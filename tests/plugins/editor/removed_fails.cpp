// removed cleans up but answers kResultFalse.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult removed() override {
        FaultView::removed();
        return kResultFalse;
    }
};
class RemovedFails final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<RemovedFails>(6, "RemovedFails"));
}  // namespace
