#include "runner/gpu_drawing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <type_traits>

#include "core/platform/text.h"
#include "runner/own_cpu.h"

namespace quarnel::runner {
namespace {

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

bool is_software_renderer(const std::string& name) {
    const std::string n = lower_ascii(name);
    for (const char* s : {"llvmpipe", "softpipe", "swrast", "software", "gdi generic", "basic render", "swiftshader"})
        if (n.find(s) != std::string::npos) return true;
    return false;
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

GlChild::GlChild(HWND parent, int width, int height) {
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

GlChild::~GlChild() {
    const GlApi& gl = gl_api();
    if (current_) gl.make_current(old_dc_, old_context_);
    if (context_ != nullptr) gl.delete_context(context_);
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
    if (window_ != nullptr) DestroyWindow(window_);
}

void GlChild::draw(int width, int height) {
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

void GlChild::clear_and_finish(bool bright) {
    const GlApi& gl = gl_api();
    gl.make_current(dc_, context_);
    gl.disable(kGlScissorTest);
    gl.clear_color(bright ? 0.9f : 0.1f, 0.4f, 0.3f, 1.0f);
    gl.clear(kGlColorBufferBit);
    gl.finish();
}

std::optional<suite::GlRendererFacts> gl_renderer_facts() {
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

}  // namespace quarnel::runner
