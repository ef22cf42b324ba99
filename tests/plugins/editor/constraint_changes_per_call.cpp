// checkSizeConstraint answers the same size differently on alternate calls.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult checkSizeConstraint(ViewRect* rect) override {
        if (rect == nullptr) return kInvalidArgument;
        rect->right += static_cast<int32>(calls_++ % 2);
        return kResultOk;
    }

private:
    unsigned calls_ = 0;
};
class ConstraintChangesPerCall final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<ConstraintChangesPerCall>(35, "ConstraintChangesPerCall"));
}  // namespace
