#include "core/platform/png.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace qp = quarnel::platform;

namespace {

std::string scratch(const std::string& name) {
    return std::string(QUARNEL_TEST_TMP_DIR) + "\\platform_png_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// Decodes a PNG back to 32-bit BGRA through WIC.
bool decode(const std::string& path, UINT& width, UINT& height, std::vector<std::uint8_t>& pixels) {
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return false;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = SUCCEEDED(factory->CreateDecoderFromFilename(qp::to_wide(path).c_str(), nullptr, GENERIC_READ,
                                                           WICDecodeMetadataCacheOnDemand, &decoder)) &&
              SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
              SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
              SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                              0.0, WICBitmapPaletteTypeCustom));
    if (ok) {
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        ok = SUCCEEDED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data()));
    }
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    factory->Release();
    return ok;
}

}  // namespace

TEST(Png, RoundTripsPixelsAndMakesThemOpaque) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the writer copes with either apartment
    const UINT w = 7, h = 5;
    std::vector<std::uint8_t> pixels(w * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::string path = scratch("round.png");
    std::string error;
    ASSERT_TRUE(qp::write_png(path, w, h, pixels, error)) << error;
    for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255);
    UINT rw = 0, rh = 0;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(decode(path, rw, rh, back));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, pixels);

    std::vector<std::uint8_t> black(4 * 4 * 4, 0);
    ASSERT_TRUE(qp::write_png(path, 4, 4, black, error)) << error;
    ASSERT_TRUE(decode(path, rw, rh, back));
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], i % 4 == 3 ? 255 : 0);
    qp::delete_file(path, error);
    CoUninitialize();
}

TEST(Png, RefusalsLeaveNoFile) {
    const std::string path = scratch("keep.png");
    std::string error;
    ASSERT_TRUE(qp::write_file(path, "existing", error));
    std::vector<std::uint8_t> short_buffer(3 * 3 * 4 - 1);
    EXPECT_FALSE(qp::write_png(path, 3, 3, short_buffer, error));
    EXPECT_EQ(error, "画素の数が合わない");
    EXPECT_EQ(qp::path_kind(path), qp::PathKind::file);
    qp::delete_file(path, error);

    const std::string missing = scratch("no\\such\\folder\\x.png");
    std::vector<std::uint8_t> pixels(16, 0);
    error.clear();
    EXPECT_FALSE(qp::write_png(missing, 2, 2, pixels, error));
    EXPECT_EQ(error, "PNG のファイルを書けない");
    EXPECT_EQ(qp::path_kind(missing), qp::PathKind::missing);
}
