// attached takes three seconds.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        Sleep(3000);
        return FaultView::attached(parent, type);
    }
};
class SlowAttach final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<SlowAttach>(5, "SlowAttach"));
}  // namespace
