#pragma once
// The well-behaved editor the editor fault classes start from: a child
// window that draws a picture of several colours, a size of 400 x 300 that
// follows the content scale, and a component that is its own controller,
// copies its input and has one automatable parameter. Each fault class
// overrides the one thing it gets wrong.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "tests/plugins/common/registry.h"

namespace quarnel::testplugins {

inline constexpr int32 kFaultViewWidth = 400;
inline constexpr int32 kFaultViewHeight = 300;

class FaultView : public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit FaultView(bool offers_scale = true) : offers_scale_(offers_scale) {}
    virtual ~FaultView();

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return ++refs_; }
    uint32 release() override;
    tresult isPlatformTypeSupported(FIDString type) override;
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override;
    tresult onSize(ViewRect* size) override;
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override {
        frame_ = frame;
        return kResultOk;
    }
    tresult canResize() override { return kResultTrue; }
    tresult checkSizeConstraint(ViewRect* rect) override;
    tresult setContentScaleFactor(float factor) override;

    // Drawing of the child window; the default paints three colours.
    virtual void paint(HDC dc, const RECT& client);
    // Called from the child window's procedure for every other message.
    virtual void on_message(UINT, WPARAM, LPARAM) {}

protected:
    bool offers_scale_;
    ViewRect rect_{0, 0, kFaultViewWidth, kFaultViewHeight};
    IPlugFrame* frame_ = nullptr;
    HWND window_ = nullptr;
    float scale_ = 1.0f;

private:
    std::atomic<uint32> refs_{1};
};

// A component that is its own controller, with one automatable parameter
// "Level" (id 1) and a copying process; createView gives make_view().
class FaultEditorComponent : public SingleComponentBase {
public:
    FaultEditorComponent();
    tresult process(ProcessData& data) override;
    IPlugView* createView(FIDString name) override;
    virtual IPlugView* make_view() { return new FaultView(); }
};

// A fixed amount of arithmetic the compiler cannot drop: it takes as long as
// the processor the calling thread gets allows.
inline double fixed_work(std::uint64_t rounds) {
    volatile double x = 1.0;
    for (std::uint64_t i = 0; i < rounds; ++i) x = x * 0.999999 + 1e-6;
    return x;
}

// fault_uid(800 + n) with the class name.
template <class T>
ClassEntry editor_fault_entry(uint32 n, const char* name) {
    return effect_entry(800 + n, name, [] { return static_cast<IComponent*>(new T()); });
}

HINSTANCE fault_module();

}  // namespace quarnel::testplugins
