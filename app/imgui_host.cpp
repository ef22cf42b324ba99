#include "app/imgui_host.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>
#include <imgui_internal.h>

#include "app/embedded_documents.h"
#include "app/fonts.h"
#include "app/message_loop.h"
#include "app/render_device.h"
#include "app/window_size.h"
#include "core/platform/gui_services.h"
#include "core/platform/text.h"
#include "core/gui_messages/request.h"
#include "ui/model.h"
#include "ui/shell/draw.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

namespace quarnel::app {
namespace {

constexpr wchar_t kClassName[] = L"PluginQuarnelImGuiWindow";
constexpr wchar_t kTitle[] = L"Plugin Quarnel";
constexpr const char* kNoWindow = "窓を作れない";
constexpr const char* kNoDevice = "Direct3D 11 を使えない（WARP でも作れなかった）";
constexpr const char* kNoFont = "画面に使う OS のフォント（Segoe UI・Yu Gothic UI・Meiryo UI）を読めない";
constexpr const char* kRefused = "頼みを断られました: ";
constexpr int kIconResource = 1;
constexpr DWORD kCaretBlinkMs = 530;
constexpr DWORD kRunTickMs = 1000;
constexpr DWORD kOccludedPollMs = 200;
// A tooltip (a disabled button's reason) needs one more frame once the mouse
// has rested for ImGui's hover delay.
constexpr std::uint64_t kHoverSettleMs = 450;
// Frames drawn past the owed ones while the picture still changes from one
// frame to the next; a layout that never settles is left after these.
constexpr std::int32_t kSettleFrames = 30;

// Layouts of one frame at most: a box whose content keeps changing its
// height is shown after these. A new page's cards take two to measure
// themselves, and the page's scroll bar one more.
constexpr int kLayoutPasses = 4;

// Whether a box of the frame just laid out that fits its height to its
// content (a card, a notice) was sized from other content than it now
// holds, or was new and kept hidden while it measured itself.
bool fitted_boxes_unsettled() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || !(w->Flags & ImGuiWindowFlags_ChildWindow) || !(w->ChildFlags & ImGuiChildFlags_AutoResizeY))
            continue;
        if (w->HiddenFramesCannotSkipItems > 0 || (w->Hidden && !w->SkipItems)) return true;
        if (w->SkipItems) continue;  // out of view: nothing of it is shown
        const float measured =
            IM_TRUNC(ImMax(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - w->DC.CursorStartPos.y);
        if (std::fabs(measured - w->ContentSizeIdeal.y) > 0.5f) return true;
    }
    return false;
}

// Whether a scrolling window of the frame just laid out showed its vertical
// scroll bar while its content now fits, or the other way round: the bar
// follows the content of the frame before (a screen's first frame takes the
// last screen's), and the next frame would show the page re-flowed to the
// other width.
bool scrollbars_unsettled() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || w->Hidden || w->SkipItems || w->Collapsed) continue;
        if (w->Flags & (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysVerticalScrollbar)) continue;
        if ((w->ChildFlags & ImGuiChildFlags_AutoResizeY) || w->AutoFitFramesY > 0) continue;
        const float content = w->ContentSizeExplicit.y != 0.0f
                                  ? w->ContentSizeExplicit.y
                                  : IM_TRUNC(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
        const bool needed = content + w->WindowPadding.y * 2 > w->InnerRect.GetHeight() + w->ScrollbarSizes.y;
        if (needed != w->ScrollbarY) return true;
    }
    return false;
}

// A fingerprint of what one frame shows and of where its windows stand:
// every vertex, index and draw command, and each active window's place,
// size, content size and scroll. ImGui lays out from the frame before (a
// card fitted to its content, a scroll limit, a child skipped while it was
// out of view), so a frame that differs from the last one may still be
// followed by another that differs.
std::uint64_t frame_fingerprint() {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        std::size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            h = (h ^ word) * 0x100000001b3ull;
            h ^= h >> 29;
        }
        for (; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    if (const ImDrawData* data = ImGui::GetDrawData()) {
        for (const ImDrawList* list : data->CmdLists) {
            mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                const std::uint32_t counts[3] = {cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount};
                mix(&cmd.ClipRect, sizeof cmd.ClipRect);
                mix(counts, sizeof counts);
            }
        }
    }
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active) continue;
        const ImVec2 place[5] = {w->Pos, w->Size, w->ContentSize, w->Scroll, w->ScrollMax};
        mix(place, sizeof place);
    }
    return h;
}

