#include "runner/editor_frame.h"

#include "runner/gpu_drawing.h"

namespace quarnel::runner {
namespace {

constexpr const char* kDestroyCall = "エディターの枠を消す（DestroyWindow）";
constexpr const char* kShowCall = "エディターの枠を出す（ShowWindow・UpdateWindow。プラグインのウィンドウの処理が動く）";
constexpr const char* kHideCall = "エディターの枠を隠す（ShowWindow）";
constexpr const char* kMinimizeCall = "エディターの枠を最小化する（ShowWindow）";
constexpr const char* kFrontCall = "エディターの枠を前に出す（SetWindowPos）";
constexpr const char* kResizeCall = "エディターの枠の大きさを変える（SetWindowPos）";

bool g_class_registered = false;

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) return 0;
    if (message == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMaxTrackSize.x = 8256;
        info->ptMaxTrackSize.y = 8256;
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

bool register_frame_class() {
    if (g_class_registered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = frame_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kFrameClassName;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) g_class_registered = true;
    return g_class_registered;
}

EditorWindowWin::~EditorWindowWin() {
    if (bitmap_) DeleteObject(bitmap_);
    if (window_) {
        begin_call(*main_record_, kDestroyCall);
        DestroyWindow(window_);
        end_call(*main_record_);
    }
    if (live_ != nullptr && *live_ > 0) --*live_;
}

EditorWindowWin::EditorSize EditorWindowWin::client_size() {
    RECT r;
    if (!GetClientRect(window_, &r)) return EditorSize{};
    return EditorSize{r.right - r.left, r.bottom - r.top};
}

void EditorWindowWin::show() {
    begin_call(*main_record_, kShowCall);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    end_call(*main_record_);
}

void EditorWindowWin::hide() {
    begin_call(*main_record_, kHideCall);
    ShowWindow(window_, SW_HIDE);
    end_call(*main_record_);
}

void EditorWindowWin::bring_to_front() {
    begin_call(*main_record_, kFrontCall);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, 0x53);
    end_call(*main_record_);
}

void EditorWindowWin::minimize() {
    begin_call(*main_record_, kMinimizeCall);
    ShowWindow(window_, SW_SHOWMINNOACTIVE);
    end_call(*main_record_);
}

std::vector<std::string> EditorWindowWin::gpu_signs() { return collect_gpu_signs(window_); }

bool EditorWindowWin::set_client_size(EditorSize size) {
    if (size.width < 1 || size.width > 8192 || size.height < 1 || size.height > 8192) return false;
    UINT dpi = GetDpiForWindow(window_);
    if (dpi == 0) dpi = 96;
    RECT r{0, 0, size.width, size.height};
    if (!AdjustWindowRectExForDpi(&r, kFrameStyle, FALSE, kFrameExStyle, dpi)) return false;
    begin_call(*main_record_, kResizeCall);
    const BOOL ok = SetWindowPos(window_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, 0x216);
    end_call(*main_record_);
    return ok != FALSE;
}

}  // namespace quarnel::runner
