// Message handlers for settings, profiles, picked paths, setup, licences,
// history, deletions, evidence images, exports and test-sheet plans.
#include <algorithm>

#include "ui/apply_message_handlers.h"
#include "ui/settings/profile_edit.h"
#include "ui/view/export_notices.h"

namespace quarnel::ui {
namespace {

const Value* settings_member(const Value& value, std::string_view name) {
    return value.is_object() ? json::find(value, name) : nullptr;
}

Value member_copy(const Value& value, std::string_view name) {
    const Value* v = settings_member(value, name);
    return v ? *v : Value();
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

constexpr std::string_view kSetupOfferTitle = "Plugin Quarnel をインストールしますか？";

}  // namespace

void apply_settings(Model& m, const Value& p) {
    const Value* s = settings_member(p, "settings");
    if (!s || !s->is_object()) return;
    UiSettingsView& v = m.settings;
    v.loaded = true;
    v.profiles = payload_string_list(*s, "profiles");
    v.default_profile = string_member(*s, "default_profile");
    v.work_root = string_member(*s, "work_root");
    v.pluginval = string_member(*s, "pluginval");
    v.data_directory = string_member(p, "data_directory");
    v.work_root_default = string_member(p, "work_root_default");
    v.limits = member_copy(p, "limits");
    v.fixed = member_copy(p, "fixed");
    v.profile_defaults = member_copy(p, "profile_defaults");
    v.strictness_presets = member_copy(p, "strictness_presets");
    if (!v.pluginval.empty() && (!m.pluginval_check || string_member(*m.pluginval_check, "path") != v.pluginval))
        m.queue("pluginval_check");
}

void apply_picked(Model& m, const Value& p) {
    const std::string what = string_member(p, "what");
    const std::string path = string_member(p, "path");
    if (what == "profile" && m.profile_pick_for == "settings") {
        m.profile_pick_for.clear();
        m.request_settings_change([&](UiSettingsView& s) {
            if (std::find(s.profiles.begin(), s.profiles.end(), path) == s.profiles.end()) s.profiles.push_back(path);
        });
        m.profile_load_for = "settings";
        m.queue("profile_load", string_field_json("path", path));
    } else if (what == "work_root") {
        m.request_settings_change([&](UiSettingsView& s) { s.work_root = path; });
    } else if (what == "pluginval") {
        m.pluginval_check.reset();
        m.request_settings_change([&](UiSettingsView& s) { s.pluginval = path; });
    } else if (what == "profile") {
        m.run_form.profile =
            PickedProfile{path, string_member(p, "name"), string_member(p, "error"), string_member(p, "profile_name")};
        m.schedule_estimate();
    } else if (what == "older") {
        m.run_form.older = OlderBuild{path, string_member(p, "name")};
        m.schedule_estimate();
    } else {
        m.schedule_estimate();
    }
}

void apply_profile(Model& m, const Value& p) {
    const std::string purpose = std::move(m.profile_load_for);
    m.profile_load_for.clear();
    const std::string path = string_member(p, "path");
    const bool ok = payload_bool(p, "ok");
    const Value* profile = settings_member(p, "profile");
    const bool has_profile = profile && profile->is_object();
    const std::vector<std::string> errors = payload_string_list(p, "errors");
    if (purpose == "plan") {
        if (m.run_form.profile && m.run_form.profile->path == path) {
            PickedProfile& picked = *m.run_form.profile;
            picked.error = ok ? std::string() : (errors.empty() ? std::string("読めない") : join(errors, " / "));
            picked.profile_name = ok && has_profile ? string_member(*profile, "name") : std::string();
            if (ok && has_profile) {
                const std::string strictness = string_member(*profile, "strictness");
                if (strictness == "lenient" || strictness == "normal" || strictness == "strict")
                    m.run_form.strictness = strictness;
                const std::string kind = string_member(*profile, "plugin_kind");
                if (!kind.empty()) m.run_form.plugin_kind = kind;
            }
        }
        m.schedule_estimate();
        return;
    }
    if (ok) {
        if (has_profile) m.profile_edit = make_profile_edit(path, *profile);
        return;
    }
    m.notice = Notice{2, "プロファイルを読めません（" + path + "）: " + join(errors, " / ")};
}

void apply_profile_check(Model& m, const Value& p) {
    if (!m.profile_edit) return;
    m.profile_edit->errors = payload_bool(p, "ok") ? std::vector<std::string>{} : payload_string_list(p, "errors");
}

void apply_profile_saved(Model& m, const Value& p) {
    const std::string path = string_member(p, "path");
    if (payload_bool(p, "ok")) {
        if (const Value* profile = settings_member(p, "profile"); profile && profile->is_object())
            m.profile_edit = make_profile_edit(path, *profile);
        m.notice = Notice{0, "保存しました: " + path + "（既定から変えた項目だけを書きました）"};
        return;
    }
    const std::vector<std::string> errors = payload_string_list(p, "errors");
    if (m.profile_edit) m.profile_edit->errors = errors;
    m.notice = Notice{2, "保存できませんでした: " + join(errors, " / ")};
}

void apply_setup(Model& m, const Value& p) {
    SetupView s;
    s.ask = payload_bool(p, "ask");
    s.install_dir = string_member(p, "install_dir");
    s.running_from_install = payload_bool(p, "running_from_install");
    s.installed = payload_bool(p, "installed");
    s.installed_version = string_member(p, "installed_version");
    s.path_readable = payload_bool(p, "path_readable");
    s.path_has_entry = payload_bool(p, "path_has_entry");
    s.shortcut = payload_bool(p, "shortcut");
    s.registered = payload_bool(p, "registered");
    s.error = string_member(p, "error");
    if (const Value* complete = settings_member(p, "distribution_complete"); complete && complete->is_boolean())
        s.distribution_complete = complete->get<bool>();
    m.setup = s;
    if (s.ask && !m.setup_offered && m.dialogs.empty()) {
        m.setup_offered = true;
        Dialog d;
        d.kind = dialog_setup_offer;
        d.title = kSetupOfferTitle;
        d.automatic = true;
        m.dialogs.push_back(std::move(d));
    }
}

void apply_setup_done(Model& m, const Value& p) {
    m.busy.reset();
    const std::string kind = string_member(p, "kind");
    const bool ok = payload_bool(p, "ok");
    Dialog d;
    d.kind = dialog_setup_result;
    d.title = kind == "install" ? (ok ? "インストールしました" : "できなかったことがあります") : "アンインストールします";
    d.message = string_member(p, "text");
    if (const Value* status = settings_member(p, "status"); kind == "install" && ok && status && status->is_object())
        d.can_open_installed = !payload_bool(*status, "running_from_install");
    m.dialogs.push_back(std::move(d));
}

void apply_licenses(Model& m, const Value& p) {
    if (!payload_has_array(p, "components")) return;
    LicensesView& l = m.licenses;
    l.received = true;
    l.quarnel_version = string_member(p, "quarnel_version");
    l.build_date = string_member(p, "build_date");
    l.vst3sdk_version = string_member(p, "vst3sdk_version");
    l.components.clear();
    for (const Value& c : *settings_member(p, "components")) {
        if (!c.is_object()) continue;
        l.components.push_back({string_member(c, "name"), string_member(c, "version"), string_member(c, "copyright"),
                                string_member(c, "spdx"), string_member(c, "usage"), string_member(c, "text")});
    }
    m.open_licenses.clear();
}

void apply_history(Model& m, Value& p) {
    if (!payload_has_array(p, "runs")) return;
    if (!m.history) m.history.emplace();
    HistoryView& h = *m.history;
    h.loaded = true;
    h.runs = std::move(p["runs"]);
    std::set<std::string> listed;
    for (const Value& run : h.runs) listed.insert(string_member(run, "id"));
    std::erase_if(h.selected, [&](const std::string& id) { return !listed.count(id); });
    if (m.screen == ModelScreen::history) {
        h.trend.reset();
        m.request_trend();
    }
}

void apply_deleted(Model& m, const Value& p) {
    const std::vector<std::string> ids = payload_string_list(p, "run_ids");
    if (m.history) {
        for (const auto& id : ids) m.history->selected.erase(id);
        m.history->comparison.reset();
    }
    if (m.document && std::find(ids.begin(), ids.end(), m.document->run_id) != ids.end()) m.document.reset();
    Notice notice = payload_bool(p, "ok") ? Notice{0, "消しました（" + std::to_string(ids.size()) + " 件）"}
                                          : Notice{2, "消せなかったものがあります: " + string_member(p, "message")};
    if (m.screen == ModelScreen::result && !m.document) m.go_to(ModelScreen::history);
    m.notice = std::move(notice);
}

void apply_evidence_image(Model& m, const Value& p) {
    const std::string run_id = string_member(p, "run_id");
    const std::string file = string_member(p, "file");
    if (run_id.empty() || file.empty()) return;
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    const std::string url = string_member(p, "data_url");
    std::string bytes;
    if (url.size() > 21 && std::string_view(url).starts_with(kPrefix)) {
        if (auto decoded = decode_base64(std::string_view(url).substr(kPrefix.size()))) bytes = std::move(*decoded);
    }
    std::string error;
    if (bytes.empty()) {
        error = string_member(p, "error");
        if (error.empty()) error = "読めない";
    }
    m.images[image_key(run_id, file)] = EvidenceImage{false, std::move(bytes), std::move(error)};
}

void apply_exported(Model& m, const Value& p) { m.notice = exported_notice(p); }

void apply_copied(Model& m, const Value& p) { m.notice = copied_notice(p); }

void apply_sheet_plan(Model& m, Value& p) {
    m.close_dialogs({dialog_sheet_write});
    Dialog d;
    const Value* plan = settings_member(p, "plan");
    if (payload_bool(p, "ok") && plan && plan->is_object()) {
        d.kind = dialog_sheet_write;
        d.title = "テストシートに書く";
        d.run_id = string_member(p, "run_id");
        d.overwrite = payload_bool(p, "overwrite");
        d.value = std::move(p);
    } else {
        d.kind = dialog_message;
        d.title = "テストシートに書けません";
        d.message = string_member(p, "error");
        if (d.message.empty()) d.message = "読めない";
    }
    m.dialogs.push_back(std::move(d));
}

}  // namespace quarnel::ui
