#include "ui/settings/profile_edit.h"

namespace quarnel::ui {

ProfileEdit make_profile_edit(std::string_view path, const Value& profile) {
    ProfileEdit edit;
    edit.path = std::string(path);
    edit.saved = profile;
    edit.edited = profile;
    return edit;
}

bool ProfileEdit::has_changes() const {
    if (!saved) return true;
    return json::write_compact(edited) != json::write_compact(*saved);
}

Value object_with_member(const Value& object, std::string_view key, Value value) {
    Value out = object.is_object() ? object : Value::object();
    out[std::string(key)] = std::move(value);  // ordered: an existing member keeps its place
    return out;
}

}  // namespace quarnel::ui
