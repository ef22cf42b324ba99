// checkSizeConstraint grows the size by one pixel on every call.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult checkSizeConstraint(ViewRect* rect) override {
        if (rect == nullptr) return kInvalidArgument;
        rect->right += 1;
        return kResultOk;
    }
};
class UnstableConstraint final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<UnstableConstraint>(13, "UnstableConstraint"));
}  // namespace
