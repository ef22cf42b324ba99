#include "runner/editor_desk.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/png.h"
#include "core/platform/text.h"
#include "core/protocol/requests.h"
#include "runner/own_cpu.h"

namespace quarnel::runner {
namespace {

using adapters::vst3::EditorSize;

constexpr wchar_t kClassName[] = L"QuarnelEditorFrame";
constexpr DWORD kStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;
constexpr UINT kResponseMessage = WM_APP + 0x141;

constexpr const char* kDestroyCall = "エディターの枠を消す（DestroyWindow）";
constexpr const char* kShowCall = "エディターの枠を出す（ShowWindow・UpdateWindow。プラグインのウィンドウの処理が動く）";
constexpr const char* kHideCall = "エディターの枠を隠す（ShowWindow）";
constexpr const char* kMinimizeCall = "エディターの枠を最小化する（ShowWindow）";
constexpr const char* kFrontCall = "エディターの枠を前に出す（SetWindowPos）";
constexpr const char* kResizeCall = "エディターの枠の大きさを変える（SetWindowPos）";
constexpr const char* kCaptureCall = "エディターの枠の画像を撮る（監視役の Windows.Graphics.Capture か PrintWindow）";
constexpr const char* kResponseLoopCall = "メッセージループ（応答の時間を測る。プラグインのタイマーやウィンドウの処理）";
constexpr const char* kBareOpenCall = "素のウィンドウを開いて閉じる（Quarnel の枠と子ウィンドウだけ。この PC の速さを測る）";
constexpr wchar_t kBareChildClass[] = L"QuarnelBareChild";

// A switch for the tests of what follows when the runner's own frame cannot
// be made: QUARNEL_TEST_FRAME_FAILS=n makes the n-th frame this runner opens,
// and every later one, fail as CreateWindowExW can on a starved desktop.
// Read once; unset, empty or not a number above 0 switches nothing.
constexpr wchar_t kFrameFailsSwitch[] = L"QUARNEL_TEST_FRAME_FAILS";
constexpr const char* kFrameFailsReason = "テスト用の切り替え（QUARNEL_TEST_FRAME_FAILS）で、わざと作らなかった";

std::uint64_t frame_fails_from() {
    static const std::uint64_t from = [] {
        wchar_t buffer[32];
        const DWORD n = GetEnvironmentVariableW(kFrameFailsSwitch, buffer, 32);
        if (n == 0 || n >= 32) return std::uint64_t{0};
        std::uint64_t value = 0;
        for (DWORD i = 0; i < n; ++i) {
            if (buffer[i] < L'0' || buffer[i] > L'9' || value > 1000000) return std::uint64_t{0};
            value = value * 10 + static_cast<std::uint64_t>(buffer[i] - L'0');
        }
        return value;
    }();
    return from;
}

bool g_class_registered = false;
// Set once PrintWindow gave a blank picture where the frame's own DC showed
// the child view's drawing.
bool g_print_window_leaves_children = false;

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

bool register_bare_child_class() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kBareChildClass;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) registered = true;
    return registered;
}

bool register_class() {
    if (g_class_registered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = frame_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) g_class_registered = true;
    return g_class_registered;
}

std::uint64_t steady_ns() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    const auto ticks = static_cast<std::uint64_t>(c.QuadPart), freq = static_cast<std::uint64_t>(f.QuadPart);
    return (ticks % freq) * 1000000000ull / freq + (ticks / freq) * 1000000000ull;
}

void wait_input(std::uint64_t deadline) {
    const std::uint64_t now = GetTickCount64();
    if (now >= deadline) return;
    const std::uint64_t left = deadline - now;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 15 ? left : 15), QS_ALLINPUT);
}

// The graphics libraries whose import marks a module that draws through the
// GPU, with the name a person knows them by.
struct GraphicsLibrary {
    const char* dll;
    const char* api;
};
constexpr GraphicsLibrary kGraphicsLibraries[] = {
    {"opengl32.dll", "OpenGL"}, {"d3d9.dll", "Direct3D"},   {"d3d10.dll", "Direct3D"}, {"d3d10_1.dll", "Direct3D"},
    {"d3d11.dll", "Direct3D"},  {"d3d12.dll", "Direct3D"}, {"dxgi.dll", "Direct3D"},
};

