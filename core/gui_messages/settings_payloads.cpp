#include "core/gui_messages/settings_payloads.h"

#include "core/catalogue/strictness.h"
#include "core/setup/third_party.h"
#include "core/gui_messages/message_envelope.h"
#include "core/gui_messages/profile_documents.h"

namespace quarnel::core::gui_messages {
namespace {

using json::Json;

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
                          std::string_view hosted_sdk_version, const LicenseLookup& lookup) {
    // Read leniently: a component or part that lacks a member lists what it
    // has, one without "distributed": true is left out, and an inventory
    // that does not parse lists nothing.
    auto text = [](const Json& o, std::string_view key) { return string_member(o, key); };
    auto distributed = [](const Json& o) {
        const Json* d = json::find(o, "distributed");
        return d && d->is_boolean() && d->get<bool>();
    };
    auto entry = [&](const Json& o, Json usage) {
        Json e = Json::object();
        e["name"] = text(o, "name");
        e["version"] = text_or_null(text(o, "version"));
        e["copyright"] = text(o, "copyright");
        e["spdx"] = text(o, "spdx");
        e["usage"] = std::move(usage);
        const std::string file = text(o, "license_file");
        e["license_file"] = text_or_null(file);
        std::optional<std::string> licence;
        if (!file.empty() && lookup) licence = lookup(file);
        e["text"] = licence ? Json(*licence) : Json(nullptr);
        return e;
    };
    std::string sdk_version(hosted_sdk_version);
    Json components = Json::array();
    const auto doc = json::parse(inventory);
    const Json* list = doc && doc->is_object() ? json::find(*doc, "components") : nullptr;
    if (list && list->is_array())
        for (const Json& c : *list) {
            if (!c.is_object()) continue;
            if (text(c, "id") == "vst3sdk" && !text(c, "version").empty()) sdk_version = text(c, "version");
            if (!distributed(c)) continue;
            components.push_back(entry(c, text_or_null(text(c, "usage"))));
            const Json* parts = json::find(c, "parts");
            if (!parts || !parts->is_array()) continue;
            const std::string own_file = text(c, "license_file");
            for (const Json& part : *parts) {
                if (!part.is_object() || !distributed(part)) continue;
                const std::string file = text(part, "license_file");
                if (file.empty() || file == own_file) continue;
                components.push_back(entry(part, text(c, "name") + " に含まれる"));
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

}  // namespace quarnel::core::gui_messages
