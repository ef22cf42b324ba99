// getSize reports 12000 x 800.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    View() { rect_ = ViewRect{0, 0, 12000, 800}; }
};
class HugeSize final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<HugeSize>(4, "HugeSize"));
}  // namespace