std::string lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The graphics libraries a loaded module imports, directly or delay-loaded,
// read from its mapped headers.
std::vector<std::string> graphics_imports(HMODULE module) {
    std::vector<std::string> found;
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    if (base == nullptr) return found;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x10000) return found;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return found;
    const std::uint32_t image_size = nt->OptionalHeader.SizeOfImage;
    const auto name_at = [&](std::uint32_t rva) -> std::string {
        if (rva == 0 || rva >= image_size) return {};
        const char* p = reinterpret_cast<const char*>(base + rva);
        return lower_ascii(std::string(p, strnlen(p, std::min<std::size_t>(260, image_size - rva))));
    };
    const auto note = [&](const std::string& dll) {
        for (const GraphicsLibrary& g : kGraphicsLibraries)
            if (dll == g.dll && std::find(found.begin(), found.end(), dll) == found.end()) found.push_back(dll);
    };
    const auto& dirs = nt->OptionalHeader.DataDirectory;
    if (nt->OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
        const IMAGE_DATA_DIRECTORY d = dirs[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (d.VirtualAddress != 0 && d.VirtualAddress < image_size) {
            const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + d.VirtualAddress);
            for (int i = 0; i < 4096 && entry[i].Name != 0; ++i) note(name_at(entry[i].Name));
        }
    }
    if (nt->OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT) {
        const IMAGE_DATA_DIRECTORY d = dirs[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
        if (d.VirtualAddress != 0 && d.VirtualAddress < image_size) {
            // The delay-load descriptor: attributes, then the library name's RVA.
            const auto* entry = reinterpret_cast<const std::uint32_t*>(base + d.VirtualAddress);
            for (int i = 0; i < 4096 && entry[i * 8 + 1] != 0; ++i) note(name_at(entry[i * 8 + 1]));
        }
    }
    return found;
}

std::string module_file_name(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring wide(path, n);
    const std::size_t slash = wide.find_last_of(L"\\/");
    if (slash != std::wstring::npos) wide.erase(0, slash + 1);
    try {
        return platform::to_utf8(wide);
    } catch (...) {
        return {};
    }
}

std::vector<std::string> collect_gpu_signs(HWND frame) {
    struct Walk {
        bool gl_format = false;
        std::vector<HMODULE> modules;
    } walk;
    EnumChildWindows(
        frame,
        [](HWND child, LPARAM l) -> BOOL {
            auto& w = *reinterpret_cast<Walk*>(l);
            if (HDC dc = GetDC(child)) {
                if (GetPixelFormat(dc) != 0) w.gl_format = true;
                ReleaseDC(child, dc);
            }
            const auto module = reinterpret_cast<HMODULE>(GetClassLongPtrW(child, GCLP_HMODULE));
            if (module != nullptr && module != GetModuleHandleW(nullptr) &&
                std::find(w.modules.begin(), w.modules.end(), module) == w.modules.end() && w.modules.size() < 16)
                w.modules.push_back(module);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    std::vector<std::string> signs;
    if (walk.gl_format) signs.emplace_back("子ウィンドウに OpenGL のピクセル形式がある");
    for (HMODULE m : walk.modules) {
        const std::vector<std::string> dlls = graphics_imports(m);
        if (dlls.empty()) continue;
        std::string text = module_file_name(m);
        if (text.empty()) text = "子ウィンドウのモジュール";
        text += " が ";
        for (std::size_t i = 0; i < dlls.size(); ++i) text += (i ? "・" : "") + dlls[i];
        text += " を使う";
        signs.push_back(std::move(text));
    }
    return signs;
}

// The few OpenGL entry points the runner's own GL check needs, loaded on
// first use so a runner that never meets a GPU-drawn editor never loads GL.
struct GlApi {
    bool loaded = false;
    HGLRC(WINAPI* create_context)(HDC) = nullptr;
    BOOL(WINAPI* delete_context)(HGLRC) = nullptr;
    BOOL(WINAPI* make_current)(HDC, HGLRC) = nullptr;
    HGLRC(WINAPI* current_context)() = nullptr;
    HDC(WINAPI* current_dc)() = nullptr;
    void(WINAPI* clear_color)(float, float, float, float) = nullptr;
    void(WINAPI* clear)(unsigned) = nullptr;
    void(WINAPI* enable)(unsigned) = nullptr;
    void(WINAPI* disable)(unsigned) = nullptr;
    void(WINAPI* scissor)(int, int, int, int) = nullptr;
    void(WINAPI* finish)() = nullptr;
    const unsigned char*(WINAPI* get_string)(unsigned) = nullptr;
};

const GlApi& gl_api() {
    static GlApi api;
    static bool tried = false;
    if (tried) return api;
    tried = true;
    HMODULE gl = LoadLibraryW(L"opengl32.dll");
    if (gl == nullptr) return api;
    const auto get = [gl](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(gl, name)));
        return fn != nullptr;
    };
    api.loaded = get(api.create_context, "wglCreateContext") & get(api.delete_context, "wglDeleteContext") &
                 get(api.make_current, "wglMakeCurrent") & get(api.current_context, "wglGetCurrentContext") &
                 get(api.current_dc, "wglGetCurrentDC") & get(api.clear_color, "glClearColor") &
                 get(api.clear, "glClear") & get(api.enable, "glEnable") & get(api.disable, "glDisable") &
                 get(api.scissor, "glScissor") & get(api.finish, "glFinish") & get(api.get_string, "glGetString");
    return api;
}

