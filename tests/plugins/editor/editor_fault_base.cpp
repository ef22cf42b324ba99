#include "tests/plugins/editor/editor_fault_base.h"

#include <cmath>
#include <cstring>

namespace quarnel::testplugins {
namespace {

constexpr wchar_t kViewClass[] = L"QuarnelEditorFaultView";

LRESULT CALLBACK view_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* view = reinterpret_cast<FaultView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        if (view != nullptr) view->paint(dc, r);
        EndPaint(window, &ps);
        return 0;
    }
    if (view != nullptr) view->on_message(message, w, l);
    return DefWindowProcW(window, message, w, l);
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

}  // namespace

HINSTANCE fault_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&view_procedure), &module);
    return module;
}

FaultView::~FaultView() {
    if (window_ != nullptr) DestroyWindow(window_);
}

tresult FaultView::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (same_uid(iid, IID_FUnknown) || same_uid(iid, IID_IPlugView))
        *obj = static_cast<IPlugView*>(this);
    else if (offers_scale_ && same_uid(iid, IID_IPlugViewContentScaleSupport))
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    if (*obj == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 FaultView::release() {
    const uint32 left = --refs_;
    if (left == 0) delete this;
    return left;
}

tresult FaultView::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
}

tresult FaultView::attached(void* parent, FIDString type) {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || window_ != nullptr) return kResultFalse;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = view_procedure;
    wc.hInstance = fault_module();
    wc.lpszClassName = kViewClass;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, rect_.right - rect_.left,
                              rect_.bottom - rect_.top, static_cast<HWND>(parent), nullptr, wc.hInstance, nullptr);
    if (window_ == nullptr) return kResultFalse;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return kResultOk;
}

tresult FaultView::removed() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    return kResultOk;
}

tresult FaultView::getSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = rect_;
    return kResultOk;
}

tresult FaultView::onSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    rect_ = *size;
    if (window_ != nullptr)
        SetWindowPos(window_, nullptr, 0, 0, size->right - size->left, size->bottom - size->top,
                     SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    return kResultOk;
}

tresult FaultView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) return kInvalidArgument;
    if (rect->right - rect->left < 100) rect->right = rect->left + 100;
    if (rect->bottom - rect->top < 80) rect->bottom = rect->top + 80;
    return kResultOk;
}

tresult FaultView::setContentScaleFactor(float factor) {
    if (!(factor > 0.0f) || factor > 8.0f) return kResultFalse;
    scale_ = factor;
    ViewRect wanted{0, 0, static_cast<int32>(std::lround(kFaultViewWidth * factor)),
                    static_cast<int32>(std::lround(kFaultViewHeight * factor))};
    if (frame_ != nullptr && window_ != nullptr) {
        const tresult r = frame_->resizeView(this, &wanted);
        if (r == kResultOk) onSize(&wanted);
        return r;
    }
    rect_ = wanted;
    return kResultOk;
}

void FaultView::paint(HDC dc, const RECT& r) {
    fill(dc, r, RGB(30, 110, 80));
    fill(dc, RECT{r.right / 6, r.bottom / 5, r.right - r.right / 6, r.bottom - r.bottom / 5}, RGB(240, 235, 210));
    fill(dc, RECT{r.right / 6 + 6, r.bottom / 5 + 6, r.right / 2, r.bottom - r.bottom / 5 - 6}, RGB(200, 60, 60));
}

FaultEditorComponent::FaultEditorComponent() {
    params.push_back(make_parameter(1, "Level", 0.5));
}

tresult FaultEditorComponent::process(ProcessData& data) {
    copy_through(data);
    return kResultOk;
}

IPlugView* FaultEditorComponent::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
    return make_view();
}

}  // namespace quarnel::testplugins
