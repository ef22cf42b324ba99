#pragma once
// The comparison object's text section for people, and the object and text of
// a run that was not compared with an earlier build.
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/comparison_types.h"

namespace quarnel::core {

std::string comparison_json_not_compared(std::string_view code, std::string_view message);
json::Json comparison_not_compared(std::string_view code, std::string_view message);
std::string comparison_text_not_compared(std::string_view message);

std::string verdict_label(std::string_view verdict);
std::string verdict_change_line(const VerdictChange& change);
void list_changes_of_kind(const std::vector<VerdictChange>& changes, std::string& text, ChangeKind kind,
                          std::string_view heading);
// At most `limit` bytes, cut before a UTF-8 character, then "…".
std::string shorten_with_ellipsis(std::string_view text, std::size_t limit);

}  // namespace quarnel::core
