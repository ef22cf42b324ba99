#pragma once
// Lines of the pipe between supervisor and runner: one JSON object per line,
// UTF-8, ended by a line feed. Both processes are built with these functions,
// so both ends agree on every limit and every refusal text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::core::protocol {

using quarnel::json::Json;

inline constexpr std::uint64_t kMaxLineBytes = 1048576;
inline constexpr int kMaxLineDepth = 32;
inline constexpr std::uint64_t kMaxJsonInteger = 9007199254740992ull;  // 2^53

struct ProtocolError {
    std::string code;
    std::string message;
};

void set_line_error(ProtocolError& error, std::string_view code, std::string_view message);

// The receive buffer of one pipe end.
class LineAssembler {
public:
    explicit LineAssembler(std::uint64_t limit = kMaxLineBytes) : limit_(limit) {}
    // Appends received bytes and moves every completed line to `lines`.
    // False once the buffer has overflowed (now or earlier).
    bool feed(std::string_view bytes, std::vector<std::string>& lines);
    bool overflowed() const { return overflowed_; }
    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
    std::uint64_t limit_;
    bool overflowed_ = false;
};

// Runs every check a received line must pass; on success `value` is the object.
bool check_line(std::string_view line, Json& value, ProtocolError& error);
bool json_depth_within(std::string_view text, int limit);

Json message_object(std::string_view type);
void add_string_member(Json& object, std::string_view name, std::string_view text,
                       std::size_t max_bytes);
bool has_member(const Json& object, std::string_view name);
// The line form: {"a": 1, "b": [true, "x"]}; no line breaks inside. A json_text
// value is put in its place, a one-line text as it stands.
std::string render_line_value(const Json& value);
std::string to_json_line(const Json& value);

bool read_bool_member(const Json& object, std::string_view name, bool& out, ProtocolError& error);
bool read_integer_member(const Json& object, std::string_view name, std::uint64_t max,
                         std::uint64_t& out, ProtocolError& error);
bool read_string_member(const Json& object, std::string_view name, std::size_t min_bytes,
                        std::size_t max_bytes, std::string& out, ProtocolError& error);
bool read_optional_string_member(const Json& object, std::string_view name, std::size_t max_bytes,
                                 std::string& out, ProtocolError& error);

}  // namespace quarnel::core::protocol
