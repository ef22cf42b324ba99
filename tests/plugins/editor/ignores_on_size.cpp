// canResize says yes, but onSize changes nothing.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult onSize(ViewRect*) override { return kResultOk; }
};
class IgnoresOnSize final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<IgnoresOnSize>(14, "IgnoresOnSize"));
}  // namespace
