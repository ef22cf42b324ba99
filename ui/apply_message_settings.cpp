// Message handlers for settings, profiles, picked paths, setup, licences,
// history, deletions, evidence images, exports and test-sheet plans.
#include <algorithm>

#include "ui/apply_message_handlers.h"
#include "ui/settings/profile_edit.h"
#include "ui/view/export_notices.h"

namespace quarnel::ui {
namespace {

Value member_copy(const Value& value, std::string_view name) {
    const Value* v = json::find(value, name);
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
    const Value* s = json::find(p, "settings");
    if (!s || !s->is_object()) return;
    UiSettingsView& v = m.settings;
    v.loaded = true;
    v.profiles = member_strings(*s, "profiles");
    v.default_profile = member_string(*s, "default_profile");
    v.work_root = member_string(*s, "work_root");
    v.pluginval = member_string(*s, "pluginval");
    v.data_directory = member_string(p, "data_directory");
    v.work_root_default = member_string(p, "work_root_default");
    v.limits = member_copy(p, "limits");
    v.fixed = member_copy(p, "fixed");
    v.profile_defaults = member_copy(p, "profile_defaults");
    v.strictness_presets = member_copy(p, "strictness_presets");
    if (!v.pluginval.empty() && (!m.pluginval_check || member_string(*m.pluginval_check, "path") != v.pluginval))
        m.queue("pluginval_check");
}

void apply_picked(Model& m, const Value& p) {
    const std::string what = member_string(p, "what");
    const std::string path = member_string(p, "path");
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
            PickedProfile{path, member_string(p, "name"), member_string(p, "error"), member_string(p, "profile_name")};
        m.schedule_estimate();
    } else if (what == "older") {
        m.run_form.older = OlderBuild{path, member_string(p, "name")};
        m.schedule_estimate();
    } else {
        m.schedule_estimate();
    }
}

void apply_profile(Model& m, const Value& p) {
    const std::string purpose = std::move(m.profile_load_for);
    m.profile_load_for.clear();
    const std::string path = member_string(p, "path");
    const bool ok = member_bool(p, "ok");
    const Value* profile = json::find(p, "profile");
    const bool has_profile = profile && profile->is_object();
    const std::vector<std::string> errors = member_strings(p, "errors");
    if (purpose == "plan") {
        if (m.run_form.profile && m.run_form.profile->path == path) {
            PickedProfile& picked = *m.run_form.profile;
            picked.error = ok ? std::string() : (errors.empty() ? std::string("読めない") : join(errors, " / "));
            picked.profile_name = ok && has_profile ? member_string(*profile, "name") : std::string();
            if (ok && has_profile) {
                const std::string strictness = member_string(*profile, "strictness");
                if (strictness == "lenient" || strictness == "normal" || strictness == "strict")
                    m.run_form.strictness = strictness;
                const std::string kind = member_string(*profile, "plugin_kind");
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
    m.profile_edit->errors = member_bool(p, "ok") ? std::vector<std::string>{} : member_strings(p, "errors");
}

void apply_profile_saved(Model& m, const Value& p) {
    const std::string path = member_string(p, "path");
    if (member_bool(p, "ok")) {
        if (const Value* profile = json::find(p, "profile"); profile && profile->is_object())
            m.profile_edit = make_profile_edit(path, *profile);
        m.notice = Notice{0, "保存しました: " + path + "（既定から変えた項目だけを書きました）"};
        return;
    }
    const std::vector<std::string> errors = member_strings(p, "errors");
    if (m.profile_edit) m.profile_edit->errors = errors;
    m.notice = Notice{2, "保存できませんでした: " + join(errors, " / ")};
}

void apply_setup(Model& m, const Value& p) {
    SetupView s;
    s.ask = member_bool(p, "ask");
    s.install_dir = member_string(p, "install_dir");
    s.running_from_install = member_bool(p, "running_from_install");
    s.installed = member_bool(p, "installed");
    s.installed_version = member_string(p, "installed_version");
    s.path_readable = member_bool(p, "path_readable");
    s.path_has_entry = member_bool(p, "path_has_entry");
    s.shortcut = member_bool(p, "shortcut");
    s.registered = member_bool(p, "registered");
    s.error = member_string(p, "error");
    if (const Value* complete = json::find(p, "distribution_complete"); complete && complete->is_boolean())
        s.distribution_complete = complete->get<bool>();
    m.setup = s;
    if (m.setup_checking) {
        // The answer to "状態を確かめる": the rows above may look the same as
        // before, so the user is told that they were read again.
        m.setup_checking = false;
        m.setup_check_answer = s.error.empty() ? Notice{0, "インストールの状態を確かめ直しました。"}
                                               : Notice{2, "インストールの状態を読めませんでした: " + s.error};
    }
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
    const std::string kind = member_string(p, "kind");
    const bool ok = member_bool(p, "ok");
    Dialog d;
    d.kind = dialog_setup_result;
    d.title = kind == "install" ? (ok ? "インストールしました" : "できなかったことがあります") : "アンインストールします";
    d.message = member_string(p, "text");
    if (const Value* status = json::find(p, "status"); kind == "install" && ok && status && status->is_object())
        d.can_open_installed = !member_bool(*status, "running_from_install");
    m.dialogs.push_back(std::move(d));
}

void apply_licenses(Model& m, const Value& p) {
    if (!member_is_array(p, "components")) return;
    LicensesView& l = m.licenses;
    l.received = true;
    l.quarnel_version = member_string(p, "quarnel_version");
    l.build_date = member_string(p, "build_date");
    l.vst3sdk_version = member_string(p, "vst3sdk_version");
    l.components.clear();
    for (const Value& c : *json::find(p, "components")) {
        if (!c.is_object()) continue;
        l.components.push_back({member_string(c, "name"), member_string(c, "version"), member_string(c, "copyright"),
                                member_string(c, "spdx"), member_string(c, "usage"), member_string(c, "text")});
    }
    m.open_licenses.clear();
}

void apply_history(Model& m, Value& p) {
    if (!member_is_array(p, "runs")) return;
    if (!m.history) m.history.emplace();
    HistoryView& h = *m.history;
    h.loaded = true;
    h.runs = std::move(p["runs"]);
    std::set<std::string> listed;
    for (const Value& run : h.runs) listed.insert(member_string(run, "id"));
    std::erase_if(h.selected, [&](const std::string& id) { return !listed.count(id); });
    if (m.screen == ModelScreen::history) {
        h.trend.reset();
        m.request_trend();
    }
}

void apply_deleted(Model& m, const Value& p) {
    const std::vector<std::string> ids = member_strings(p, "run_ids");
    if (m.history) {
        for (const auto& id : ids) m.history->selected.erase(id);
        m.history->comparison.reset();
    }
    if (m.document && std::find(ids.begin(), ids.end(), m.document->run_id) != ids.end()) m.document.reset();
    Notice notice = member_bool(p, "ok") ? Notice{0, "消しました（" + std::to_string(ids.size()) + " 件）"}
                                          : Notice{2, "消せなかったものがあります: " + member_string(p, "message")};
    if (m.screen == ModelScreen::result && !m.document) m.go_to(ModelScreen::history);
    m.notice = std::move(notice);
}

void apply_evidence_image(Model& m, const Value& p) {
    const std::string run_id = member_string(p, "run_id");
    const std::string file = member_string(p, "file");
    if (run_id.empty() || file.empty()) return;
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    const std::string url = member_string(p, "data_url");
    std::string bytes;
    if (url.size() > 21 && std::string_view(url).starts_with(kPrefix)) {
        if (auto decoded = decode_base64(std::string_view(url).substr(kPrefix.size()))) bytes = std::move(*decoded);
    }
    std::string error;
    if (bytes.empty()) {
        error = member_string(p, "error");
        if (error.empty()) error = "読めない";
    }
    m.images[image_key(run_id, file)] = EvidenceImage{false, std::move(bytes), std::move(error)};
}

void apply_exported(Model& m, const Value& p) { m.notice = exported_notice(p); }

void apply_copied(Model& m, const Value& p) { m.notice = copied_notice(p); }

void apply_sheet_plan(Model& m, Value& p) {
    m.close_dialogs({dialog_sheet_write});
    Dialog d;
    const Value* plan = json::find(p, "plan");
    if (member_bool(p, "ok") && plan && plan->is_object()) {
        d.kind = dialog_sheet_write;
        d.title = "テストシートに書く";
        d.run_id = member_string(p, "run_id");
        d.overwrite = member_bool(p, "overwrite");
        d.value = std::move(p);
    } else {
        d.kind = dialog_message;
        d.title = "テストシートに書けません";
        d.message = member_string(p, "error");
        if (d.message.empty()) d.message = "読めない";
    }
    m.dialogs.push_back(std::move(d));
}

}  // namespace quarnel::ui
