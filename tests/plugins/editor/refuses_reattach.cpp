// A view that was attached once refuses every later attached.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        if (used_) return kResultFalse;
        used_ = true;
        return FaultView::attached(parent, type);
    }
private:
    bool used_ = false;
};
class RefusesReattach final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<RefusesReattach>(26, "RefusesReattach"));
}  // namespace
