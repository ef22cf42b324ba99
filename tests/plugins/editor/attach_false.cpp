// attached answers kResultFalse.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void*, FIDString) override { return kResultFalse; }
};
class AttachFalse final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<AttachFalse>(3, "AttachFalse"));
}  // namespace
