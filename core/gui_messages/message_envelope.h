#pragma once
// The envelope of every message from App to the screens, {"type", "payload"},
// and the conventions the payload writers share.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quarnel::core::gui_messages {

inline constexpr std::uint64_t kPayloadIntegerCap = 9007199254740992ull;  // 2^53

// The payload must be a JSON object or array; anything else becomes null.
std::string message_json(std::string_view type, std::string_view payload);
// An empty text is written as null.
json::Json text_or_null(std::string_view text);
// Unsigned counts above 2^53 are written as 2^53.
json::Json capped(std::uint64_t value);

}  // namespace quarnel::core::gui_messages
