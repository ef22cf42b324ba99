// The view offers no content-scale support.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class NoContentScale final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new FaultView(false); }
};
Registrar entry(editor_fault_entry<NoContentScale>(17, "NoContentScale"));
}  // namespace