constexpr wchar_t kGlCheckClass[] = L"QuarnelGlCheck";
constexpr unsigned kGlColorBufferBit = 0x4000, kGlScissorTest = 0x0C11, kGlRenderer = 0x1F01;

// A child window of ours with an OpenGL context current on it; the thread's
// earlier context comes back when it ends, so a plug-in's GL drawing on this
// thread is not disturbed.
class GlChild {
public:
    GlChild(HWND parent, int width, int height) {
        const GlApi& gl = gl_api();
        if (!gl.loaded) {
            error_ = "OpenGL（opengl32.dll）を読み込めない";
            return;
        }
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kGlCheckClass;
        RegisterClassExW(&wc);  // a second registration fails harmlessly
        window_ = CreateWindowExW(0, kGlCheckClass, L"", (parent ? WS_CHILD | WS_VISIBLE : WS_POPUP) | WS_CLIPSIBLINGS,
                                  0, 0, width, height, parent, nullptr, wc.hInstance, nullptr);
        dc_ = window_ ? GetDC(window_) : nullptr;
        if (dc_ == nullptr) {
            error_ = "OpenGL で描く試しの窓を作れない";
            return;
        }
        PIXELFORMATDESCRIPTOR pfd{};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 32;
        const int format = ChoosePixelFormat(dc_, &pfd);
        if (format == 0 || !SetPixelFormat(dc_, format, &pfd) || (context_ = gl.create_context(dc_)) == nullptr) {
            error_ = "OpenGL の描く先を作れない";
            return;
        }
        old_context_ = gl.current_context();
        old_dc_ = gl.current_dc();
        if (!gl.make_current(dc_, context_)) {
            error_ = "OpenGL の描く先を使えない";
            return;
        }
        current_ = true;
        if (const unsigned char* name = gl.get_string(kGlRenderer))
            renderer_ = std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), 200));
    }
    ~GlChild() {
        const GlApi& gl = gl_api();
        if (current_) gl.make_current(old_dc_, old_context_);
        if (context_ != nullptr) gl.delete_context(context_);
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
        if (window_ != nullptr) DestroyWindow(window_);
    }
    bool ok() const { return current_; }
    const std::string& error() const { return error_; }
    const std::string& renderer() const { return renderer_; }
    // Two colours: a red ground and a green square, then shown.
    void draw(int width, int height) {
        const GlApi& gl = gl_api();
        gl.make_current(dc_, context_);
        gl.disable(kGlScissorTest);
        gl.clear_color(0.8f, 0.1f, 0.1f, 1.0f);
        gl.clear(kGlColorBufferBit);
        gl.enable(kGlScissorTest);
        gl.scissor(width / 4, height / 4, width / 2, height / 2);
        gl.clear_color(0.1f, 0.8f, 0.2f, 1.0f);
        gl.clear(kGlColorBufferBit);
        gl.disable(kGlScissorTest);
        gl.finish();
        SwapBuffers(dc_);
    }
    // One whole clear of the back buffer, waited for and never shown: a
    // software GL does it on its own threads, with no round trip to the
    // display.
    void clear_and_finish(bool bright) {
        const GlApi& gl = gl_api();
        gl.make_current(dc_, context_);
        gl.disable(kGlScissorTest);
        gl.clear_color(bright ? 0.9f : 0.1f, 0.4f, 0.3f, 1.0f);
        gl.clear(kGlColorBufferBit);
        gl.finish();
    }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    HGLRC old_context_ = nullptr;
    HDC old_dc_ = nullptr;
    bool current_ = false;
    std::string error_;
    std::string renderer_;
};