// The presses and releases of the mouse's buttons over the client area.
bool is_button_message(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_XBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

template <typename T>
void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

struct HostTexture {
    ID3D11ShaderResourceView* view = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

ui::Texture to_ui_texture(const HostTexture& t) {
    ui::Texture out;
    if (t.view) {
        out.ref = ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<std::uintptr_t>(t.view)));
        out.width = t.width;
        out.height = t.height;
    }
    return out;
}

std::optional<platform::RgbaImage> icon_image() {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 64, 64, LR_DEFAULTCOLOR));
    if (!icon) return std::nullopt;
    ICONINFO info{};
    std::optional<platform::RgbaImage> image;
    if (GetIconInfo(icon, &info) && info.hbmColor) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = 64;
        bmi.bmiHeader.biHeight = -64;  // top-down
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint8_t> pixels(16384);
        HDC dc = GetDC(nullptr);
        const int lines = GetDIBits(dc, info.hbmColor, 0, 64, pixels.data(), &bmi, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
        if (lines == 64) {
            bool any_alpha = false;
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                std::swap(pixels[i], pixels[i + 2]);
                any_alpha = any_alpha || pixels[i + 3] != 0;
            }
            if (!any_alpha)
                for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
            image = platform::RgbaImage{64, 64, std::move(pixels)};
        }
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return image;
}

}  // namespace

struct ImGuiHost::Impl {
    Options options;
    UiCallbacks callbacks;
    HWND window = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swap_chain = nullptr;
    ID3D11RenderTargetView* render_target = nullptr;
    bool software_device = false;
    // The software rasteriser behind a device created as hardware; empty
    // when a GPU draws (or WARP, which `software_device` tells).
    std::string software_rasteriser;
    bool imgui_ready = false;
    bool minimized = false;
    bool occluded = false;
    std::int32_t frames_owed = 3;
    std::int32_t settle_left = kSettleFrames;
    std::uint64_t last_fingerprint = 0;
    float dpi_scale = 1.0f;
    float applied_scale = 0.0f;
    std::uint64_t next_request_id = 1;
    ui::Model model;
    FontSet fonts;
    HostTexture icon;
    HostTexture logo;
    std::string terms;
    std::map<std::string, HostTexture> textures;
    std::string first_error;
    std::atomic<std::uint64_t> frames_drawn{0};
    std::uint64_t hover_settle_due = 0;  // 0: nothing to settle

    explicit Impl(Options o) : options(std::move(o)) {}
    ~Impl();

    // Every change (input, a message, a request, a resize) owes three frames
    // and a fresh allowance of settling frames.
    void owe(std::int32_t frames) {
        frames_owed = std::max(frames_owed, frames);
        settle_left = kSettleFrames;
    }
    // After a frame: while its picture differs from the one before, one more
    // frame is owed, so the loop sleeps only on a settled picture.
    void settle(std::uint64_t fingerprint) {
        if (fingerprint != last_fingerprint && settle_left > 0) {
            --settle_left;
            frames_owed = std::max(frames_owed, 1);
        }
        last_fingerprint = fingerprint;
    }
    bool create_device(std::string& error);
    bool create_render_target();
    HostTexture create_texture(const platform::RgbaImage& image);
    void send_request(std::string_view type, std::string_view payload);
    void flush_requests();
    ui::Texture load_texture(const std::string& key);
    bool render_frame();
    long present(UINT sync, UINT flags) {
        const long result = swap_chain->Present(sync, flags);
        return options.present ? options.present(sync, flags, result) : result;
    }
    void apply_scale_if_changed() {
        if (dpi_scale != applied_scale) {
            applied_scale = dpi_scale;
            apply_style(dpi_scale);
        }
    }
    DWORD wait_time() const;
    void keep_window_size();
    void prune_images();
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void deliver(const std::string& text);
};

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<ImGuiHost::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!impl) return DefWindowProcW(window, message, wparam, lparam);
    if (!impl->window) impl->window = window;  // messages of the creation itself
    try {
        return impl->handle(message, wparam, lparam);
    } catch (...) {
        keep_current_exception();
        return 0;
    }
}

void keep_first_error(ImGuiContext* ctx, void* user_data, const char* message) {
    auto* impl = static_cast<ImGuiHost::Impl*>(user_data);
    if (!impl->first_error.empty()) return;
    const ImGuiWindow* current = ctx->CurrentWindow;
    impl->first_error = std::string("窓 ") + (current && current->Name ? current->Name : "（なし）") + ": " + message;
}

}  // namespace

