#include "core/scan/static_sections.h"

#include <cstdio>

namespace quarnel::core {

using json::Json;

json::Json string_or_null_json(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

json::Json string_list_json(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const std::string& t : texts) out.push_back(t);
    return out;
}

json::Json reason_json(const Reason& reason) {
    if (reason.code.empty()) return nullptr;
    Json out = Json::object();
    out["code"] = reason.code;
    out["message"] = reason.message;
    return out;
}

std::string version_pair_text(std::uint16_t major, std::uint16_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

json::Json bundle_json(const BundleLayout& layout) {
    Json out = Json::object();
    out["well_formed"] = layout.well_formed;
    out["malformed"] = reason_json(layout.malformed);
    out["has_contents"] = layout.has_contents;
    Json arch = Json::object();
    for (const ArchitectureFolder& a : layout.architectures) arch[a.name] = a.present;
    out["architectures"] = arch;
    out["x64_module"] = string_or_null_json(layout.x64_module);
    out["other_modules"] = string_list_json(layout.other_modules);
    out["loadable_module"] = string_or_null_json(layout.loadable_module);
    out["moduleinfo_json"] = layout.moduleinfo_json;
    out["desktop_ini"] = layout.desktop_ini;
    out["plugin_ico"] = layout.plugin_ico;
    return out;
}

json::Json pe_json(const PeFacts& facts) {
    Json out = Json::object();
    out["is_pe"] = facts.is_pe;
    out["file_size"] = facts.file_size;
    out["architecture"] = machine_name(facts.architecture);
    char machine[16];
    std::snprintf(machine, sizeof machine, "0x%04X", static_cast<unsigned>(facts.machine));
    out["machine"] = machine;
    out["pe32_plus"] = facts.pe32_plus;
    out["is_dll"] = facts.is_dll;
    out["is_managed"] = facts.is_managed;
    out["has_certificate_table"] = facts.has_certificate_table;
    Json versions = Json::object();
    versions["os"] = version_pair_text(facts.os_version.major, facts.os_version.minor);
    versions["subsystem"] = version_pair_text(facts.subsystem_version.major, facts.subsystem_version.minor);
    out["min_os_version"] = versions;
    Json exports = Json::object();
    exports["has_table"] = facts.exports.has_table;
    exports["name_count"] = facts.exports.name_count;
    exports["complete"] = facts.exports.complete;
    exports["vst3_entry"] = facts.exports.vst3_entry;
    exports["vst2_entry_vstpluginmain"] = facts.exports.vst2_entry_vstpluginmain;
    exports["vst2_entry_main"] = facts.exports.vst2_entry_main;
    out["exports"] = exports;
    Json imports = Json::object();
    imports["complete"] = facts.imports_complete;
    Json windows = Json::array();
    Json other = Json::array();
    for (const PeImport& i : facts.imports) {
        Json entry = Json::object();
        entry["name"] = i.name;
        entry["kind"] = dll_kind_name(i.kind);
        entry["delay_load"] = i.delay_load;
        (i.kind == DllKind::windows ? windows : other).push_back(entry);
    }
    imports["windows"] = windows;
    imports["other"] = other;
    out["imports"] = imports;
    Json issues = Json::array();
    for (const PeIssue& i : facts.issues) {
        Json entry = Json::object();
        entry["code"] = i.code;
        entry["message"] = i.message;
        issues.push_back(entry);
    }
    out["issues"] = issues;
    return out;
}

json::Json signature_json(const SignatureCheck& check) {
    Json out = Json::object();
    out["status"] = signature_status_name(check.status);
    out["signer"] = string_or_null_json(check.signer);
    if (check.error_code == 0) {
        out["error_code"] = nullptr;
    } else {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(check.error_code));
        out["error_code"] = code;
    }
    out["detail"] = string_or_null_json(check.detail);
    out["revocation_checked"] = check.revocation_checked;
    return out;
}

json::Json frameworks_json(const FrameworkGuesses& guesses) {
    Json out = Json::object();
    out["summary"] = guess_summary(guesses);
    Json list = Json::array();
    for (const FrameworkGuess& g : guesses.guesses) {
        Json entry = Json::object();
        entry["id"] = g.id;
        entry["name"] = g.name;
        entry["kind"] = g.kind;
        entry["version"] = string_or_null_json(g.version);
        entry["evidence"] = g.evidence;
        entry["confidence"] = g.confidence;
        list.push_back(entry);
    }
    out["guesses"] = list;
    out["note"] = string_or_null_json(guesses.note);
    Json clues = Json::object();
    clues["bytes_read"] = guesses.bytes_read;
    clues["truncated"] = guesses.truncated;
    clues["read_failed"] = guesses.read_failed;
    clues["rtti_types"] = guesses.rtti_types;
    Json names = Json::object();
    for (const NamespaceCount& n : guesses.names) names[n.name] = n.count;
    clues["names"] = names;
    clues["juce_version"] = string_or_null_json(guesses.juce_version);
    clues["dplug"] = guesses.dplug;
    clues["rust"] = guesses.rust;
    clues["webview2"] = guesses.webview2;
    out["clues"] = clues;
    return out;
}

std::string frameworks_text(const FrameworkGuesses& guesses) {
    std::string out = "作り（推定）: " + guess_summary(guesses) + "（参考。判定には使わない）\n";
    if (!guesses.note.empty()) out += "  ※ " + guesses.note + "\n";
    return out;
}

}  // namespace quarnel::core
