#include "core/ui/settings_payloads.h"

#include "core/catalogue/strictness.h"
#include "core/ui/message_envelope.h"
#include "core/ui/profile_documents.h"

namespace quarnel::core::ui {
namespace {

using json::Json;

std::string text_member(const Json& object, std::string_view name) {
    auto v = json::get_string(object, name);
    return v ? *v : std::string();
}

Json license_entry(const Json& from, Json usage, const LicenseLookup& lookup) {
    Json e = Json::object();
    e["name"] = text_member(from, "name");
    e["version"] = text_or_null(text_member(from, "version"));
    e["copyright"] = text_member(from, "copyright");
    e["spdx"] = text_member(from, "spdx");
    e["usage"] = std::move(usage);
    const std::string file = text_member(from, "license_file");
    e["license_file"] = text_or_null(file);
    std::optional<std::string> text;
    if (!file.empty() && lookup) text = lookup(file);
    e["text"] = text ? Json(*text) : Json(nullptr);
    return e;
}

bool distributed(const Json& v) {
    auto d = v.is_object() ? json::get_bool(v, "distributed") : std::nullopt;
    return d && *d;
}

}  // namespace

std::string settings_json(const UiSettings& settings, std::string_view data_folder, std::string_view work_root_default,
                          const RunnerLimits& limits) {
    Json p = Json::object();
    p["settings"] = ui_settings_value(settings);
    p["data_directory"] = std::string(data_folder);
    p["work_root_default"] = std::string(work_root_default);
    Json l = Json::object();
    l["job_memory_max_bytes"] = capped(limits.job_memory_max_bytes);
    l["max_processes"] = limits.max_processes;
    l["run_limit_ms"] = capped(limits.run_limit_ms);
    l["test_limit_ms"] = limits.test_limit_ms;
    p["limits"] = std::move(l);
    Json f = Json::object();
    f["system_free_min_bytes"] = capped(limits.system_free_min_bytes);
    f["heartbeat_timeout_ms"] = limits.heartbeat_timeout_ms;
    p["fixed"] = std::move(f);
    p["profile_defaults"] = profile_full_value(Profile{});
    Json presets = Json::object();
    for (Strictness level : {Strictness::lenient, Strictness::normal, Strictness::strict}) {
        const Thresholds t = strictness_thresholds(level);
        Json values = Json::object();
        for (const auto& k : threshold_key_table()) values[std::string(k.key)] = key_member_value(t, k);
        presets[std::string(strictness_key(level))] = std::move(values);
    }
    p["strictness_presets"] = std::move(presets);
    return json::write_compact(p);
}

std::string licenses_json(std::string_view inventory, std::string_view version, std::string_view build_date,
                          const LicenseLookup& lookup) {
    Json components = Json::array();
    std::string sdk_version;
    const auto doc = json::parse(inventory);
    const Json* list = doc && doc->is_object() ? json::find(*doc, "components") : nullptr;
    if (list && list->is_array()) {
        for (const Json& c : *list) {
            if (!c.is_object()) continue;
            if (text_member(c, "id") == "vst3sdk") sdk_version = text_member(c, "version");
            if (!distributed(c)) continue;
            components.push_back(license_entry(c, text_or_null(text_member(c, "usage")), lookup));
            const Json* parts = json::find(c, "parts");
            if (!parts || !parts->is_array()) continue;
            const std::string own_file = text_member(c, "license_file");
            for (const Json& part : *parts) {
                if (!distributed(part)) continue;
                const std::string file = text_member(part, "license_file");
                if (file.empty() || file == own_file) continue;
                components.push_back(license_entry(part, text_member(c, "name") + " に含まれる", lookup));
            }
        }
    }
    Json p = Json::object();
    p["quarnel_version"] = std::string(version);
    p["build_date"] = std::string(build_date);
    p["vst3sdk_version"] = text_or_null(sdk_version);
    p["components"] = std::move(components);
    return json::write_compact(p);
}

std::string profile_check_json(std::string_view path, bool ok, const std::vector<std::string>& errors,
                               const Profile* profile) {
    Json p = Json::object();
    p["path"] = std::string(path);
    p["ok"] = ok;
    Json e = Json::array();
    for (const auto& s : errors) e.push_back(s);
    p["errors"] = std::move(e);
    p["profile"] = ok && profile ? profile_full_value(*profile) : Json(nullptr);
    return json::write_compact(p);
}

}  // namespace quarnel::core::ui
