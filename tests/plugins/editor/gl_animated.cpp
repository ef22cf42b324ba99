// A working editor that draws with OpenGL into a child window of its own
// (a GL pixel format on that child, a context made current on the main
// thread) and animates it with a timer, as the editors of common plug-in
// frameworks do. Nothing here is a fault: pictures and CPU figures that cannot
// see GL drawing must say so instead of judging it.
#include <GL/gl.h>

#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr wchar_t kGlViewClass[] = L"QuarnelGlAnimatedView";

LRESULT CALLBACK gl_procedure(HWND window, UINT message, WPARAM w, LPARAM l);

class GlView final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || window_ != nullptr)
            return kResultFalse;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = gl_procedure;
        wc.hInstance = fault_module();
        wc.lpszClassName = kGlViewClass;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        RegisterClassExW(&wc);  // a second registration fails harmlessly
        window_ = CreateWindowExW(0, kGlViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                  rect_.right - rect_.left, rect_.bottom - rect_.top, static_cast<HWND>(parent),
                                  nullptr, wc.hInstance, nullptr);
        if (window_ == nullptr) return kResultFalse;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR pfd{};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 32;
        const int format = ChoosePixelFormat(dc_, &pfd);
        if (format == 0 || !SetPixelFormat(dc_, format, &pfd) || (context_ = wglCreateContext(dc_)) == nullptr) {
            removed();
            return kResultFalse;
        }
        SetTimer(window_, 1, 16, nullptr);
        draw();
        return kResultOk;
    }
    tresult removed() override {
        if (window_ != nullptr) KillTimer(window_, 1);
        if (context_ != nullptr) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
            context_ = nullptr;
        }
        if (dc_ != nullptr && window_ != nullptr) ReleaseDC(window_, dc_);
        dc_ = nullptr;
        return FaultView::removed();
    }
    // A frame of the animation: a background that changes colour and a
    // square that moves across it.
    void draw() {
        if (context_ == nullptr || !wglMakeCurrent(dc_, context_)) return;
        RECT r;
        GetClientRect(window_, &r);
        ++frame_count_;
        const float t = static_cast<float>(frame_count_ % 120) / 120.0f;
        glViewport(0, 0, r.right, r.bottom);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.1f + 0.5f * t, 0.2f, 0.6f - 0.4f * t, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(t * static_cast<float>(r.right - 60)), r.bottom / 3, 60, 60);
        glClearColor(0.95f, 0.9f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        SwapBuffers(dc_);
    }

private:
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    unsigned frame_count_ = 0;
};

LRESULT CALLBACK gl_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* view = reinterpret_cast<GlView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_PAINT) {
        ValidateRect(window, nullptr);
        if (view != nullptr) view->draw();
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_TIMER && view != nullptr) {
        view->draw();
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

class GlAnimated final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new GlView(); }
};
Registrar entry(editor_fault_entry<GlAnimated>(50, "GlAnimated"));

}  // namespace
