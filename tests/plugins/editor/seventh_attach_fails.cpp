// The seventh attached call of the process fails.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
std::atomic<int> g_attaches{0};
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        if (++g_attaches == 7) return kResultFalse;
        return FaultView::attached(parent, type);
    }
};
class SeventhAttachFails final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<SeventhAttachFails>(7, "SeventhAttachFails"));
}  // namespace
