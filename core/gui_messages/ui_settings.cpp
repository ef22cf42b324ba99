#include "core/gui_messages/ui_settings.h"

#include <algorithm>

#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core::gui_messages {

using json::Json;

bool settings_text_value(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > kUiSettingsTextMax || !core::is_valid_utf8(text)) return false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    out = text;
    return true;
}

UiSettings read_ui_settings(std::string_view text) {
    UiSettings settings;
    if (text.size() > kUiSettingsMaxBytes) return settings;
    json::ParseOptions options;
    options.strict_member_names = true;
    const auto doc = json::parse(text, nullptr, options);
    if (!doc || !doc->is_object()) return settings;

    if (const Json* profiles = json::find(*doc, "profiles"); profiles && profiles->is_array()) {
        for (const Json& entry : *profiles) {
            if (settings.profiles.size() >= kUiSettingsMaxProfiles) break;
            std::string path;
            if (!settings_text_value(entry, path) || path.empty()) continue;
            if (std::find(settings.profiles.begin(), settings.profiles.end(), path) != settings.profiles.end())
                continue;
            settings.profiles.push_back(std::move(path));
        }
    }
    if (const Json* v = json::find(*doc, "default_profile")) {
        std::string path;
        if (settings_text_value(*v, path) &&
            std::find(settings.profiles.begin(), settings.profiles.end(), path) != settings.profiles.end())
            settings.default_profile = std::move(path);
    }
    if (const Json* v = json::find(*doc, "work_root")) settings_text_value(*v, settings.work_root);
    if (const Json* v = json::find(*doc, "pluginval")) settings_text_value(*v, settings.pluginval);
    if (auto asked = json::get_bool(*doc, "setup_asked")) settings.setup_asked = *asked;
    return settings;
}

Json ui_settings_value(const UiSettings& settings) {
    Json doc = Json::object();
    doc["schema"] = "quarnel.ui-settings/1";
    Json profiles = Json::array();
    for (const auto& p : settings.profiles) profiles.push_back(p);
    doc["profiles"] = std::move(profiles);
    doc["default_profile"] = settings.default_profile;
    doc["work_root"] = settings.work_root;
    doc["pluginval"] = settings.pluginval;
    doc["setup_asked"] = settings.setup_asked;
    return doc;
}

std::string write_ui_settings(const UiSettings& settings) {
    return json::write_indented(ui_settings_value(settings)) + "\n";
}

}  // namespace quarnel::core::gui_messages
