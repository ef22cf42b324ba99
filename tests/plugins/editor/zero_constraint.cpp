// checkSizeConstraint turns every size into 0 x 0.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult checkSizeConstraint(ViewRect* rect) override {
        if (rect == nullptr) return kInvalidArgument;
        *rect = ViewRect{0, 0, 0, 0};
        return kResultOk;
    }
};
class ZeroConstraint final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<ZeroConstraint>(15, "ZeroConstraint"));
}  // namespace