ImGuiHost::Impl::~Impl() {
    if (imgui_ready) {
        ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
    }
    release(icon.view);
    release(logo.view);
    for (auto& [key, t] : textures) release(t.view);
    release(render_target);
    release(swap_chain);
    release(context);
    release(device);
    if (window) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

bool ImGuiHost::Impl::create_device(std::string& error) {
    DXGI_SWAP_CHAIN_DESC sd{};
    sd.BufferDesc.RefreshRate = {60, 1};
    sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.SampleDesc = {1, 0};
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.BufferCount = 2;
    sd.OutputWindow = window;
    sd.Windowed = TRUE;
    sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL got{};
    auto create = [&](D3D_DRIVER_TYPE type) {
        return D3D11CreateDeviceAndSwapChain(nullptr, type, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &sd, &swap_chain,
                                             &device, &got, &context);
    };
    bool ok = false;
    if (!options.software_render) ok = SUCCEEDED(create(D3D_DRIVER_TYPE_HARDWARE));
    if (ok) software_rasteriser = software_rasteriser_behind_device();
    if (!ok) {
        release(swap_chain);
        release(device);
        release(context);
        ok = SUCCEEDED(create(D3D_DRIVER_TYPE_WARP));
        software_device = ok;
        if (!ok) {
            error = kNoDevice;
            return false;
        }
    }
    return create_render_target();
}

bool ImGuiHost::Impl::create_render_target() {
    ID3D11Texture2D* buffer = nullptr;
    if (FAILED(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))) || !buffer)
        return false;
    const bool ok = SUCCEEDED(device->CreateRenderTargetView(buffer, nullptr, &render_target));
    buffer->Release();
    return ok;
}

HostTexture ImGuiHost::Impl::create_texture(const platform::RgbaImage& image) {
    HostTexture out;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = image.width;
    desc.Height = image.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = image.pixels.data();
    data.SysMemPitch = image.width * 4;
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, &data, &texture)) || !texture) return out;
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = 1;
    if (SUCCEEDED(device->CreateShaderResourceView(texture, &view, &out.view)) && out.view) {
        out.width = static_cast<std::int32_t>(image.width);
        out.height = static_cast<std::int32_t>(image.height);
    }
    texture->Release();
    return out;
}

void ImGuiHost::Impl::send_request(std::string_view type, std::string_view payload) {
    const std::uint64_t id = next_request_id++;
    const std::string text = core::gui_messages::request_json(type, id, payload);
    std::string error;
    if (!callbacks.request || !callbacks.request(text, error)) model.notice = ui::Notice{2, kRefused + error};
    owe(3);
}

void ImGuiHost::Impl::flush_requests() {
    model.now_ms = GetTickCount64();
    for (auto& [type, payload] : model.take_requests()) send_request(type, payload);
}

void ImGuiHost::Impl::deliver(const std::string& text) {
    model.now_ms = GetTickCount64();
    if (options.message_filter) ui::apply_message(model, options.message_filter(text));
    else ui::apply_message(model, text);
    prune_images();
    flush_requests();
    owe(3);
}

// Images and textures are kept only for the run the screens show (the open
// result and the image viewer); the others are dropped and fetched again when
// their run is shown again, so the caches stay bounded however many runs are
// looked at.
void ImGuiHost::Impl::prune_images() {
    auto shown = [this](const std::string& key) {
        const std::string run = key.substr(0, key.find('|'));
        return (model.document && model.document->run_id == run) ||
               (model.image_viewer && model.image_viewer->run_id == run);
    };
    for (auto it = model.images.begin(); it != model.images.end();) {
        if (!it->second.pending && !shown(it->first)) it = model.images.erase(it);
        else ++it;
    }
    for (auto it = textures.begin(); it != textures.end();) {
        if (!shown(it->first)) {
            release(it->second.view);
            it = textures.erase(it);
        } else {
            ++it;
        }
    }
}

ui::Texture ImGuiHost::Impl::load_texture(const std::string& key) {
    if (auto it = textures.find(key); it != textures.end()) return to_ui_texture(it->second);
    auto entry = model.images.find(key);
    if (entry == model.images.end() || entry->second.pending || entry->second.bytes.empty()) return {};
    std::string error;
    const auto& bytes = entry->second.bytes;
    HostTexture texture;
    if (auto image = platform::decode_image_rgba(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, error, 8192))
        texture = create_texture(*image);
    else
        entry->second.error = error;
    textures[key] = texture;
    return to_ui_texture(texture);
}

