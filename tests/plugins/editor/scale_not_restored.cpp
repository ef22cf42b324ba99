// Once scaled up, the view never goes back to a smaller size.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult setContentScaleFactor(float factor) override {
        if (factor < scale_) return kResultOk;
        return FaultView::setContentScaleFactor(factor);
    }
};
class ScaleNotRestored final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<ScaleNotRestored>(28, "ScaleNotRestored"));
}  // namespace
