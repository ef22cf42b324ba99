// A fixed-size editor whose own size follows the content scale, but that asks
// the host's window for that size times the scale once more: at 200 % it
// reports 800 x 600 and asks for 1600 x 1200 (the window then shows the
// picture in a corner of a frame twice as large). Like the views of common
// frameworks it takes over the size the host gives it in onSize, so once
// the frame honoured the request its getSize reports the window the request
// made.
#include <cmath>

#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult canResize() override { return kResultFalse; }
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) ask();
        return r;
    }
    // The host's size is taken over, the child window left as it is.
    tresult onSize(ViewRect* size) override {
        if (size == nullptr) return kInvalidArgument;
        rect_ = *size;
        return kResultOk;
    }
    tresult setContentScaleFactor(float factor) override {
        if (!(factor > 0.0f) || factor > 8.0f) return kResultFalse;
        scale_ = factor;
        rect_ = ViewRect{0, 0, static_cast<int32>(std::lround(kFaultViewWidth * factor)),
                         static_cast<int32>(std::lround(kFaultViewHeight * factor))};
        if (window_ != nullptr) {
            SetWindowPos(window_, nullptr, 0, 0, rect_.right, rect_.bottom, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
            ask();
        }
        return kResultOk;
    }

private:
    void ask() {
        if (frame_ == nullptr) return;
        ViewRect wanted{0, 0, static_cast<int32>(std::lround(rect_.right * scale_)),
                        static_cast<int32>(std::lround(rect_.bottom * scale_))};
        frame_->resizeView(this, &wanted);
    }
};
class AsksScaledSize final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<AsksScaledSize>(37, "AsksScaledSize"));
}  // namespace