bool is_software_renderer(const std::string& name) {
    const std::string n = lower_ascii(name);
    for (const char* s : {"llvmpipe", "softpipe", "swrast", "software", "gdi generic", "basic render", "swiftshader"})
        if (n.find(s) != std::string::npos) return true;
    return false;
}

// What the runner's own GL check found: made once per process, the first
// time a GPU-drawn editor's picture came back uniform.
struct GlCalibration {
    bool done = false;
    bool gl = false;    // our own GL child could draw
    bool seen = false;  // and its picture, taken the way editors' are, showed it
    std::string error;
};
GlCalibration g_calibration;
bool g_calibrating = false;

// The pixels inside [x0, x1) × [y0, y1) are all of one colour (alpha included);
// an empty region counts as uniform.
bool region_uniform(std::span<const std::uint8_t> pixels, std::uint32_t width, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1) {
    if (x0 >= x1 || y0 >= y1) return true;
    std::uint32_t first;
    std::memcpy(&first, pixels.data() + (std::size_t(y0) * width + std::size_t(x0)) * 4, 4);
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) {
            std::uint32_t v;
            std::memcpy(&v, pixels.data() + (std::size_t(y) * width + std::size_t(x)) * 4, 4);
            if (v != first) return false;
        }
    return true;
}

class EditorWindowWin final : public suite::EditorWindow {
public:
    EditorWindowWin(HWND window, CallRecord& record, CaptureCallback& callback)
        : window_(window), main_record_(&record), capture_callback_(&callback) {}
    ~EditorWindowWin() override {
        if (bitmap_) DeleteObject(bitmap_);
        if (window_) {
            begin_call(*main_record_, kDestroyCall);
            DestroyWindow(window_);
            end_call(*main_record_);
        }
    }
    bool request_resize(EditorSize size) override { return !resizes_refused_ && set_client_size(size); }
    void* native_handle() override { return window_; }
    bool resize(EditorSize size) override { return set_client_size(size); }
    EditorSize client_size() override {
        RECT r;
        if (!GetClientRect(window_, &r)) return EditorSize{};
        return EditorSize{r.right - r.left, r.bottom - r.top};
    }
    void show() override {
        begin_call(*main_record_, kShowCall);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
        end_call(*main_record_);
    }
    void hide() override {
        begin_call(*main_record_, kHideCall);
        ShowWindow(window_, SW_HIDE);
        end_call(*main_record_);
    }
    suite::EditorCapture capture(std::string_view path) override;
    void refuse_resizes() override { resizes_refused_ = true; }
    std::uint32_t dpi() override { return GetDpiForWindow(window_); }
    void bring_to_front() override {
        begin_call(*main_record_, kFrontCall);
        SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, 0x53);
        end_call(*main_record_);
    }
    void minimize() override {
        begin_call(*main_record_, kMinimizeCall);
        ShowWindow(window_, SW_SHOWMINNOACTIVE);
        end_call(*main_record_);
    }
    std::vector<std::string> gpu_signs() override { return collect_gpu_signs(window_); }
    // A uniform picture of a view that shows GPU signs, where the runner's
    // own GL check says such drawing is not seen here: the reason, else empty.
    std::string gpu_unseen_reason(std::string_view path);

