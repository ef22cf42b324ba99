#include "core/protocol/requests.h"

#include <vector>

#include <gtest/gtest.h>

namespace p = quarnel::core::protocol;

namespace {
std::string checkpoint(const std::string& test, const std::string& cls, const std::string& name) {
    return R"({"test": ")" + test + R"(", "class": ")" + cls + R"(", "name": ")" + name + R"("})";
}
std::string capture(const std::string& test, const std::string& file, const std::string& window,
                    const std::string& width, const std::string& height) {
    return R"({"test": ")" + test + R"(", "class": "", "file": ")" + file + R"(", "window": )" + window +
           R"(, "width": )" + width + R"(, "height": )" + height + "}";
}
}  // namespace

TEST(CheckpointRequest, Reading) {
    p::CheckpointRequest r;
    std::string err;
    EXPECT_TRUE(p::read_checkpoint_request(checkpoint("ui.open", "", "before"), r, err)) << err;
    EXPECT_EQ(r.name, "before");
    EXPECT_FALSE(p::read_checkpoint_request(checkpoint("ui.open", "0123456789abcdef0123456789abcdef", "x"), r, err));
    EXPECT_EQ(err, "テストの ID・クラス ID・名前の形が決まりに合わない");
    EXPECT_FALSE(p::read_checkpoint_request(R"({"test": "a", "class": ""})", r, err));
    EXPECT_EQ(err, "「name」がない、文字列ではない、または長すぎる");
    // Exactly 1024 bytes pass the shape step, 1025 do not.
    std::string base = checkpoint("a", "", "b");
    std::string padded = base.substr(0, base.size() - 1) + ", \"pad\": \"";
    padded += std::string(1024 - padded.size() - 2, 'x') + "\"}";
    ASSERT_EQ(padded.size(), 1024u);
    EXPECT_TRUE(p::read_checkpoint_request(padded, r, err)) << err;
    std::string longer = padded.substr(0, padded.size() - 2) + "x\"}";
    EXPECT_FALSE(p::read_checkpoint_request(longer, r, err));
    EXPECT_EQ(err, "長すぎる、UTF-8 として正しくない、または入れ子が深すぎる");
    EXPECT_FALSE(p::read_checkpoint_request("[1]", r, err));
    EXPECT_EQ(err, "オブジェクトではない");
    EXPECT_FALSE(p::read_checkpoint_request("{bad", r, err));
    EXPECT_EQ(err, "JSON として読めない");
}

TEST(CaptureRequest, ReadingAndValidity) {
    struct Case {
        std::string payload;
        bool ok;
        const char* error;
    };
    const char* rules = "テストの ID・クラス ID・ファイルの名前・ウィンドウ・大きさが決まりに合わない";
    const Case cases[] = {
        {capture("ui.resize", "ui.resize.1.png", "100", "640", "480"), true, ""},
        {capture("ui.resize", "ui.resize.1.png", "100", "8192", "1"), true, ""},
        {capture("ui.resize", "ui.resize.png", "100", "640", "480"), false, rules},
        {capture("ui.resize", "other.1.png", "100", "640", "480"), false, rules},
        {capture("ui.resize", "ui.resize.1.png", "0", "640", "480"), false, rules},
        {capture("ui.resize", "ui.resize.1.png", "100", "0", "480"), false, rules},
        {capture("ui.resize", "ui.resize.1.png", "9007199254740992", "1", "1"), false, rules},
        {capture("ui.resize", "ui.resize.1.png", "100", "8193", "480"), false, "「width」がない、数ではない、または範囲の外"},
        {capture("ui.resize", "ui.resize.1.png", "100", "640.0", "480"), false, "「width」がない、数ではない、または範囲の外"},
    };
    for (const auto& c : cases) {
        p::CaptureRequest r;
        std::string err;
        EXPECT_EQ(p::read_capture_request(c.payload, r, err), c.ok) << c.payload;
        if (!c.ok) {
            EXPECT_EQ(err, c.error) << c.payload;
            EXPECT_EQ(r.window, 0u);
            EXPECT_TRUE(r.file.empty());
        }
    }
}

namespace {
struct Image {
    std::uint32_t w, h;
    std::vector<std::uint8_t> px;
    Image(std::uint32_t w_, std::uint32_t h_, std::uint8_t v) : w(w_), h(h_), px(w_ * h_ * 4, v) {}
    void set(std::uint32_t x, std::uint32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
        auto* q = &px[(y * w + x) * 4];
        q[0] = b; q[1] = g; q[2] = r; q[3] = a;
    }
    void row(std::uint32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r) { for (std::uint32_t x = 0; x < w; ++x) set(x, y, b, g, r); }
};
}  // namespace

TEST(ImageChecks, BlankAndEdges) {
    Image white(4, 4, 255);
    EXPECT_TRUE(p::is_blank_image(white.px, true));
    white.set(1, 1, 0, 0, 255, 0);  // transparent red
    EXPECT_TRUE(p::is_blank_image(white.px, true));
    EXPECT_FALSE(p::is_blank_image(white.px, false));
    Image clear(2, 2, 0);
    EXPECT_TRUE(p::is_blank_image(clear.px, true));
    EXPECT_EQ(p::count_uniform_edges(Image(5, 5, 255).px, 5, 5).bottom_rows, 0u);

    Image img(10, 30, 255);
    for (std::uint32_t y = 0; y < 10; ++y) img.set(0, y, 10, 20, 30);
    auto e = p::count_uniform_edges(img.px, 10, 30);
    EXPECT_EQ(e.bottom_rows, 20u);
    EXPECT_EQ(e.right_columns, 9u);
    for (std::uint32_t y = 10; y < 30; ++y) img.row(y, 0, 0, 200);
    EXPECT_EQ(p::count_uniform_edges(img.px, 10, 30).bottom_rows, 0u);
    Image two(3, 3, 255);
    two.row(1, 0, 0, 0);
    two.row(0, 5, 5, 5);
    EXPECT_EQ(p::count_uniform_edges(two.px, 3, 3).bottom_rows, 1u);
    EXPECT_EQ(p::count_uniform_edges(std::span(two.px).first(8), 3, 3).bottom_rows, 0u);
}
