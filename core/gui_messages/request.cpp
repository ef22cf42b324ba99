#include "core/gui_messages/request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/catalogue/plugin_kind.h"
#include "core/catalogue/strictness.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/words/run_folder.h"

namespace quarnel::core::gui_messages {
namespace {

using json::Json;

// Refusal texts, in the order the checks run.
constexpr std::string_view kTooLarge = "頼みが大きすぎる";
constexpr std::string_view kBadShape = "頼みの形が正しくない";
constexpr std::string_view kNotJson = "頼みが JSON ではない";
constexpr std::string_view kNotObject = "頼みがオブジェクトではない";
constexpr std::string_view kNoType = "type がない";
constexpr std::string_view kUnknownType = "知らない type";
constexpr std::string_view kUnknownMember = "知らない項目がある: ";
constexpr std::string_view kBadId = "id が 0〜2^53 の整数ではない";
constexpr std::string_view kRescanConsent = "rescan_uncontained は、consent が true のときだけ受け付ける";
constexpr std::string_view kBadPath = "path がない、または正しくない";
constexpr std::string_view kBadOptionalPath = "path が正しくない";
constexpr std::string_view kBadUrl = "url がない、または開いてよい形（https）ではない";
constexpr std::string_view kBadRunId = "run_id がない、または正しくない";
constexpr std::string_view kRunIdForm = "run_id の形が正しくない";
constexpr std::string_view kBadFilter = "filter が正しくない";
constexpr std::string_view kBadCompare = "run_id・current（実行の ID）がない、または正しくない";
constexpr std::string_view kBadEvidence = "run_id・file（evidence/….png）がない、または正しくない";
constexpr std::string_view kBadExport = "run_id・format（json・junit・csv・sheet-csv・html・sheet-xlsx）がない、または正しくない";
constexpr std::string_view kBadCopy = "run_id・format（json・junit・csv・sheet-csv）がない、または正しくない";
constexpr std::string_view kNoProfile = "profile（オブジェクト）がない";
constexpr std::string_view kBadSettings = "settings がない、または正しくない";
constexpr std::string_view kSettingsUnknown = "settings に知らない項目がある";
constexpr std::string_view kSettingsProfiles = "settings.profiles が配列ではない、または多すぎる";
constexpr std::string_view kSettingsProfileEntry = "settings.profiles の中に、パスでないものがある";
constexpr std::string_view kSettingsTexts = "settings.default_profile・work_root・pluginval が正しくない";
constexpr std::string_view kSettingsDefault = "settings.default_profile が、profiles の中にない";
constexpr std::string_view kNotBool = " が true・false ではない";

constexpr std::uint64_t kMaxId = 9007199254740992ull;  // 2^53

std::string run_ids_text(std::size_t limit) {
    return "run_ids（実行の ID の配列。" + std::to_string(limit) + " 個まで）がない、または正しくない";
}

// Run request texts.
constexpr std::string_view kPresetNotString = "preset が文字列ではない";
constexpr std::string_view kPresetWord = "preset は quick・standard・deep のどれか";
constexpr std::string_view kStrictnessWord = "strictness は lenient・normal・strict のどれか";
constexpr std::string_view kPluginKind = "plugin_kind は auto・none か、サブカテゴリー";
constexpr std::string_view kOnlyList = "only が配列ではない、または多すぎる";
constexpr std::string_view kOnlyEntry = "only の中に、テストの ID・シートの ID の形でないものがある";
constexpr std::string_view kClassId = "class_id は、空か 16 進 32 桁";
constexpr std::string_view kProfilePath = "profile_path が正しくない";
constexpr std::string_view kOlderPath = "older_path が正しくない";
constexpr std::string_view kConsent = "AppContainer の外で動かすには、警告を読んで印を付けることが要る";
constexpr std::size_t kOnlyMax = 128;

struct KindSpec {
    std::string_view name;
    std::vector<std::string_view> members;
};

const std::array<KindSpec, kRequestKindCount>& kind_table() {
    const std::vector<std::string_view> kNone;
    const std::vector<std::string_view> kRunMembers = {"preset",   "strictness",   "plugin_kind", "only",
                                                       "class_id", "no_editor",    "profile_path",
                                                       "older_path", "uncontained", "consent"};
    const std::vector<std::string_view> kSheetMembers = {"run_id", "overwrite"};
    static const std::array<KindSpec, kRequestKindCount> table = {{
        {"ready", kNone},
        {"pick_file", kNone},
        {"pick_folder", kNone},
        {"open_path", {"path"}},
        {"open_external", {"url"}},
        {"open_run", {"run_id"}},
        {"estimate", kRunMembers},
        {"pick_profile", kNone},
        {"pick_older", kNone},
        {"start_run", kRunMembers},
        {"cancel_run", {"close"}},
        {"history", {"filter"}},
        {"compare_runs", {"run_id", "current"}},
        {"trend", {"run_ids"}},
        {"evidence_image", {"run_id", "file"}},
        {"open_evidence_folder", {"run_id"}},
        {"export_run", {"run_id", "format"}},
        {"delete_runs", {"run_ids"}},
        {"rerun", {"run_id"}},
        {"settings_get", kNone},
        {"settings_set", {"settings"}},
        {"profile_load", {"path"}},
        {"profile_check", {"profile"}},
        {"profile_save", {"profile", "path"}},
        {"pick_work_root", kNone},
        {"open_data_folder", kNone},
        {"usage", kNone},
        {"licenses", kNone},
        {"sheet_pick", kSheetMembers},
        {"sheet_plan", kSheetMembers},
        {"sheet_write", kSheetMembers},
        {"pick_pluginval", kNone},
        {"pluginval_check", kNone},
        {"rescan_uncontained", {"consent"}},
        {"setup_status", kNone},
        {"setup_install", {"copy", "path", "shortcut", "register"}},
        {"setup_remove", kNone},
        {"setup_later", kNone},
        {"setup_open_installed", kNone},
        {"open_manual", kNone},
        {"export_copy", {"run_id", "format"}},
        {"open_dump_folder", {"run_id"}},
    }};
    return table;
}

bool fail(std::string& error, std::string_view text) {
    error = text;
    return false;
}

bool read_id(const Json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > kMaxId) return false;
        out = n;
        return true;
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > kMaxId) return false;
        out = static_cast<std::uint64_t>(n);
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || d < 0 || d > static_cast<double>(kMaxId) || std::floor(d) != d) return false;
        out = static_cast<std::uint64_t>(d);
        return true;
    }
    return false;
}

