#include "app/render_device.h"

#include <windows.h>

#include <array>
#include <string_view>

namespace quarnel::app {
namespace {

constexpr wchar_t kProbeClass[] = L"PluginQuarnelRendererProbe";
constexpr unsigned kGlRenderer = 0x1F01;
// The names Mesa gives its CPU rasterisers, and Google's.
constexpr std::array<std::string_view, 4> kSoftwareRenderers = {"llvmpipe", "softpipe", "swrast", "SwiftShader"};

using GetStringFn = const unsigned char*(WINAPI*)(unsigned);
using CreateContextFn = HGLRC(WINAPI*)(HDC);
using MakeCurrentFn = BOOL(WINAPI*)(HDC, HGLRC);
using DeleteContextFn = BOOL(WINAPI*)(HGLRC);

std::string gl_renderer() {
    HMODULE gl = LoadLibraryW(L"opengl32.dll");
    if (!gl) return {};
    const auto get_string = reinterpret_cast<GetStringFn>(GetProcAddress(gl, "glGetString"));
    const auto create = reinterpret_cast<CreateContextFn>(GetProcAddress(gl, "wglCreateContext"));
    const auto make_current = reinterpret_cast<MakeCurrentFn>(GetProcAddress(gl, "wglMakeCurrent"));
    const auto remove = reinterpret_cast<DeleteContextFn>(GetProcAddress(gl, "wglDeleteContext"));
    std::string name;
    if (get_string && create && make_current && remove) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kProbeClass;
        wc.style = CS_OWNDC;
        RegisterClassW(&wc);
        HWND window = CreateWindowExW(0, kProbeClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
        HDC dc = window ? GetDC(window) : nullptr;
        PIXELFORMATDESCRIPTOR pfd{};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 32;
        const int format = dc ? ChoosePixelFormat(dc, &pfd) : 0;
        if (format != 0 && SetPixelFormat(dc, format, &pfd)) {
            if (HGLRC context = create(dc)) {
                if (make_current(dc, context)) {
                    if (const unsigned char* text = get_string(kGlRenderer)) name = reinterpret_cast<const char*>(text);
                    make_current(nullptr, nullptr);
                }
                remove(context);
            }
        }
        if (dc) ReleaseDC(window, dc);
        if (window) DestroyWindow(window);
        UnregisterClassW(kProbeClass, wc.hInstance);
    }
    FreeLibrary(gl);
    return name;
}

}  // namespace

std::string software_rasteriser_behind_device() {
    if (!GetModuleHandleW(L"wined3d.dll")) return {};
    const std::string renderer = gl_renderer();
    // Named by its first word ("llvmpipe"), the rest being its build.
    for (std::string_view software : kSoftwareRenderers)
        if (renderer.find(software) != std::string::npos) return renderer.substr(0, renderer.find(' '));
    return {};
}

}  // namespace quarnel::app
