// A working editor whose view writes through a null pointer when it is
// removed from its window.
#include "tests/plugins/editor/editor_fault_base.h"
#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
class View final : public FaultView {
public:
    tresult removed() override {
        FaultView::removed();
        crash_here();
    }
};
class CrashOnEditorClose final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(random_call_entry(6, "CrashOnEditorClose", [] { return static_cast<IComponent*>(new CrashOnEditorClose()); }));
}  // namespace
