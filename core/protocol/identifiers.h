#pragma once
// Names that cross between supervisor and runner, and the kernel-object
// names both processes derive from one session id.
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core::protocol {

bool is_test_id(std::string_view text);
bool is_checkpoint_name(std::string_view text);
bool is_class_id(std::string_view text);
bool is_capture_file_name(std::string_view text);
// An evidence file name of a test, and a capture's screenshot name, with the
// test id as prefix: at most 200 bytes, the prefix and ".", at least six
// bytes more than the prefix, ending in ".wav", ".bin", ".png" or
// ".vstpreset", no "..", only letters, digits, "-", "." and "_".
bool is_valid_evidence_name(std::string_view name, std::string_view prefix);
bool is_session_id(std::string_view text);

struct ChannelNames {
    std::string pipe;
    std::string crash_mapping;
    std::string crash_event;
    std::string crash_ack;
};

// All four names are empty when the text is not a session id.
ChannelNames runner_channel_names(std::string_view session_id);

std::string quote_argument(std::string_view text);
std::string join_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace quarnel::core::protocol
