#pragma once
// Checkpoint and capture requests a running test sends as "data" lines, and
// the two image checks whose results travel back in "capture_done".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/protocol/framing.h"

namespace quarnel::core::protocol {

struct CheckpointRequest {
    std::string test;
    std::string class_id;
    std::string name;
};

struct CaptureRequest {
    std::string test;
    std::string class_id;
    std::string file;
    std::uint64_t window = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct UniformEdges {
    std::uint32_t bottom_rows = 0;
    std::uint32_t right_columns = 0;
};

bool read_checkpoint_request(std::string_view payload, CheckpointRequest& request,
                             std::string& error_text);
bool read_capture_request(std::string_view payload, CaptureRequest& request, std::string& error_text);
bool is_valid_capture_request(const CaptureRequest& request);

bool read_payload_string_field(const Json& object, std::string_view name, std::size_t max_bytes,
                               std::string& out, std::string& error_text);
bool read_payload_integer_field(const Json& object, std::string_view name, std::uint64_t max,
                                std::uint64_t& out, std::string& error_text);

// Pixels are rows top to bottom, 4 bytes each: blue, green, red, alpha.
bool is_blank_image(std::span<const std::uint8_t> pixels, bool opaque_only);
UniformEdges count_uniform_edges(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                 std::uint32_t height);

}  // namespace quarnel::core::protocol

namespace quarnel::core {

// The reader context of one runner data payload: the parsed payload object
// and the caller's problem text, which a failing read overwrites.
struct PayloadReader {
    const protocol::Json& object;
    std::string& problem;
};

// The member's string, at most `max_bytes` long; otherwise false with
// "「" + name + "」がない、文字列ではない、または長すぎる".
bool read_payload_string_field(PayloadReader& reader, std::string_view name, std::size_t max_bytes,
                               std::string& out);

}  // namespace quarnel::core
