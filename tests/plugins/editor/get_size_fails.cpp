// getSize fails: the host must fall back to its own window size.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult getSize(ViewRect*) override { return kResultFalse; }
};
class GetSizeFails final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<GetSizeFails>(32, "GetSizeFails"));
}  // namespace