bool required_text(const Json& object, std::string_view name, std::size_t max, std::string& out) {
    const Json* v = json::find(object, name);
    return v && request_text_field(*v, max, out);
}

bool required_run_id(const Json& object, std::string_view name, std::string& out) {
    const Json* v = json::find(object, name);
    return v && request_run_id(*v, out);
}

bool only_entry_form(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool hex_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool read_settings_member(const Json& object, UiSettings& out, std::string& error) {
    const Json* s = json::find(object, "settings");
    if (!s || !s->is_object()) return fail(error, kBadSettings);
    for (auto it = s->begin(); it != s->end(); ++it) {
        const std::string& key = it.key();
        if (key != "profiles" && key != "default_profile" && key != "work_root" && key != "pluginval")
            return fail(error, kSettingsUnknown);
    }
    if (const Json* p = json::find(*s, "profiles")) {
        if (!p->is_array() || p->size() > kUiSettingsMaxProfiles) return fail(error, kSettingsProfiles);
        for (const Json& entry : *p) {
            std::string path;
            if (!request_text_field(entry, kRequestPathMax, path)) return fail(error, kSettingsProfileEntry);
            out.profiles.push_back(std::move(path));
        }
    }
    for (auto [name, field] : {std::pair<std::string_view, std::string*>{"default_profile", &out.default_profile},
                               {"work_root", &out.work_root},
                               {"pluginval", &out.pluginval}}) {
        const Json* v = json::find(*s, name);
        if (v && !request_optional_text_field(*v, kRequestPathMax, *field)) return fail(error, kSettingsTexts);
    }
    if (!out.default_profile.empty() &&
        std::find(out.profiles.begin(), out.profiles.end(), out.default_profile) == out.profiles.end())
        return fail(error, kSettingsDefault);
    return true;
}

bool read_profile_member(const Json& object, std::string& out, std::string& error) {
    const Json* p = json::find(object, "profile");
    if (!p || !p->is_object()) return fail(error, kNoProfile);
    out = json::write_compact(*p);
    return true;
}

bool read_kind_members(const Json& object, Request& r, std::string& error) {
    switch (r.kind) {
    case RequestKind::open_path:
    case RequestKind::profile_load:
        return required_text(object, "path", kRequestPathMax, r.path) || fail(error, kBadPath);
    case RequestKind::open_external:
        return (required_text(object, "url", 2048, r.url) && is_openable_url(r.url)) || fail(error, kBadUrl);
    case RequestKind::open_run: {
        if (!required_text(object, "run_id", 64, r.run_id)) return fail(error, kBadRunId);
        for (char c : r.run_id)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return fail(error, kRunIdForm);
        return true;
    }
    case RequestKind::estimate:
    case RequestKind::start_run:
        return read_run_request(object, r.run, error);
    case RequestKind::cancel_run:
        return request_bool_field(object, "close", r.close, error);
    case RequestKind::history: {
        const Json* f = json::find(object, "filter");
        return !f || request_optional_text_field(*f, 256, r.filter) || fail(error, kBadFilter);
    }
    case RequestKind::compare_runs:
        return (required_run_id(object, "run_id", r.run_id) && required_run_id(object, "current", r.current)) ||
               fail(error, kBadCompare);
    case RequestKind::trend: {
        const Json* v = json::find(object, "run_ids");
        return (v && request_run_id_list(*v, 12, r.run_ids)) || fail(error, run_ids_text(12));
    }
    case RequestKind::delete_runs: {
        const Json* v = json::find(object, "run_ids");
        return (v && request_run_id_list(*v, 100, r.run_ids)) || fail(error, run_ids_text(100));
    }
    case RequestKind::evidence_image:
        return (required_run_id(object, "run_id", r.run_id) && required_text(object, "file", 512, r.file) &&
                is_evidence_image_path(r.file)) ||
               fail(error, kBadEvidence);
    case RequestKind::open_evidence_folder:
    case RequestKind::open_dump_folder:
    case RequestKind::rerun:
        return required_run_id(object, "run_id", r.run_id) || fail(error, kBadRunId);
    case RequestKind::export_run:
    case RequestKind::export_copy: {
        const bool copy = r.kind == RequestKind::export_copy;
        const std::string_view text = copy ? kBadCopy : kBadExport;
        if (!required_run_id(object, "run_id", r.run_id) || !required_text(object, "format", 16, r.format))
            return fail(error, text);
        const auto format = parse_export_format(r.format);
        if (!format || (copy && !is_copyable_export_format(*format))) return fail(error, text);
        return true;
    }
    case RequestKind::settings_set:
        return read_settings_member(object, r.settings, error);
    case RequestKind::profile_check:
        return read_profile_member(object, r.profile, error);
    case RequestKind::profile_save: {
        if (!read_profile_member(object, r.profile, error)) return false;
        const Json* p = json::find(object, "path");
        return !p || request_optional_text_field(*p, kRequestPathMax, r.path) || fail(error, kBadOptionalPath);
    }
    case RequestKind::sheet_pick:
    case RequestKind::sheet_plan:
    case RequestKind::sheet_write:
        if (!required_run_id(object, "run_id", r.run_id)) return fail(error, kBadRunId);
        return request_bool_field(object, "overwrite", r.overwrite, error);
    case RequestKind::rescan_uncontained:
        r.run.uncontained = true;
        r.run.consent = true;
        return true;
    case RequestKind::setup_install:
        return request_bool_field(object, "copy", r.install_copy, error) &&
               request_bool_field(object, "path", r.install_path, error) &&
               request_bool_field(object, "shortcut", r.install_shortcut, error) &&
               request_bool_field(object, "register", r.install_register, error);
    default:
        return true;
    }
}

}  // namespace

