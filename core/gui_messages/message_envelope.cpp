#include "core/gui_messages/message_envelope.h"

#include "core/json/compact_check.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core::gui_messages {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when no blank stands outside a string, so the text is already in the
// compact form and can be used as it is.
bool is_compact(std::string_view text) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (is_blank(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string message_json(std::string_view type, std::string_view payload) {
    std::string out = "{\"type\":";
    json::append_string_literal(out, type);
    out += ",\"payload\":";
    // The payload writers give compact text: one quick pass takes it as it
    // is; anything else is checked by the reader and made compact.
    if (json::is_surely_compact(payload)) {
        out += payload;
        out += '}';
        return out;
    }
    std::size_t first = 0;
    while (first < payload.size() && is_blank(payload[first])) ++first;
    const bool container = first < payload.size() && (payload[first] == '{' || payload[first] == '[');
    if (!container || !core::is_valid_utf8(payload) || !json::is_well_formed(payload)) {
        out += "null";
    } else if (is_compact(payload)) {
        out += payload;
    } else if (auto value = json::parse(payload)) {
        out += json::write_compact(*value);
    } else {
        out += "null";
    }
    out += '}';
    return out;
}

json::Json text_or_null(std::string_view text) {
    if (text.empty()) return nullptr;
    return std::string(text);
}

json::Json capped(std::uint64_t value) { return value > kPayloadIntegerCap ? kPayloadIntegerCap : value; }

}  // namespace quarnel::core::gui_messages
