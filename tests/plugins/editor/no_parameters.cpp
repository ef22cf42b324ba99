// A well-behaved editor on a component without any parameter: nothing for
// the host to move while the editor is open.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class NoParameters final : public FaultEditorComponent {
public:
    NoParameters() { params.clear(); }
};
Registrar entry(editor_fault_entry<NoParameters>(38, "NoParameters"));
}  // namespace
