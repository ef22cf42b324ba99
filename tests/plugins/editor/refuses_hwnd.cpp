// The view refuses to live in a Windows window (HWND).
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult isPlatformTypeSupported(FIDString) override { return kResultFalse; }
};
class RefusesHwnd final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<RefusesHwnd>(2, "RefusesHwnd"));
}  // namespace