bool ImGuiHost::Impl::render_frame() {
    apply_scale_if_changed();
    model.now_ms = GetTickCount64();
    model.software_render = software_device;
    model.software_rasteriser = software_rasteriser;
    const auto frame_start = std::chrono::steady_clock::now();
    ui::ViewContext view;
    view.model = &model;
    view.font_regular = fonts.regular;
    view.font_bold = fonts.bold;
    view.font_mono = fonts.mono;
    view.icon = to_ui_texture(icon);
    view.logo = to_ui_texture(logo);
    view.terms = terms;
    view.scale = applied_scale;
    view.send = [this](std::string_view type, std::string_view payload) { send_request(type, payload); };
    view.item_rects = options.item_rects;
    view.load_texture = [this](const std::string& key) { return load_texture(key); };
    // A frame in which a box fitted to its content is new, or holds other
    // content than before, is laid out again before it is shown: shown, it
    // would hold the height of what the frame before laid out, and a notice
    // would stand as an empty band with its text cut away. So is a frame
    // whose page took the scroll bar of the page before.
    for (int pass = 0;; ++pass) {
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        if (options.draw) options.draw(view);
        else ui::draw(view);
        ImGui::Render();
        if (pass + 1 >= kLayoutPasses || (!fitted_boxes_unsettled() && !scrollbars_unsettled())) break;
    }
    settle(frame_fingerprint());
    if (options.frame_span)
        options.frame_span(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - frame_start).count());
    flush_requests();
    const float clear[4] = {232 / 255.0f, 237 / 255.0f, 244 / 255.0f, 1.0f};
    context->OMSetRenderTargets(1, &render_target, nullptr);
    context->ClearRenderTargetView(render_target, clear);
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    frames_drawn.fetch_add(1);
    const bool keep_going = options.after_frame ? options.after_frame() : true;
    occluded = present(1, 0) == DXGI_STATUS_OCCLUDED;
    return keep_going;
}

DWORD ImGuiHost::Impl::wait_time() const {
    DWORD wait = INFINITE;
    const std::uint64_t now = GetTickCount64();
    if (imgui_ready && ImGui::GetIO().WantTextInput) wait = std::min(wait, kCaretBlinkMs);
    if (model.run && model.run->running) wait = std::min(wait, kRunTickMs);
    // The earliest of the Model's three timers, and the hover settle.
    auto until = [&](std::uint64_t due) {
        const std::uint64_t left = due > now ? due - now : 1;
        return static_cast<DWORD>(std::clamp<std::uint64_t>(left, 1, 1000));
    };
    for (const ui::RequestTimer* t : {&model.estimate_timer, &model.history_timer, &model.profile_check_timer})
        if (t->armed) wait = std::min(wait, until(t->due_ms));
    if (hover_settle_due != 0) wait = std::min(wait, until(hover_settle_due));
    return wait;
}

// The size the window has when the loop ends, its normal (not maximised)
// client area in pixels at 96 DPI, for the next start. A failure to keep
// it costs only the size: it is not told.
void ImGuiHost::Impl::keep_window_size() {
    if (options.window_size_file.empty() || !window) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return;
    const UINT dpi = GetDpiForWindow(window) ? GetDpiForWindow(window) : 96;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    const RECT& r = placement.rcNormalPosition;
    const float scale = dpi / 96.0f;
    WindowSize size;
    size.width = static_cast<int>(((r.right - r.left) - (frame.right - frame.left)) / scale + 0.5f);
    size.height = static_cast<int>(((r.bottom - r.top) - (frame.bottom - frame.top)) / scale + 0.5f);
    size.width = std::clamp(size.width, kMinClientWidth, kMaxClientSide);
    size.height = std::clamp(size.height, kMinClientHeight, kMaxClientSide);
    size.maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window);
    std::string ignored;
    write_window_size(options.window_size_file, size, ignored);
}