std::string_view request_kind_name(RequestKind kind) {
    const auto n = static_cast<std::uint32_t>(kind);
    return n < kRequestKindCount ? kind_table()[n].name : std::string_view{};
}

bool has_member(const Json& object, std::string_view name) { return json::find(object, name) != nullptr; }

bool is_copyable_export_format(ExportFormat format) {
    return format == ExportFormat::json || format == ExportFormat::junit || format == ExportFormat::csv ||
           format == ExportFormat::sheet_csv;
}

bool request_text_field(const Json& value, std::size_t max_bytes, std::string& out) {
    if (!value.is_string()) return false;
    const std::string& s = value.get_ref<const std::string&>();
    if (s.empty() || s.size() > max_bytes) return false;
    if (s.find('\0') != std::string::npos || !core::is_valid_utf8(s)) return false;
    out = s;
    return true;
}

bool request_optional_text_field(const Json& value, std::size_t max_bytes, std::string& out) {
    if (value.is_string() && value.get_ref<const std::string&>().empty()) {
        out.clear();
        return true;
    }
    return request_text_field(value, max_bytes, out);
}

bool request_run_id(const Json& value, std::string& out) {
    std::string text;
    if (!request_text_field(value, 64, text)) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    if (!is_run_id(text)) return false;
    out = std::move(text);
    return true;
}

bool request_run_id_list(const Json& value, std::size_t largest, std::vector<std::string>& out) {
    if (!value.is_array() || value.empty() || value.size() > largest) return false;
    for (const Json& entry : value) {
        std::string id;
        if (!request_run_id(entry, id)) return false;
        out.push_back(std::move(id));
    }
    return true;
}

bool request_bool_field(const Json& object, std::string_view name, bool& out, std::string& error) {
    const Json* v = json::find(object, name);
    if (!v) return true;
    if (!v->is_boolean()) {
        error = std::string(name) + std::string(kNotBool);
        return false;
    }
    out = v->get<bool>();
    return true;
}

