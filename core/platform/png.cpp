#include "core/platform/png.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kSizeMismatch = "画素の数が合わない";
constexpr const char* kPngWriteFailed = "PNG のファイルを書けない";

template <typename T>
struct PngRef {
    T* p = nullptr;
    ~PngRef() {
        if (p != nullptr) p->Release();
    }
    T** put() { return &p; }
    T* operator->() const { return p; }
};

bool encode(const std::wstring& path, UINT width, UINT height, std::span<std::uint8_t> pixels, bool& opened) {
    if (path.empty()) return false;
    PngRef<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()))))
        return false;
    PngRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.put()))) return false;
    if (FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))) return false;
    opened = true;
    PngRef<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()))) return false;
    if (FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) return false;
    PngRef<IWICBitmapFrameEncode> frame;
    PngRef<IPropertyBag2> options;
    if (FAILED(encoder->CreateNewFrame(frame.put(), options.put()))) return false;
    if (FAILED(frame->Initialize(options.p))) return false;
    if (FAILED(frame->SetSize(width, height))) return false;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA))
        return false;
    if (FAILED(frame->WritePixels(height, width * 4, static_cast<UINT>(pixels.size()), pixels.data())))
        return false;
    if (FAILED(frame->Commit())) return false;
    return SUCCEEDED(encoder->Commit());
}

}  // namespace

bool write_png(std::string_view path, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& pixels, std::string& error) {
    return write_png(path, width, height, std::span<std::uint8_t>(pixels), error);
}

bool write_png(std::string_view path, std::uint32_t width, std::uint32_t height,
               std::span<std::uint8_t> pixels, std::string& error) {
    if (pixels.size() != static_cast<std::uint64_t>(width) * height * 4) {
        error = kSizeMismatch;
        return false;
    }
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring p = extended_length_path(path);
    bool ok = false;
    // Only a file this call opened for writing is removed again: a path that
    // could not be opened (held by someone else, say) is not ours to delete.
    bool opened = false;
    try {
        ok = encode(p, width, height, pixels, opened);
    } catch (...) {
        ok = false;
    }
    if (SUCCEEDED(init)) CoUninitialize();
    if (!ok) {
        error = kPngWriteFailed;
        if (opened) DeleteFileW(p.c_str());
        return false;
    }
    return true;
}

}  // namespace quarnel::platform
