// createView gives no view at all.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class NullView final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return nullptr; }
};
Registrar entry(editor_fault_entry<NullView>(1, "NullView"));
}  // namespace
