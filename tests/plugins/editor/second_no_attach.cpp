// A view does not attach while another view of the module is attached.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
std::atomic<int> g_attached{0};
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        if (g_attached.load() > 0) return kResultFalse;
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) ++g_attached;
        return r;
    }
    tresult removed() override {
        if (window_ != nullptr) --g_attached;
        return FaultView::removed();
    }
};
class SecondNoAttach final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<SecondNoAttach>(20, "SecondNoAttach"));
}  // namespace