private:
    // The 32-bit top-down bitmap of the client size, made anew only when the
    // size changed; empty when it cannot be made.
    std::span<std::uint8_t> capture_bitmap(std::uint32_t width, std::uint32_t height) {
        if (bitmap_ == nullptr || bitmap_width_ != width || bitmap_height_ != height) {
            if (bitmap_) DeleteObject(bitmap_);
            bitmap_ = nullptr;
            bitmap_bits_ = nullptr;
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = static_cast<LONG>(width);
            bi.bmiHeader.biHeight = -static_cast<LONG>(height);
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (bitmap_ == nullptr || bits == nullptr) {
                if (bitmap_) DeleteObject(bitmap_);
                bitmap_ = nullptr;
                return {};
            }
            bitmap_bits_ = static_cast<std::uint8_t*>(bits);
            bitmap_width_ = width;
            bitmap_height_ = height;
        }
        return {bitmap_bits_, std::size_t(width) * height * 4};
    }

    bool set_client_size(EditorSize size) {
        if (size.width < 1 || size.width > 8192 || size.height < 1 || size.height > 8192) return false;
        UINT dpi = GetDpiForWindow(window_);
        if (dpi == 0) dpi = 96;
        RECT r{0, 0, size.width, size.height};
        if (!AdjustWindowRectExForDpi(&r, kStyle, FALSE, kExStyle, dpi)) return false;
        begin_call(*main_record_, kResizeCall);
        const BOOL ok = SetWindowPos(window_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, 0x216);
        end_call(*main_record_);
        return ok != FALSE;
    }

    HWND window_;
    CallRecord* main_record_;
    CaptureCallback* capture_callback_;
    bool resizes_refused_ = false;
    HBITMAP bitmap_ = nullptr;
    std::uint8_t* bitmap_bits_ = nullptr;
    std::uint32_t bitmap_width_ = 0, bitmap_height_ = 0;
};

