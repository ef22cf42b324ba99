// The GUI's settings (settings.json), the profile requests, and the file
// dialogs' purposes. Files are written to a temporary file beside the target
// and moved over it only when complete (a profile only when it reads back
// as saved), so a failed save never loses the file that was there.
#include <algorithm>

#include "app/app.h"
#include "app/jobs.h"
#include "core/catalogue/effective_settings.h"
#include "core/catalogue/profile.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/session/limits.h"
#include "core/session/sandbox.h"
#include "core/session/session_types.h"
#include "core/gui_messages/profile_documents.h"
#include "core/gui_messages/settings_payloads.h"
#include "ui/view/run_texts.h"

namespace quarnel::app {
namespace {

constexpr std::uint64_t kMaxFileBytes = 1048576;
constexpr std::size_t kMaxProfiles = 32;
constexpr std::string_view kSettingsWriteFailed = "設定を保存できません: ";
constexpr std::string_view kCannotRead = "ファイルを読めない: ";
constexpr std::string_view kCannotReadPlain = "ファイルを読めない";
constexpr std::string_view kCannotWrite = "ファイルに書けない: ";
constexpr std::string_view kReadBackDiffers = "書いたファイルを読み直すと、同じ値にならない";

std::string settings_path(const std::string& data_folder) { return core::join_path(data_folder, "settings.json"); }

// The whole file, or nothing when it cannot be opened, is too large or
// cannot be read; `error` tells which.
std::optional<std::string> read_small_file(const std::string& path, std::vector<std::string>* errors) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file) {
        if (errors) errors->push_back(std::string(kCannotRead) + error);
        return std::nullopt;
    }
    if (file->size() > kMaxFileBytes) {
        if (errors) errors->push_back("ファイルが大きすぎる（" + std::to_string(kMaxFileBytes) + " バイトまで）");
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    if (!text.empty() && !file->read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()})) {
        if (errors) errors->push_back(std::string(kCannotReadPlain));
        return std::nullopt;
    }
    return text;
}

bool check_limits_and_counts(core::Profile& profile, std::vector<std::string>& errors) {
    core::RunnerLimits limits;
    if (!core::effective_runner_limits(profile.limits, limits, errors)) return false;
    return core::check_count_budgets(profile.counts, limits.test_limit_ms, errors, core::Preset::standard);
}

}  // namespace

void App::load_settings() {
    core::UiSettings loaded;
    if (auto text = read_small_file(settings_path(data_folder_), nullptr)) loaded = core::gui_messages::read_ui_settings(*text);
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(loaded);
}

void App::save_settings(const core::UiSettings& settings) {
    {
        std::lock_guard lock(settings_mutex_);
        settings_ = settings;
    }
    std::string error;
    if (!platform::write_file_replacing(settings_path(data_folder_), core::gui_messages::write_ui_settings(settings), error))
        notice(std::string(kSettingsWriteFailed) + error);
    send_settings();
}

void App::send_settings() {
    core::RunnerLimits limits;
    std::vector<std::string> notes;
    core::effective_runner_limits(core::LimitRequest{}, limits, notes);
    const std::string work_root_default = core::resolve_work_root({}, data_folder_);
    emit("settings", core::gui_messages::settings_json(settings_snapshot(), data_folder_, work_root_default, limits));
}

bool load_profile_file(const std::string& path, core::Profile& profile, std::string& sha256,
                       std::vector<std::string>& errors) {
    auto text = read_small_file(path, &errors);
    if (!text) return false;
    if (!core::read_profile(*text, profile, errors)) return false;
    sha256 = platform::sha256_hex(*text).value_or(std::string());
    return true;
}

bool check_profile_text(const std::string& text, core::Profile& profile, std::vector<std::string>& errors) {
    return core::read_profile(text, profile, errors) && check_limits_and_counts(profile, errors);
}

bool check_profile_file(const std::string& path, core::Profile& profile, std::vector<std::string>& errors) {
    std::string hash;
    return load_profile_file(path, profile, hash, errors) && check_limits_and_counts(profile, errors);
}

void profile_load_job(App& app, const std::string& path) {
    core::Profile profile;
    std::vector<std::string> errors;
    const bool ok = check_profile_file(path, profile, errors);
    app.emit("profile", core::gui_messages::profile_check_json(path, ok, errors, ok ? &profile : nullptr));
}

void profile_check_job(App& app, const std::string& text) {
    core::Profile profile;
    std::vector<std::string> errors;
    const bool ok = check_profile_text(text, profile, errors);
    app.emit("profile_check", core::gui_messages::profile_check_json({}, ok, errors, ok ? &profile : nullptr));
}

void App::handle_profile_save(const core::gui_messages::Request& r) {
    if (!r.path.empty()) {
        post_job([this, text = r.profile, path = r.path] { save_profile(text, path); });
        return;
    }
    post_alive([this, text = r.profile] {
        core::Profile profile;
        std::vector<std::string> errors;
        if (!check_profile_text(text, profile, errors)) {
            emit("profile_saved", core::gui_messages::profile_check_json({}, false, errors, nullptr));
            return;
        }
        if (auto path = pick_profile_save_path(profile)) post_job([this, text, path = *path] { save_profile(text, path); });
    });
}

