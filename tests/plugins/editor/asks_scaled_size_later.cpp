// A view that opens at its 100 % size whatever content scale it was given
// before its window: getSize says 400 x 300 at 125 % to 200 % alike. Once
// attached it asks the host's window for the scaled size (600 x 450 at
// 150 %), and when the host gives it that size it draws the whole picture
// in it: the request disagrees with the getSize it gave, the picture does not
// break.
#include <cmath>

#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk && scale_ != 1.0f) ask();
        return r;
    }
    tresult setContentScaleFactor(float factor) override {
        if (!(factor > 0.0f) || factor > 8.0f) return kResultFalse;
        scale_ = factor;
        if (window_ != nullptr) ask();
        return kResultOk;
    }

private:
    // The frame's onSize inside the request resizes the child window too.
    void ask() {
        if (frame_ == nullptr) return;
        ViewRect wanted{0, 0, static_cast<int32>(std::lround(kFaultViewWidth * scale_)),
                        static_cast<int32>(std::lround(kFaultViewHeight * scale_))};
        frame_->resizeView(this, &wanted);
    }
};
class AsksScaledSizeLater final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<AsksScaledSizeLater>(47, "AsksScaledSizeLater"));
}  // namespace