suite::EditorCapture EditorWindowWin::capture(std::string_view path) {
    suite::EditorCapture out;
    begin_call(*main_record_, kCaptureCall);
    struct Leave {
        CallRecord* r;
        ~Leave() { end_call(*r); }
    } leave{main_record_};
    try {
        RECT client;
        if (!GetClientRect(window_, &client) || client.right <= 0 || client.bottom <= 0) {
            out.error = "枠の中の大きさが 0";
            return out;
        }
        const std::uint32_t width = static_cast<std::uint32_t>(client.right);
        const std::uint32_t height = static_cast<std::uint32_t>(client.bottom);
        RECT screen = client;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        SetLastError(0);
        bool have_monitor = false;
        if ((MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&screen), 2) != 0 || GetLastError() == 0) &&
            GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &mi)) {
            have_monitor = true;
            out.off_monitor = screen.left < mi.rcWork.left || screen.top < mi.rcWork.top ||
                              screen.right > mi.rcWork.right || screen.bottom > mi.rcWork.bottom;
        }
        if (!IsWindowVisible(window_) || IsIconic(window_)) {
            out.note = "枠が見えていない（隠れている・最小化）";
        } else if (*capture_callback_) {
            const RemoteCapture answer = (*capture_callback_)(reinterpret_cast<std::uint64_t>(window_), width, height,
                                                              core::file_name_of(path));
            // The supervisor answers ok only for a picture it took and stored
            // through Windows.Graphics.Capture; anything else it says why.
            if (answer.ok) {
                out.ok = true;
                out.method = "graphics_capture_supervisor";
                out.width = static_cast<std::int32_t>(width);
                out.height = static_cast<std::int32_t>(height);
                out.blank = answer.blank;
                out.edge_bottom_rows = static_cast<std::int32_t>(answer.edge_bottom_rows);
                out.edge_right_columns = static_cast<std::int32_t>(answer.edge_right_columns);
                if (out.blank) {
                    out.unseen_reason = gpu_unseen_reason(path);
                    out.unseen = !out.unseen_reason.empty();
                    if (out.unseen) out.blank = false;
                }
                return out;
            }
            out.note = answer.replied ? answer.error : "監視役から返事が来ない";
        } else {
            out.note = "監視役に撮ってもらう口がない";
        }
        out.method = "print_window";
        // The picture is taken, checked and encoded in the window's own
        // bitmap, kept for its next capture: a picture of a large editor is
        // megabytes, and fresh memory of that size costs more than the copy
        // itself on some systems (a blank picture is taken up to three times).
        std::span<std::uint8_t> pixels = capture_bitmap(width, height);
        bool taken = false;
        HDC window_dc = pixels.empty() ? nullptr : GetDC(window_);
        HDC memory_dc = window_dc ? CreateCompatibleDC(window_dc) : nullptr;
        if (memory_dc) {
            HGDIOBJ old = SelectObject(memory_dc, bitmap_);
            // Some systems (Wine among them) leave child windows out of
            // PrintWindow, and the plug-in's view is a child: the picture
            // would be the frame's empty background. The frame's own window
            // DC shows the children's drawing, so copy from there instead;
            // once PrintWindow was seen to leave children out, later
            // pictures go there first.
            const bool has_child = GetWindow(window_, GW_CHILD) != nullptr;
            const auto copy_from_window = [&] {
                if (!BitBlt(memory_dc, 0, 0, static_cast<int>(width), static_cast<int>(height), window_dc, 0, 0,
                            SRCCOPY))
                    return false;
                GdiFlush();
                return true;
            };
            if (has_child && g_print_window_leaves_children && copy_from_window() &&
                !core::protocol::is_blank_image(pixels, false)) {
                taken = true;
            } else {
                if (PrintWindow(window_, memory_dc, 3)) {
                    GdiFlush();
                    taken = true;
                }
                const bool printed_blank = taken && core::protocol::is_blank_image(pixels, false);
                if (has_child && (!taken || printed_blank) && copy_from_window()) {
                    if (printed_blank && !core::protocol::is_blank_image(pixels, false))
                        g_print_window_leaves_children = true;
                    taken = true;
                }
            }
            SelectObject(memory_dc, old);
            DeleteDC(memory_dc);
        }
        if (window_dc) ReleaseDC(window_, window_dc);
        if (!taken) {
            out.error = "ウィンドウを撮れない（PrintWindow が失敗した）";
            return out;
        }
        // Only the part on the monitor is judged: what lies beyond it reads
        // as a plain colour that the editor never drew.
        std::int32_t vx0 = 0, vy0 = 0, vx1 = static_cast<std::int32_t>(width), vy1 = static_cast<std::int32_t>(height);
        if (have_monitor) {
            vx0 = std::clamp<std::int32_t>(mi.rcMonitor.left - screen.left, 0, vx1);
            vy0 = std::clamp<std::int32_t>(mi.rcMonitor.top - screen.top, 0, vy1);
            vx1 = std::clamp<std::int32_t>(mi.rcMonitor.right - screen.left, vx0, vx1);
            vy1 = std::clamp<std::int32_t>(mi.rcMonitor.bottom - screen.top, vy0, vy1);
        }
        const bool partly_off = vx0 > 0 || vy0 > 0 || vx1 < static_cast<std::int32_t>(width) ||
                                vy1 < static_cast<std::int32_t>(height);
        const bool uniform_on_screen = region_uniform(pixels, width, vx0, vy0, vx1, vy1);
        if (!uniform_on_screen) {
            out.blank = false;
        } else if (partly_off) {
            out.unseen = true;
            out.unseen_reason = vx0 >= vx1 || vy0 >= vy1
                                    ? "枠が画面の外にあって、エディターが画面に出ていない"
                                    : "枠の一部が画面の外にはみ出していて、画面の中の部分は一色だった（外の部分は撮れない）";
        } else {
            out.unseen_reason = gpu_unseen_reason(path);
            out.unseen = !out.unseen_reason.empty();
            out.blank = !out.unseen;
        }
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        const auto edges = core::protocol::count_uniform_edges(pixels, width, height);
        out.edge_bottom_rows = static_cast<std::int32_t>(edges.bottom_rows);
        out.edge_right_columns = static_cast<std::int32_t>(edges.right_columns);
        std::string written;
        if (!platform::write_png(path, width, height, pixels, written)) {
            out.error = written;
            return out;
        }
        WIN32_FILE_ATTRIBUTE_DATA data;
        const std::wstring wide = platform::to_wide(path);
        if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) &&
            ((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > 16777216ull) {
            DeleteFileW(wide.c_str());
            out.error = "画像が大きすぎる（16 MB を超えた）";
            return out;
        }
        out.ok = true;
        out.width = static_cast<std::int32_t>(width);
        out.height = static_cast<std::int32_t>(height);
    } catch (const std::exception&) {
        out.ok = false;
        out.error = "画像を作る途中で、メモリが足りなくなった";
    }
    return out;
}

