#pragma once
// The profile under edit in the settings screen, and the value-tree edits it
// is made of.
#include <string>
#include <string_view>

#include "ui/model.h"

namespace quarnel::ui {

ProfileEdit make_profile_edit(std::string_view path, const Value& profile);
// A new object with the member set in its old place, or appended at the end.
Value object_with_member(const Value& object, std::string_view key, Value value);

}  // namespace quarnel::ui
