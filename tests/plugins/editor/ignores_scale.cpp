// setContentScaleFactor succeeds but the size stays the same.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult setContentScaleFactor(float) override { return kResultOk; }
};
class IgnoresScale final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<IgnoresScale>(16, "IgnoresScale"));
}  // namespace
