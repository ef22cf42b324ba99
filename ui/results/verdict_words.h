#pragma once
// Japanese words for verdict keys and the change kinds of a comparison with
// an earlier build, shared by the comparison view, the result summaries and
// the sheet tab.
#include <string>
#include <string_view>
#include <vector>

#include "ui/view/value_readers.h"

namespace quarnel::ui {

struct ChangeKind {
    std::string_view kind;
    std::string_view label;
    std::string_view verdict;  // the badge style of the group
};

// In the order the comparison view lists its groups.
const std::vector<ChangeKind>& change_kinds();
// An unknown key comes back unchanged.
std::string_view verdict_word(std::string_view verdict);
// A result object's verdict word; "なし" when the value is not an object.
std::string result_verdict_text(const Value& result);

}  // namespace quarnel::ui
