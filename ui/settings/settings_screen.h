#pragma once
// The settings screen's parts and the edits of the profile under edit that
// are worth testing on their own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model.h"
#include "ui/shell/view_context.h"

namespace quarnel::ui {

// A line of quiet buttons, 4 px apart; one that does not fit in `room`
// (the available width when 0) goes under the others.
struct ButtonRow {
    bool& first;
    ViewContext& context;
    float room = 0;
    float start = 0;  // where the row began, set by its first button
    bool button(const char* label);
};

struct LimitField {
    const char* label;
    const char* key;
    const char* unit;
    std::int64_t scale;
};

std::string thousands_text(std::int64_t n);
// The containment note: what this PC uses (it says so when the PC has no
// AppContainer, instead of promising one).
std::string settings_containment_text(const Model& m);
// The note under the pluginval path: the containment it runs in here.
std::string settings_pluginval_note(const Model& m);

const std::vector<LimitField>& limit_fields();
std::int64_t limit_default(const Model& m, const LimitField& field);
std::int64_t limit_is_set(const Model& m, const LimitField& field, bool& set);
std::string limit_value_text(const Model& m, const LimitField& field);
// A figure of the field (bytes or milliseconds) in its unit: whole units,
// and a tenth (cut, not rounded) where the figure is no whole number of them.
std::string limit_figure_text(const LimitField& field, std::int64_t raw);
// False when the shown value times the field's scale leaves the signed
// 64-bit range: such a value is not taken.
bool set_limit(Model& m, const LimitField& field, std::int64_t value);
Value object_without_member(const Value& object, std::string_view key);
// The field a problem of the profile check is about, or null: the App words
// each limit's problem under the limit's own name ("Job のメモリの上限（バイト）:
// …") or its document path ("limits.job_memory_max_bytes: …").
const LimitField* limit_error_field(std::string_view error);
// That problem as the field shows it: under the field's label, every number
// in the field's unit (MB, 分, 秒) instead of bytes and milliseconds.
std::string limit_error_text(const LimitField& field, std::string_view error);

const std::vector<std::pair<std::string, std::string>>& count_fields();
ProfileEdit new_profile_edit(const Model& m);
Value strictness_thresholds(const Model& m, const ProfileEdit& edit);
void set_profile_strictness(Model& m, const std::string& strictness);
void set_profile_value(ProfileEdit& edit, std::string_view key, Value value);
void set_profile_count(ProfileEdit& edit, std::string_view section, std::string_view key, std::int64_t value);
// At most 64 bytes, never cutting inside a character.
std::string cut_profile_name(std::string_view name);
std::int64_t changed_entries(const Model& m, const ProfileEdit& edit, std::string_view section);

void limits_section(ViewContext& c);
void profile_list(ViewContext& c);
void profile_editor(ViewContext& c);
void external_tools_section(ViewContext& c);
void places_section(ViewContext& c);
void setup_section(ViewContext& c);

}  // namespace quarnel::ui
