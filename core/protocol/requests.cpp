#include "core/protocol/requests.h"

#include <exception>

#include "core/json/member_reader.h"
#include "core/platform/text.h"
#include "core/protocol/identifiers.h"

namespace quarnel::core::protocol {
namespace {

constexpr const char* kShapeRefused = "長すぎる、UTF-8 として正しくない、または入れ子が深すぎる";
constexpr const char* kRequestNotJson = "JSON として読めない";
constexpr const char* kRequestNotObject = "オブジェクトではない";
constexpr const char* kCheckpointRules = "テストの ID・クラス ID・名前の形が決まりに合わない";
constexpr const char* kCaptureRules =
    "テストの ID・クラス ID・ファイルの名前・ウィンドウ・大きさが決まりに合わない";

// Parses a payload kept from a data line; false with the error text set.
bool parse_payload(std::string_view text, std::size_t max_bytes, Json& value, std::string& error) {
    if (text.size() > max_bytes || !is_valid_utf8(text) || !json_depth_within(text, kMaxLineDepth)) {
        error = kShapeRefused;
        return false;
    }
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) {
        error = first == std::string_view::npos ? kRequestNotObject : kRequestNotJson;
        return false;
    }
    try {
        value = Json::parse(text.begin(), text.end());
    } catch (const std::exception&) {
        error = kRequestNotJson;
        return false;
    }
    if (!value.is_object()) {
        error = kRequestNotObject;
        return false;
    }
    return true;
}

struct Pixel {
    std::uint8_t b, g, r, a;
};

Pixel pixel_at(std::span<const std::uint8_t> p, std::size_t index) {
    std::size_t o = index * 4;
    return Pixel{p[o], p[o + 1], p[o + 2], p[o + 3]};
}

bool same_colour(const Pixel& x, const Pixel& y) { return x.b == y.b && x.g == y.g && x.r == y.r; }
bool black_or_white(const Pixel& x) {
    return (x.b == 0 && x.g == 0 && x.r == 0) || (x.b == 255 && x.g == 255 && x.r == 255);
}

}  // namespace

bool read_payload_string_field(const Json& object, std::string_view name, std::size_t max_bytes,
                               std::string& out, std::string& error_text) {
    quarnel::json::MemberReader reader(object);
    const std::string* s = reader.read_string(name, 0, max_bytes);
    if (!s) {
        error_text = "「" + std::string(name) + "」がない、文字列ではない、または長すぎる";
        return false;
    }
    out = *s;
    return true;
}

bool read_payload_integer_field(const Json& object, std::string_view name, std::uint64_t max,
                                std::uint64_t& out, std::string& error_text) {
    quarnel::json::MemberReader reader(object);
    const std::optional<std::uint64_t> v = reader.read_uint(name, max);
    if (!v) {
        error_text = "「" + std::string(name) + "」がない、数ではない、または範囲の外";
        return false;
    }
    out = *v;
    return true;
}

bool read_checkpoint_request(std::string_view payload, CheckpointRequest& request,
                             std::string& error_text) {
    request = CheckpointRequest{};
    Json o;
    if (!parse_payload(payload, 1024, o, error_text)) return false;
    CheckpointRequest r;
    if (!read_payload_string_field(o, "test", 64, r.test, error_text) ||
        !read_payload_string_field(o, "class", 64, r.class_id, error_text) ||
        !read_payload_string_field(o, "name", 32, r.name, error_text))
        return false;
    if (!is_test_id(r.test) || (!r.class_id.empty() && !is_class_id(r.class_id)) ||
        !is_checkpoint_name(r.name)) {
        error_text = kCheckpointRules;
        return false;
    }
    request = std::move(r);
    return true;
}