void App::save_profile(const std::string& text, const std::string& path) {
    core::Profile profile;
    std::vector<std::string> errors;
    if (!check_profile_text(text, profile, errors)) {
        emit("profile_saved", core::gui_messages::profile_check_json(path, false, errors, nullptr));
        return;
    }
    const std::string temporary = platform::temporary_path_beside(path);
    std::string error;
    if (!platform::write_file(temporary, core::profile_changes_json(profile, true), error)) {
        emit("profile_saved", core::gui_messages::profile_check_json(path, false, {std::string(kCannotWrite) + error}, nullptr));
        return;
    }
    // The file replaces the target only when it reads back as the profile saved.
    core::Profile read_back;
    std::vector<std::string> read_errors;
    std::string hash;
    const bool matches = load_profile_file(temporary, read_back, hash, read_errors) &&
                         core::profile_full_json(read_back) == core::profile_full_json(profile);
    if (!matches) {
        std::string ignored;
        platform::delete_file(temporary, ignored);
        read_errors.push_back(std::string(kReadBackDiffers));
        emit("profile_saved", core::gui_messages::profile_check_json(path, false, read_errors, nullptr));
        return;
    }
    if (!platform::replace_file(temporary, path, error)) {
        std::string ignored;
        platform::delete_file(temporary, ignored);
        emit("profile_saved", core::gui_messages::profile_check_json(path, false, {std::string(kCannotWrite) + error}, nullptr));
        return;
    }
    core::UiSettings settings = settings_snapshot();
    if (std::find(settings.profiles.begin(), settings.profiles.end(), path) == settings.profiles.end() &&
        settings.profiles.size() < kMaxProfiles) {
        settings.profiles.push_back(path);
        save_settings(settings);
    }
    emit("profile_saved", core::gui_messages::profile_check_json(path, true, {}, &read_back));
}

void App::picked(PickKind kind, const std::string& path) {
    if (kind == PickKind::plugin_file || kind == PickKind::plugin_folder) {
        open_input(path);
        return;
    }
    json::Json p = json::Json::object();
    const char* what = kind == PickKind::profile     ? "profile"
                       : kind == PickKind::work_root ? "work_root"
                       : kind == PickKind::pluginval ? "pluginval"
                                                     : "older";
    p["what"] = what;
    p["path"] = path;
    const std::size_t cut = path.find_last_of("\\/");
    p["name"] = cut == std::string::npos ? path : path.substr(cut + 1);
    if (kind == PickKind::profile) {
        core::Profile profile;
        std::vector<std::string> errors;
        std::string hash;
        const bool ok = load_profile_file(path, profile, hash, errors);
        std::string joined;
        for (std::size_t i = 0; i < errors.size(); ++i) joined += (i ? "\n" : "") + errors[i];
        p["error"] = ok ? json::Json(nullptr) : json::Json(joined);
        p["profile_name"] = ok ? json::Json(profile.name) : json::Json(nullptr);
    }
    emit("picked", json::write_compact(p));
}

std::optional<std::string> App::pick_path(PickKind kind) {
    std::string error;
    auto path = dialogs_ ? dialogs_->open(kind, host_ ? host_->native_window() : nullptr, error) : std::nullopt;
    if (!error.empty()) notice(error);
    return path;
}

std::optional<std::string> App::pick_profile_save_path(const core::Profile& profile) {
    std::string error;
    auto path = dialogs_ ? dialogs_->save("プロファイルを保存する", "プロファイル（JSON）", "*.json", "json",
                                          profile.name + ".json", host_ ? host_->native_window() : nullptr, error)
                         : std::nullopt;
    if (!error.empty()) notice(error);
    return path;
}

std::optional<std::string> App::pick_export_path(const std::string& run_id, const std::string& format) {
    struct Kind {
        std::string_view format, suffix, label, pattern, extension;
    };
    static constexpr Kind kKinds[] = {
        {"junit", ".junit.xml", "JUnit XML", "*.xml", "xml"},
        {"csv", ".csv", "CSV", "*.csv", "csv"},
        {"sheet-csv", ".sheet.csv", "シート用の CSV", "*.csv", "csv"},
        {"html", ".html", "HTML（読むためのレポート）", "*.html", "html"},
        {"sheet-xlsx", ".testsheet.xlsx", "テストシート（.xlsx）", "*.xlsx", "xlsx"},
        {"xlsx", ".sheet.xlsx", "テストシート（.xlsx）", "*.xlsx", "xlsx"},
    };
    Kind chosen{"json", ".json", "JSON", "*.json", "json"};
    for (const auto& k : kKinds)
        if (k.format == format) chosen = k;
    std::string error;
    auto path = dialogs_ ? dialogs_->save("書き出す", chosen.label, chosen.pattern, chosen.extension,
                                          "quarnel-" + run_id + std::string(chosen.suffix),
                                          host_ ? host_->native_window() : nullptr, error)
                         : std::nullopt;
    if (!error.empty()) notice(error);
    return path;
}

}  // namespace quarnel::app
