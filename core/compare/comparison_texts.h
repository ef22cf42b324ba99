#pragma once
// The comparison object and text section of a run that was not compared with
// an earlier build. (This build makes no comparison yet: a baseline that was
// found is named in the reason.)
#include <string>
#include <string_view>

namespace quarnel::core {

std::string comparison_json_not_compared(std::string_view code, std::string_view message);
std::string comparison_text_not_compared(std::string_view message);

}  // namespace quarnel::core
