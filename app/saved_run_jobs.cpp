// Jobs on stored runs: showing a run, the history, the trend of a plug-in's
// runs, one evidence image, deleting runs and the storage summary. Each calls
// a core command of the run store and answers with one message.
#include "app/app.h"
#include "app/jobs.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/history_commands.h"
#include "core/gui_messages/intake_payloads.h"
#include "core/gui_messages/saved_run_lookups.h"
#include "core/gui_messages/saved_run_payloads.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kSavedCannotOpenRun = "保存した実行を開けません: ";
constexpr std::string_view kCannotReadHistory = "履歴を読めません: ";
constexpr std::string_view kNoDeleteDuringRun = "テストの実行の途中は、消せません";
constexpr std::string_view kGateDelete = "ほかの処理の途中です。終わってから、もう一度消してください";
constexpr std::uint64_t kHistoryLimit = 1000;
constexpr std::uint64_t kUsageLimit = 1000000;
constexpr std::uint64_t kRecentLimit = 10;
constexpr int kUsageDepth = 16;

}  // namespace

std::string recent_runs_text(const std::string& data_folder) {
    const core::CommandOutput out = core::history_list_command(data_folder, {}, kRecentLimit, true);
    return out.exit_code == 0 ? out.stdout_text : std::string();
}

void App::open_run(const std::string& run_id) {
    const core::CommandOutput out = core::show_command(data_folder_, run_id, true);
    if (out.exit_code != 0) {
        notice(std::string(kSavedCannotOpenRun) + out.stderr_text);
        return;
    }
    const bool known = core::saved_run_exists(data_folder_, run_id);
    std::string ignored;
    const bool evidence = known && !core::evidence_folder_of_run(data_folder_, run_id, ignored).empty();
    emit("run_view", core::gui_messages::run_view_json(run_id, known, evidence, out.stdout_text,
                                                       known ? core::run_dump_files(data_folder_, run_id)
                                                             : std::vector<core::RunDumpFile>{}));
}

void App::rerun(const std::string& run_id) {
    const core::CommandOutput out = core::show_command(data_folder_, run_id, true);
    const std::string payload = out.exit_code == 0 ? core::gui_messages::rerun_json(out.stdout_text) : std::string();
    if (payload.empty()) {
        notice("この実行の、プラグインの場所を読めません（実行 " + run_id + "）");
        return;
    }
    emit("rerun", payload);
    const json::Json fields = json::parse(payload).value_or(json::Json::object());
    const std::string input = fields["input"].get<std::string>();
    const json::Json* uncontained = json::find(fields, "uncontained");
    const std::string sha256 = uncontained && uncontained->is_boolean() && uncontained->get<bool>()
                                   ? json::get_string(fields, "sha256").value_or(std::string())
                                   : std::string();
    post_alive([this, input, sha256] { open_input(input, sha256); });
}

void history_job(App& app, const std::string& data_folder, const std::string& filter) {
    const core::CommandOutput out = core::history_list_command(data_folder, filter, kHistoryLimit, true);
    if (out.exit_code != 0) app.notice(std::string(kCannotReadHistory) + out.stderr_text);
    else app.emit("history", out.stdout_text);
}

void trend_job(App& app, const std::string& data_folder, const std::vector<std::string>& run_ids) {
    std::vector<std::string> documents;
    for (const auto& id : run_ids) {
        const core::CommandOutput out = core::show_command(data_folder, id, true);
        if (out.exit_code == 0) documents.push_back(out.stdout_text);
    }
    app.emit("trend", core::gui_messages::trend_json(documents));
}

void evidence_image_job(App& app, const std::string& data_folder, const std::string& run_id, const std::string& file) {
    std::string bytes, error;
    json::Json p = json::Json::object();
    p["run_id"] = run_id;
    p["file"] = file;
    if (core::load_evidence_image(data_folder, run_id, file, bytes, error)) {
        p["data_url"] = core::to_data_uri("image/png", {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        p["error"] = nullptr;
    } else {
        p["data_url"] = nullptr;
        p["error"] = error;
    }
    app.emit("evidence_image", json::write_compact(p));
}

void App::delete_runs(const std::vector<std::string>& run_ids) {
    if (running_.load()) {
        notice(kNoDeleteDuringRun);
        return;
    }
    const std::string data = data_folder_;
    const bool started = run_long_job([this, data, run_ids] {
        const core::CommandOutput out = core::delete_command(data, run_ids);
        json::Json p = json::Json::object();
        p["ok"] = out.exit_code == 0;
        p["message"] = out.stdout_text + out.stderr_text;
        json::Json ids = json::Json::array();
        for (const auto& id : run_ids) ids.push_back(id);
        p["run_ids"] = std::move(ids);
        emit("deleted", json::write_compact(p));
        const core::CommandOutput listing = core::history_list_command(data, {}, kHistoryLimit, true);
        if (listing.exit_code == 0) emit("history", listing.stdout_text);
        emit_state(data);
    });
    if (!started) notice(kGateDelete);
}

void folder_usage(const std::string& folder, int depth, std::uint64_t& bytes, std::uint64_t& files) {
    if (depth > kUsageDepth) return;
    const auto entries = platform::list_directory(folder);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (e.is_link) continue;  // a link is never followed: what it points to is not the data folder's
        if (e.kind == platform::PathKind::directory) {
            folder_usage(folder + "\\" + e.name, depth + 1, bytes, files);
        } else if (e.kind == platform::PathKind::file) {
            bytes += e.size;
            ++files;
        }
    }
}

void usage_job(App& app, const std::string& data_folder) {
    std::uint64_t runs = 0;
    const core::CommandOutput out = core::history_list_command(data_folder, {}, kUsageLimit, true);
    if (out.exit_code == 0) {
        if (auto doc = json::parse(out.stdout_text); doc && doc->is_object())
            if (const json::Json* list = json::find(*doc, "runs"); list && list->is_array()) runs = list->size();
    }
    std::uint64_t bytes = 0, files = 0;
    folder_usage(data_folder, 0, bytes, files);
    json::Json p = json::Json::object();
    p["runs"] = runs;
    p["bytes"] = bytes;
    p["files"] = files;
    app.emit("usage", json::write_compact(p));
}

}  // namespace quarnel::app
