#include "core/platform/gui_services.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstring>

#include "core/platform/environment.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kEmptyOrHuge = "画像が空か、大きすぎる";
constexpr const char* kUnreadable = "画像を読めない（形が分からない・壊れている）";
constexpr const char* kConvertFailed = "画像を読めない";
constexpr const char* kNoOwner = "クリップボードの持ち主の窓がない";
constexpr const char* kNoConversion = "文字を変換できない";
constexpr const char* kClipboardBusy = "クリップボードを開けない（ほかのアプリが使っている）";

template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T** put() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

std::optional<RgbaImage> decode_image_rgba(std::span<const std::uint8_t> bytes, std::string& error,
                                           std::uint32_t limit) {
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFull) {
        error = kEmptyOrHuge;
        return std::nullopt;
    }
    ComInit com(COINIT_APARTMENTTHREADED);
    Ref<IWICImagingFactory> factory;
    Ref<IWICStream> stream;
    Ref<IWICBitmapDecoder> decoder;
    Ref<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()))) ||
        FAILED(factory->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) || FAILED(frame->GetSize(&width, &height))) {
        if (error.empty()) error = kUnreadable;
        return std::nullopt;
    }
    if (width == 0 || height == 0 || width > limit || height > limit) {
        error = "画像の大きさが範囲の外（" + std::to_string(width) + "×" + std::to_string(height) + "）";
        return std::nullopt;
    }
    Ref<IWICFormatConverter> converter;
    RgbaImage image;
    image.width = width;
    image.height = height;
    if (FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        error = kConvertFailed;
        return std::nullopt;
    }
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()), image.pixels.data()))) {
        error = kConvertFailed;
        return std::nullopt;
    }
    return image;
}

bool set_clipboard_text(void* window, std::string_view text, std::string& error) {
    if (!window) {
        error = kNoOwner;
        return false;
    }
    const std::wstring wide = to_wide(text);
    if (!text.empty() && wide.empty()) {
        error = kNoConversion;
        return false;
    }
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        opened = OpenClipboard(static_cast<HWND>(window)) != FALSE;
        if (!opened) Sleep(50);
    }
    if (!opened) {
        error = kClipboardBusy;
        return false;
    }
    DWORD failure = 0;
    bool failed = true;
    HGLOBAL memory = nullptr;
    if (!EmptyClipboard()) {
        failure = GetLastError();
    } else if (!(memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t)))) {
        failure = GetLastError();
    } else if (void* target = GlobalLock(memory); !target) {
        failure = GetLastError();
    } else {
        std::memcpy(target, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory)) {
            memory = nullptr;  // the clipboard owns it now
            failed = false;
        } else {
            failure = GetLastError();
        }
    }
    if (memory) GlobalFree(memory);
    CloseClipboard();
    if (failed) {
        error = "クリップボードに書けない（コード " + std::to_string(failure) + "）";
        return false;
    }
    return true;
}

}  // namespace quarnel::platform