LRESULT ImGuiHost::Impl::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // A button's press and release carry where they happened. The back end
    // takes the pointer's place from the moves before them alone, and ImGui
    // plays queued input one change per frame: a leave (the system's, or a
    // window that opened over the pointer and went) or no move at all
    // between the last frame and the click put a press and release that
    // both reached the window outside what they landed on, so the click
    // was lost. Each press and release is placed where it says it was.
    if (imgui_ready && is_button_message(message))
        ImGui::GetIO().AddMousePosEvent(static_cast<float>(GET_X_LPARAM(lparam)),
                                        static_cast<float>(GET_Y_LPARAM(lparam)));
    if (imgui_ready && ImGui_ImplWin32_WndProcHandler(window, message, wparam, lparam)) {
        owe(3);
        return 1;
    }
    switch (message) {
    case WM_SIZE:
        minimized = wparam == SIZE_MINIMIZED;
        if (!minimized && swap_chain && LOWORD(lparam) != 0 && HIWORD(lparam) != 0) {
            release(render_target);
            swap_chain->ResizeBuffers(0, LOWORD(lparam), HIWORD(lparam), DXGI_FORMAT_UNKNOWN, 0);
            create_render_target();
            owe(3);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        owe(3);
        return 0;
    }
    case WM_CLOSE:
        if (callbacks.close) callbacks.close();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETMINMAXINFO: {
        RECT r{0, 0, static_cast<LONG>(1280 * dpi_scale), static_cast<LONG>(720 * dpi_scale)};
        AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi_scale * 96));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
        return 0;
    }
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wparam);
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        std::wstring path(length, L'\0');
        if (length > 0) DragQueryFileW(drop, 0, path.data(), length + 1);
        DragFinish(drop);
        owe(3);
        if (!path.empty() && callbacks.drop) callbacks.drop(platform::to_utf8(path));
        return 0;
    }
    case WM_DPICHANGED: {
        dpi_scale = HIWORD(wparam) / 96.0f;
        const RECT* r = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        owe(3);
        return 0;
    }
    default:
        break;
    }
    if (message == WM_ACTIVATE || message == WM_SETFOCUS || message == WM_KILLFOCUS ||
        (message >= WM_KEYDOWN && message <= WM_UNICHAR) || (message >= WM_MOUSEMOVE && message <= WM_MOUSEHWHEEL)) {
        owe(3);
        // A wheel turn moves the page under a resting pointer just as a move
        // moves the pointer over it.
        if (message == WM_MOUSEMOVE || message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL)
            hover_settle_due = GetTickCount64() + kHoverSettleMs;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

ImGuiHost::ImGuiHost(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

ImGuiHost::~ImGuiHost() = default;

bool ImGuiHost::start(UiCallbacks callbacks, std::string& error) {
    Impl& h = *impl_;
    h.callbacks = std::move(callbacks);
    h.terms = std::string(terms_text());
    const HINSTANCE instance = GetModuleHandleW(nullptr);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);

    const UINT system_dpi = GetDpiForSystem();
    h.dpi_scale = system_dpi / 96.0f;
    // The size the window had when the program last ended, else 1440 x 900.
    const std::optional<WindowSize> kept =
        h.options.window_size_file.empty() ? std::nullopt : read_window_size(h.options.window_size_file);
    const int client_width = kept ? kept->width : 1440;
    const int client_height = kept ? kept->height : 900;
    RECT r{0, 0, static_cast<LONG>(client_width * h.dpi_scale), static_cast<LONG>(client_height * h.dpi_scale)};
    AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, system_dpi);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG width = std::min(work.right - work.left, r.right - r.left);
    const LONG height = std::min(work.bottom - work.top, r.bottom - r.top);
    const LONG x = work.left + (work.right - work.left - width) / 2;
    const LONG y = work.top + (work.bottom - work.top - height) / 2;
    h.window = CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                               instance, &h);
    if (!h.window) {
        error = kNoWindow;
        return false;
    }
    h.dpi_scale = GetDpiForWindow(h.window) / 96.0f;
    if (h.dpi_scale <= 0) h.dpi_scale = 1.0f;
    if (!h.create_device(error)) return false;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (h.options.item_rects) {
        io.ConfigErrorRecoveryEnableAssert = false;
        ImGuiContext* ctx = ImGui::GetCurrentContext();
        ctx->ErrorCallback = keep_first_error;
        ctx->ErrorCallbackUserData = &h;
    }
    ImGui_ImplWin32_Init(h.window);
    ImGui_ImplDX11_Init(h.device, h.context);
    h.imgui_ready = true;

    if (!load_fonts(h.fonts, h.options.fonts_folder.empty() ? windows_fonts_folder() : h.options.fonts_folder)) {
        error = kNoFont;
        return false;
    }
    h.apply_scale_if_changed();

    if (auto image = icon_image()) h.icon = h.create_texture(*image);
    const std::string_view logo = logo_png();
    std::string ignored;
    if (auto image = platform::decode_image_rgba({reinterpret_cast<const std::uint8_t*>(logo.data()), logo.size()},
                                                 ignored, 4096))
        h.logo = h.create_texture(*image);

    DragAcceptFiles(h.window, TRUE);
    if (HANDLE big = LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                GetSystemMetrics(SM_CYICON), LR_SHARED))
        SendMessageW(h.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (HANDLE small = LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED))
        SendMessageW(h.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    ShowWindow(h.window, kept && kept->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(h.window);

    for (const char* type : {"ready", "settings_get", "licenses", "usage", "setup_status"}) h.send_request(type, {});
    return true;
}

void ImGuiHost::deliver(const std::string& message) { impl_->deliver(message); }

HWND__* ImGuiHost::native_window() { return impl_->window; }

void ImGuiHost::run() {
    Impl& h = *impl_;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                h.keep_window_size();
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            rethrow_kept_exception();
        }
        // ImGui takes one queued input transition per frame: keep drawing
        // while its queue holds events, or a fast click would be lost.
        if (h.imgui_ready && ImGui::GetCurrentContext()->InputEventsQueue.Size > 0) h.owe(1);
        if (h.window && !h.minimized && (h.options.after_frame || h.frames_owed > 0)) {
            if (h.occluded && !h.options.after_frame) {
                if (h.present(0, DXGI_PRESENT_TEST) == DXGI_STATUS_OCCLUDED) {
                    MsgWaitForMultipleObjects(0, nullptr, FALSE, kOccludedPollMs, QS_ALLINPUT | QS_TOUCH | QS_POINTER);
                    continue;
                }
                h.occluded = false;
            }
            if (h.frames_owed > 0) --h.frames_owed;
            if (!h.render_frame()) PostQuitMessage(0);
            continue;
        }
        const DWORD wait = h.wait_time();
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT | QS_TOUCH | QS_POINTER) != WAIT_TIMEOUT)
            continue;
        const std::uint64_t now = GetTickCount64();
        h.model.now_ms = now;
        for (auto& [type, payload] : h.model.take_requests()) h.send_request(type, payload);
        if (h.hover_settle_due != 0 && now >= h.hover_settle_due) {
            h.hover_settle_due = 0;
            h.owe(3);
        }
        h.owe(1);
    }
}

