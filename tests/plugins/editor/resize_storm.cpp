// While open, the view asks for a new size every 10 ms.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) SetTimer(window_, 1, 10, nullptr);
        return r;
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message != WM_TIMER || frame_ == nullptr) return;
        flip_ = !flip_;
        ViewRect wanted{0, 0, flip_ ? 420 : 400, 300};
        frame_->resizeView(this, &wanted);
    }
private:
    bool flip_ = false;
};
class ResizeStorm final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<ResizeStorm>(12, "ResizeStorm"));
}  // namespace
