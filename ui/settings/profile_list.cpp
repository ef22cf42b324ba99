// The one way the GUI changes its settings: a copy is edited and sent to App,
// whose "settings" answer then changes the Model.
#include <algorithm>

#include "ui/model.h"

namespace quarnel::ui {

void Model::request_settings_change(const std::function<void(UiSettingsView&)>& edit) {
    UiSettingsView copy = settings;
    edit(copy);
    if (!copy.default_profile.empty() &&
        std::find(copy.profiles.begin(), copy.profiles.end(), copy.default_profile) == copy.profiles.end())
        copy.default_profile.clear();
    Value changed = Value::object();
    changed["profiles"] = string_array_json(copy.profiles);
    changed["default_profile"] = copy.default_profile;
    changed["work_root"] = copy.work_root;
    changed["pluginval"] = copy.pluginval;
    Value fields = Value::object();
    fields["settings"] = std::move(changed);
    queue("settings_set", json::write_compact(fields));
}

}  // namespace quarnel::ui