ui::Model& ImGuiHost::model() { return impl_->model; }

ui::Texture ImGuiHost::texture_for(const std::string& key) { return impl_->load_texture(key); }

std::size_t ImGuiHost::cached_textures() const { return impl_->textures.size(); }

std::uint64_t ImGuiHost::frames_drawn() const { return impl_->frames_drawn.load(); }

bool ImGuiHost::software_device() const { return impl_->software_device; }

const std::string& ImGuiHost::first_error() const { return impl_->first_error; }

float ImGuiHost::ui_scale() const { return impl_->applied_scale; }

ImFont* ImGuiHost::font(int which) const {
    return which == 1 ? impl_->fonts.bold : which == 2 ? impl_->fonts.mono : impl_->fonts.regular;
}

std::vector<std::uint8_t> ImGuiHost::read_back_buffer(std::uint32_t& width, std::uint32_t& height) {
    Impl& h = *impl_;
    width = height = 0;
    if (!h.swap_chain) return {};
    ID3D11Texture2D* back = nullptr;
    if (FAILED(h.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back))) || !back)
        return {};
    D3D11_TEXTURE2D_DESC desc{};
    back->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    std::vector<std::uint8_t> pixels;
    if (SUCCEEDED(h.device->CreateTexture2D(&desc, nullptr, &staging)) && staging) {
        h.context->CopyResource(staging, back);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(h.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            width = desc.Width;
            height = desc.Height;
            pixels.resize(static_cast<std::size_t>(width) * height * 4);
            for (std::uint32_t row = 0; row < height; ++row)
                std::memcpy(pixels.data() + static_cast<std::size_t>(row) * width * 4,
                            static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(row) * mapped.RowPitch,
                            static_cast<std::size_t>(width) * 4);
            h.context->Unmap(staging, 0);
        }
        staging->Release();
    }
    back->Release();
    return pixels;
}

}  // namespace quarnel::app
