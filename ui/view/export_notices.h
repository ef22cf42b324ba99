#pragma once
// What the screens show of App's answers about exports and evidence images.
#include <optional>
#include <string>
#include <string_view>

#include "ui/model.h"

namespace quarnel::ui {

Notice copied_notice(const Value& payload);
Notice exported_notice(const Value& payload);
// Standard Base64 (no line breaks, at most two trailing "="); no value when invalid.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quarnel::ui
