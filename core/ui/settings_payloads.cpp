#include "core/ui/settings_payloads.h"

#include "core/catalogue/strictness.h"
#include "core/setup/third_party.h"
#include "core/ui/message_envelope.h"
#include "core/ui/profile_documents.h"

namespace quarnel::core::ui {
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
                          const LicenseLookup& lookup) {
    std::vector<ThirdPartyComponent> list;
    try {
        list = read_third_party_inventory(inventory);
    } catch (const std::exception&) {
        list.clear();  // an inventory that does not read lists nothing
    }
    auto entry = [&](std::string_view name, std::string_view version_text, std::string_view copyright,
                     std::string_view spdx, Json usage, std::string_view file) {
        Json e = Json::object();
        e["name"] = std::string(name);
        e["version"] = text_or_null(version_text);
        e["copyright"] = std::string(copyright);
        e["spdx"] = std::string(spdx);
        e["usage"] = std::move(usage);
        e["license_file"] = text_or_null(file);
        std::optional<std::string> text;
        if (!file.empty() && lookup) text = lookup(file);
        e["text"] = text ? Json(*text) : Json(nullptr);
        return e;
    };
    Json components = Json::array();
    for (const ThirdPartyComponent& c : list) {
        if (!c.distributed) continue;
        components.push_back(entry(c.name, c.version, c.copyright, c.spdx, text_or_null(c.usage), c.license_file));
        for (const ThirdPartyPart& part : c.parts) {
            if (!part.distributed || part.license_file.empty() || part.license_file == c.license_file) continue;
            components.push_back(entry(part.name, {}, {}, part.spdx, c.name + " に含まれる", part.license_file));
        }
    }
    Json p = Json::object();
    p["quarnel_version"] = std::string(version);
    p["build_date"] = std::string(build_date);
    // This build carries no VST 3 SDK.
    p["vst3sdk_version"] = nullptr;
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
