#include "core/gui_messages/profile_documents.h"

#include "core/catalogue/catalogue.h"
#include "core/catalogue/plugin_kind.h"
#include "core/catalogue/profile.h"
#include "core/catalogue/strictness.h"

namespace quarnel::core {
namespace {

using json::Json;

constexpr const char* kSchema = "quarnel.profile/1";

template <typename T>
std::optional<std::uint64_t> widen(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

Json thresholds_value(const Thresholds& t) {
    Json out = Json::object();
    for (const auto& k : threshold_key_table()) out[std::string(k.key)] = key_member_value(t, k);
    return out;
}

}  // namespace

std::optional<std::uint64_t> limit_override_value(const RunnerLimitRequest& o, std::string_view key) {
    if (key == "system_free_min_bytes") return o.system_free_min_bytes;
    if (key == "job_memory_max_bytes") return o.job_memory_max_bytes;
    if (key == "max_processes") return widen(o.max_processes);
    if (key == "run_limit_ms") return o.run_limit_ms;
    if (key == "heartbeat_timeout_ms") return widen(o.heartbeat_timeout_ms);
    if (key == "load_limit_ms") return widen(o.load_limit_ms);
    if (key == "scan_class_limit_ms") return widen(o.scan_class_limit_ms);
    if (key == "test_limit_ms") return widen(o.profile_test_limit_ms);  // the profile's own per-test limit
    return std::nullopt;
}

Json limit_overrides_json(const RunnerLimitRequest& overrides) {
    Json out = Json::object();
    for (const auto& k : limit_key_table())
        if (auto v = limit_override_value(overrides, k.key))
            out[std::string(k.key)] = static_cast<std::int64_t>(*v);
    return out;
}

Json profile_full_value(const Profile& p) {
    Json doc = Json::object();
    doc["schema"] = kSchema;
    doc["name"] = p.name;
    doc["preset"] = std::string(preset_name(p.preset));
    doc["strictness"] = std::string(strictness_key(p.strictness));
    doc["seed"] = static_cast<std::int64_t>(p.seed);
    doc["thresholds"] = thresholds_value(p.thresholds);
    doc["counts"] = counts_value(p.counts);
    doc["limits"] = limit_overrides_json(p.limits);
    doc["dumps"] = p.dumps;
    doc["skip_parameters"] = skip_parameters_value(p.skip_parameters);
    doc["plugin_kind"] = plugin_kind_option_text(p.plugin_kind);
    return doc;
}

std::string profile_full_json(const Profile& profile) { return json::write_compact(profile_full_value(profile)); }

std::string profile_changes_json(const Profile& p, bool multi_line) {
    const Profile d;
    Json doc = Json::object();
    doc["schema"] = kSchema;
    doc["name"] = p.name;
    if (p.preset != d.preset) doc["preset"] = std::string(preset_name(p.preset));
    if (p.strictness != d.strictness) doc["strictness"] = std::string(strictness_key(p.strictness));
    if (p.seed != d.seed) doc["seed"] = static_cast<std::int64_t>(p.seed);
    // Thresholds are compared with the profile's own strictness level.
    const Thresholds level = strictness_thresholds(p.strictness);
    Json thresholds = Json::object();
    for (const auto& k : threshold_key_table())
        if (key_member_value(p.thresholds, k) != key_member_value(level, k))
            thresholds[std::string(k.key)] = key_member_value(p.thresholds, k);
    if (!thresholds.empty()) doc["thresholds"] = std::move(thresholds);
    Json counts = Json::object();
    for (const auto& k : count_key_table())
        if (p.counts.*(k.member) != d.counts.*(k.member))
            counts[std::string(k.key)] = static_cast<std::int64_t>(p.counts.*(k.member));
    if (!counts.empty()) doc["counts"] = std::move(counts);
    if (Json limits = limit_overrides_json(p.limits); !limits.empty()) doc["limits"] = std::move(limits);
    if (p.dumps != d.dumps) doc["dumps"] = p.dumps;
    if (!p.skip_parameters.ids.empty() || !p.skip_parameters.titles.empty())
        doc["skip_parameters"] = skip_parameters_value(p.skip_parameters);
    if (p.plugin_kind.mode != d.plugin_kind.mode || p.plugin_kind.text != d.plugin_kind.text)
        doc["plugin_kind"] = plugin_kind_option_text(p.plugin_kind);
    if (multi_line) return json::write_indented(doc) + "\n";
    return json::write_compact(doc);
}

}  // namespace quarnel::core