bool read_capture_request(std::string_view payload, CaptureRequest& request, std::string& error_text) {
    request = CaptureRequest{};
    Json o;
    if (!parse_payload(payload, 2048, o, error_text)) return false;
    CaptureRequest r;
    std::uint64_t window = 0, width = 0, height = 0;
    if (!read_payload_string_field(o, "test", 64, r.test, error_text) ||
        !read_payload_string_field(o, "class", 64, r.class_id, error_text) ||
        !read_payload_string_field(o, "file", 200, r.file, error_text) ||
        !read_payload_integer_field(o, "window", kMaxJsonInteger, window, error_text) ||
        !read_payload_integer_field(o, "width", 8192, width, error_text) ||
        !read_payload_integer_field(o, "height", 8192, height, error_text))
        return false;
    r.window = window;
    r.width = static_cast<std::uint32_t>(width);
    r.height = static_cast<std::uint32_t>(height);
    if (!is_valid_capture_request(r)) {
        error_text = kCaptureRules;
        return false;
    }
    request = std::move(r);
    return true;
}

bool is_valid_capture_request(const CaptureRequest& r) {
    if (!is_test_id(r.test)) return false;
    if (!r.class_id.empty() && !is_class_id(r.class_id)) return false;
    if (r.file.size() < 5 || !r.file.ends_with(".png") || !is_valid_evidence_name(r.file, r.test))
        return false;
    if (r.window == 0 || r.window >= kMaxJsonInteger) return false;
    if (r.width < 1 || r.width > 8192 || r.height < 1 || r.height > 8192) return false;
    return true;
}

bool is_blank_image(std::span<const std::uint8_t> pixels, bool opaque_only) {
    std::size_t count = pixels.size() / 4;
    bool have_reference = false;
    Pixel reference{};
    for (std::size_t i = 0; i < count; ++i) {
        Pixel p = pixel_at(pixels, i);
        if (opaque_only && p.a != 255) continue;
        if (!have_reference) {
            reference = p;
            have_reference = true;
        } else if (!same_colour(p, reference)) {
            return false;
        }
    }
    return true;
}

UniformEdges count_uniform_edges(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                 std::uint32_t height) {
    UniformEdges edges;
    if (width == 0 || height == 0 ||
        pixels.size() / 4 < static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height))
        return edges;
    // One run counter for rows (outer = row from the bottom) and one for
    // columns (outer = column from the right); the reference colour is fixed
    // by the first opaque pixel met in the whole run.
    auto run = [&](std::uint32_t outer_count, std::uint32_t inner_count, auto index_of) {
        std::uint32_t counted = 0;
        bool have_reference = false;
        Pixel reference{};
        for (std::uint32_t o = 0; o < outer_count; ++o) {
            bool any_opaque = false;
            for (std::uint32_t i = 0; i < inner_count; ++i) {
                Pixel p = pixel_at(pixels, index_of(o, i));
                if (p.a != 255) continue;
                any_opaque = true;
                if (!have_reference) {
                    reference = p;
                    have_reference = true;
                } else if (!same_colour(p, reference)) {
                    return counted;
                }
            }
            if (!any_opaque || !black_or_white(reference)) return counted;
            ++counted;
        }
        return counted;
    };
    std::uint32_t rows = run(height, width, [&](std::uint32_t o, std::uint32_t i) {
        return static_cast<std::size_t>(height - 1 - o) * width + i;
    });
    std::uint32_t columns = run(width, height, [&](std::uint32_t o, std::uint32_t i) {
        return static_cast<std::size_t>(i) * width + (width - 1 - o);
    });
    edges.bottom_rows = rows == height ? 0 : rows;
    edges.right_columns = columns == width ? 0 : columns;
    return edges;
}

}  // namespace quarnel::core::protocol

namespace quarnel::core {

bool read_payload_string_field(PayloadReader& reader, std::string_view name, std::size_t max_bytes,
                               std::string& out) {
    return protocol::read_payload_string_field(reader.object, name, max_bytes, out, reader.problem);
}

}  // namespace quarnel::core
