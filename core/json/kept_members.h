#pragma once
// Reading a few members of a large document without building the rest.
#include <optional>
#include <span>
#include <string_view>

#include "core/json/json.h"

namespace quarnel::json {

// Members kept by `parse_kept`: a name and, for an object value (and for the
// objects in an array value), the members kept inside it; none keeps the
// whole value. `as_text` keeps an array or object value as its write_compact
// text (a json_text value) instead of a tree: for values that are only
// written again.
struct KeptMember {
    std::string_view name;
    std::span<const KeptMember> members;
    bool as_text = false;
};
using KeptMembers = std::span<const KeptMember>;

// Parses like `parse`, with the same checks, refusals and byte positions, but
// builds only the top-level members named in `kept` (and below them only
// theirs): for readers that need a few members of a large document.
std::optional<Json> parse_kept(std::string_view text, const KeptMembers& kept, ParseError* error = nullptr,
                               const ParseOptions& options = {});

}  // namespace quarnel::json