bool is_openable_url(std::string_view text) {
    if (text.size() < 8 || text.size() > 2048) return false;
    constexpr std::string_view scheme = "https://";
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`') return false;
    }
    const std::string_view rest = text.substr(scheme.size());
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    return !host.empty() && host.find('@') == std::string_view::npos;
}

std::string request_json(std::string_view type, std::uint64_t number, std::string_view payload) {
    Json request = Json::object();
    request["type"] = std::string(type);
    request["id"] = number;
    if (!payload.empty()) {
        if (auto fields = json::parse(payload); fields && fields->is_object()) {
            for (auto it = fields->begin(); it != fields->end(); ++it) {
                if (it.key() == "type" || it.key() == "id") continue;
                request[it.key()] = std::move(it.value());
            }
        }
    }
    return json::write_compact(request);
}

bool parse_request(std::string_view text, Request& out, std::string& error) {
    out = Request{};
    if (text.size() > kRequestMaxBytes) return fail(error, kTooLarge);
    if (!core::is_valid_utf8(text) || !protocol::json_depth_within(text, kRequestMaxDepth))
        return fail(error, kBadShape);
    json::ParseOptions options;
    options.strict_member_names = true;
    const auto doc = json::parse(text, nullptr, options);
    if (!doc || !(doc->is_object() || doc->is_array())) return fail(error, kNotJson);
    if (!doc->is_object()) return fail(error, kNotObject);
    const Json* type = json::find(*doc, "type");
    if (!type || !type->is_string()) return fail(error, kNoType);

    const auto& table = kind_table();
    const std::string& name = type->get_ref<const std::string&>();
    std::uint32_t n = 0;
    while (n < kRequestKindCount && table[n].name != name) ++n;
    if (n == kRequestKindCount) return fail(error, kUnknownType);
    out.kind = static_cast<RequestKind>(n);
    if (out.kind == RequestKind::rescan_uncontained) {
        const Json* consent = json::find(*doc, "consent");
        if (!consent || !consent->is_boolean() || !consent->get<bool>()) return fail(error, kRescanConsent);
    }

    const auto& allowed = table[n].members;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        const std::string& key = it.key();
        if (key == "type" || key == "id") continue;
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return fail(error, std::string(kUnknownMember) + core::truncate_utf8(key, 64));
    }
    if (const Json* id = json::find(*doc, "id"); id && !read_id(*id, out.id)) return fail(error, kBadId);
    return read_kind_members(*doc, out, error);
}

bool read_run_request(const Json& object, RunRequest& r, std::string& error) {
    if (const Json* v = json::find(object, "preset")) {
        if (!v->is_string()) return fail(error, kPresetNotString);
        const std::string& word = v->get_ref<const std::string&>();
        if (word == "quick") r.preset = Preset::quick;
        else if (word == "standard") r.preset = Preset::standard;
        else if (word == "deep") r.preset = Preset::deep;
        else return fail(error, kPresetWord);
    }
    if (const Json* v = json::find(object, "strictness")) {
        if (!v->is_string() || !parse_strictness(v->get_ref<const std::string&>(), r.strictness))
            return fail(error, kStrictnessWord);
    }
    if (const Json* v = json::find(object, "plugin_kind")) {
        if (!v->is_string()) return fail(error, kPluginKind);
        std::string reason;
        if (!parse_plugin_kind(v->get_ref<const std::string&>(), r.plugin_kind, reason))
            return fail(error, std::string(kPluginKind) + "（" + reason + "）");
    }
    if (const Json* v = json::find(object, "only")) {
        if (!v->is_array() || v->size() > kOnlyMax) return fail(error, kOnlyList);
        for (const Json& entry : *v) {
            std::string id;
            if (!request_text_field(entry, 64, id) || !only_entry_form(id)) return fail(error, kOnlyEntry);
            r.only.push_back(std::move(id));
        }
    }
    if (const Json* v = json::find(object, "class_id")) {
        std::string id;
        if (!request_optional_text_field(*v, 32, id) || !(id.empty() || (id.size() == 32 && hex_text(id))))
            return fail(error, kClassId);
        r.class_id = std::move(id);
    }
    if (!request_bool_field(object, "no_editor", r.no_editor, error) ||
        !request_bool_field(object, "uncontained", r.uncontained, error) ||
        !request_bool_field(object, "consent", r.consent, error))
        return false;
    if (const Json* v = json::find(object, "profile_path");
        v && !request_optional_text_field(*v, kRequestPathMax, r.profile_path))
        return fail(error, kProfilePath);
    if (const Json* v = json::find(object, "older_path");
        v && !request_optional_text_field(*v, kRequestPathMax, r.older_path))
        return fail(error, kOlderPath);
    if (!r.uncontained) r.consent = false;
    else if (!r.consent) return fail(error, kConsent);
    return true;
}

}  // namespace quarnel::core::gui_messages