std::string EditorWindowWin::gpu_unseen_reason(std::string_view path) {
    if (g_calibrating) return {};
    const std::vector<std::string> signs = collect_gpu_signs(window_);
    if (signs.empty()) return {};
    if (!g_calibration.done) {
        // Once: a small frame of ours whose child draws two colours with
        // OpenGL, taken the same way as the editor's picture (beside it, under
        // a name of its own that is removed again).
        g_calibration.done = true;
        g_calibrating = true;
        std::string check_path(path);
        if (check_path.ends_with(".png")) check_path.resize(check_path.size() - 4);
        check_path += ".gl-check.png";
        RECT work{0, 0, 0, 0};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 0, 0};
        HWND frame = CreateWindowExW(kExStyle, kClassName, L"Quarnel（画像の撮り方の確かめ）", kStyle, work.left + 40,
                                     work.top + 40, 200, 160, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (frame == nullptr) {
            g_calibration.error = "確かめの枠を作れない";
        } else {
            EditorWindowWin check(frame, *main_record_, *capture_callback_);
            check.resize(EditorSize{160, 120});
            {
                GlChild child(frame, 160, 120);
                if (!child.ok()) {
                    g_calibration.error = child.error();
                } else {
                    g_calibration.gl = true;
                    ShowWindow(frame, SW_SHOWNOACTIVATE);
                    UpdateWindow(frame);
                    for (int i = 0; i < 3; ++i) {
                        child.draw(160, 120);
                        const std::uint64_t until = GetTickCount64() + 50;
                        MSG msg;
                        while (GetTickCount64() < until) {
                            while (PeekMessageW(&msg, frame, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                            Sleep(5);
                        }
                    }
                    const suite::EditorCapture c = check.capture(check_path);
                    g_calibration.seen = c.ok && !c.blank && !c.unseen;
                    if (!c.ok) g_calibration.error = c.error;
                }
            }
            ShowWindow(frame, SW_HIDE);
        }
        DeleteFileW(platform::to_wide(check_path).c_str());
        g_calibrating = false;
    }
    if (g_calibration.seen) return {};
    std::string text = "GPU の口で描くエディター（" + signs.front() + (signs.size() > 1 ? " ほか" : "") + "）で、";
    if (g_calibration.gl)
        text += "この PC の撮り方では、GPU で描いた画面が写らない（Quarnel が OpenGL で描いた試しの窓も、同じ撮り方で一色に写った）";
    else
        text += "GPU で描いた画面が写るかを確かめられなかった（" +
                (g_calibration.error.empty() ? std::string("確かめの画像を撮れない") : g_calibration.error) + "）";
    return text;
}

// How much of a software GL's drawing the runner's own process figure
// counts: a GL window of ours clears its large back buffer again and again
// for a moment, and what the figure gains beyond the drawing thread's own
// time is what the GL's own threads did (the runner's other threads wait
// meanwhile). It stops once that is plainly more than the clock's steps, or
// after a bounded time. Nothing is shown: a busy display server would make
// the moment mostly waiting.
constexpr std::uint64_t kGlThreadsEnoughUs = 100000;
constexpr std::uint64_t kGlThreadsMaxMs = 1500;

std::optional<suite::GlThreadsCheck> check_gl_threads() {
    constexpr int kSide = 1024;
    GlChild child(nullptr, kSide, kSide);
    if (!child.ok()) return std::nullopt;
    suite::GlThreadsCheck out;
    const std::uint64_t process_start = own_process_cpu_us(), thread_start = thread_cpu_us();
    if (process_start == 0) return std::nullopt;
    const std::uint64_t wall_start = GetTickCount64();
    while (GetTickCount64() - wall_start < kGlThreadsMaxMs) {
        child.clear_and_finish(out.draws % 2 == 0);
        ++out.draws;
        const std::uint64_t process = own_process_cpu_us() - process_start, thread = thread_cpu_us() - thread_start;
        out.other_threads_cpu_us = process > thread ? process - thread : 0;
        if (out.other_threads_cpu_us >= kGlThreadsEnoughUs) break;
    }
    out.drawing_ms = GetTickCount64() - wall_start;
    return out;
}

}  // namespace

std::optional<suite::GlRendererFacts> EditorDeskWin::gl_renderer() {
    static std::optional<suite::GlRendererFacts> facts;
    static bool asked = false;
    if (!asked) {
        asked = true;
        std::string renderer;
        {
            GlChild probe(nullptr, 16, 16);
            if (probe.ok()) renderer = probe.renderer();
        }
        if (!renderer.empty()) {
            facts = suite::GlRendererFacts{renderer, is_software_renderer(renderer), std::nullopt};
            if (facts->software) facts->threads = check_gl_threads();
        }
    }
    return facts;
}

std::unique_ptr<suite::EditorWindow> EditorDeskWin::open_window(std::string_view title, std::uint64_t index) {
    window_error_.clear();
    ++frames_opened_;
    if (frame_fails_from() != 0 && frames_opened_ >= frame_fails_from()) {
        window_error_ = kFrameFailsReason;
        return nullptr;
    }
    if (!register_class()) {
        window_error_ = "枠のウィンドウのクラスを登録できない（エラー " + std::to_string(GetLastError()) + "）";
        return nullptr;
    }
    RECT work{0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 0, 0};
    const int offset = static_cast<int>((index < 64 ? index : 64) * 30 + 40);
    std::wstring wide;
    try {
        wide = platform::to_wide(title);
    } catch (...) {
        wide = L"Plugin Quarnel";
    }
    HWND window = CreateWindowExW(kExStyle, kClassName, wide.c_str(), kStyle, work.left + offset, work.top + offset,
                                  640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        window_error_ = "CreateWindowExW がウィンドウを返さなかった（エラー " + std::to_string(GetLastError()) + "）";
        return nullptr;
    }
    return std::make_unique<EditorWindowWin>(window, *main_record_, capture_callback_);
}

std::optional<std::uint64_t> EditorDeskWin::bare_open_us() {
    if (!register_class() || !register_bare_child_class()) return std::nullopt;
    RECT work{0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 0, 0};
    std::optional<std::uint64_t> took;
    begin_call(*main_record_, kBareOpenCall);
    // What every editor's opening has in it, and nothing of a plug-in's: a
    // frame, a child window in it, the frame sized to the child, shown and
    // painted.
    const std::uint64_t start = steady_ns();
    HWND frame = CreateWindowExW(kExStyle, kClassName, L"Quarnel（素のウィンドウ）", kStyle, work.left + 40,
                                 work.top + 40, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (frame != nullptr) {
        HWND child = CreateWindowExW(0, kBareChildClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        RECT r{0, 0, 400, 300};
        if (child != nullptr && AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle)) {
            SetWindowPos(frame, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(frame, SW_SHOWNOACTIVATE);
            UpdateWindow(frame);
            took = (steady_ns() - start) / 1000;
        }
        ShowWindow(frame, SW_HIDE);
        DestroyWindow(frame);
    }
    end_call(*main_record_);
    return took;
}

void EditorDeskWin::pump_for(std::uint32_t ms) {
    // The time is checked between messages, so a plug-in whose messages take
    // long leaves the rest queued for the next wait instead of stretching
    // this one.
    const std::uint64_t deadline = GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            begin_call(*main_record_, kMessageLoopCall);
            for (int i = 0; i < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                if (msg.message != WM_QUIT) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                if (GetTickCount64() >= deadline) break;
            }
            end_call(*main_record_);
        }
        if (GetTickCount64() >= deadline) return;
        wait_input(deadline);
    }
}

std::int64_t EditorDeskWin::drain_messages(std::uint32_t ms) {
    const std::uint64_t deadline = GetTickCount64() + ms;
    std::int64_t count = 0;
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            begin_call(*main_record_, kMessageLoopCall);
            for (int i = 0; i < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                if (msg.message == WM_QUIT) continue;
                if (msg.message == WM_TIMER && msg.hwnd == nullptr) ++count;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            end_call(*main_record_);
        }
        if (GetTickCount64() >= deadline) return count;
        wait_input(deadline);
    }
}

suite::GuiObjectCounts EditorDeskWin::gui_objects() {
    suite::GuiObjectCounts c;
    c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    c.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    return c;
}

std::int64_t EditorDeskWin::message_response_us(std::uint32_t timeout_ms) {
    static std::uint64_t counter = 0;
    const std::uint64_t n = ++counter;
    const std::uint64_t start = steady_ns();
    if (!PostThreadMessageW(GetCurrentThreadId(), kResponseMessage, static_cast<WPARAM>(n), 0))
        return static_cast<std::int64_t>(timeout_ms) * 1000;
    const std::uint64_t deadline = GetTickCount64() + timeout_ms;
    while (GetTickCount64() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && msg.message == kResponseMessage) {
                if (msg.wParam == n) return static_cast<std::int64_t>((steady_ns() - start) / 1000);
                continue;
            }
            if (msg.message == WM_QUIT) continue;
            begin_call(*main_record_, kResponseLoopCall);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            end_call(*main_record_);
        }
        wait_input(deadline);
    }
    return static_cast<std::int64_t>(timeout_ms) * 1000;
}

}  // namespace quarnel::runner
