// App's operations whose core pieces this build does not carry yet (the
// exports, the comparison, the test sheets and the outside-tool check). Each
// answers with its own message carrying the failure
// "…は、このビルドにはまだ入っていません", never with a result.
#include "app/app.h"
#include "app/jobs.h"
#include "app/pending_core.h"

namespace quarnel::app {

std::string not_in_this_build(std::string_view what) {
    return "「" + std::string(what) + "」は、このビルドにはまだ入っていません";
}

void comparison_job(App& app, const std::string&, const std::string& baseline, const std::string& current) {
    json::Json p = json::Json::object();
    p["baseline"] = baseline;
    p["current"] = current;
    p["error"] = not_in_this_build("比較");
    p["result"] = nullptr;
    app.emit("comparison", json::write_compact(p));
}

namespace {

void emit_exported(App& app, std::string_view format, std::string_view path, std::string_view message) {
    json::Json p = json::Json::object();
    p["ok"] = false;
    p["format"] = std::string(format);
    p["path"] = std::string(path);
    p["message"] = std::string(message);
    app.emit("exported", json::write_compact(p));
}

}  // namespace

void App::export_run(const std::string& run_id, const std::string& format) {
    if (auto path = pick_export_path(run_id, format))
        post_job([this, format, path = *path] { emit_exported(*this, format, path, not_in_this_build("書き出し")); });
}

void App::copy_export(const std::string&, const std::string& format) {
    json::Json p = json::Json::object();
    p["ok"] = false;
    p["format"] = format;
    p["characters"] = 0;
    p["message"] = not_in_this_build("書き出し");
    emit("copied", json::write_compact(p));
}

void App::send_sheet_plan(const std::string& run_id, const std::string& sheet_path, bool overwrite) {
    post_job([this, run_id, sheet_path, overwrite] {
        json::Json p = json::Json::object();
        p["run_id"] = run_id;
        p["sheet_path"] = sheet_path;
        p["overwrite"] = overwrite;
        p["ok"] = false;
        p["error"] = not_in_this_build("テストシート");
        p["plan"] = nullptr;
        emit("sheet_plan", json::write_compact(p));
    });
}

void App::write_sheet(const std::string& run_id, bool) {
    if (sheet_path_.empty()) {
        notice("テストシートを、まだ選んでいません");
        return;
    }
    if (auto path = pick_export_path(run_id, "xlsx"))
        post_job([this, path = *path] { emit_exported(*this, "xlsx", path, not_in_this_build("テストシート")); });
}

void pluginval_check_job(App& app) {
    json::Json p = json::Json::object();
    p["path"] = app.settings_snapshot().pluginval;
    p["ok"] = false;
    p["code"] = "not_in_this_build";
    p["message"] = not_in_this_build("pluginval の確かめ");
    p["bytes"] = 0;
    p["sha256"] = "";
    p["signature"] = "";
    p["signer"] = "";
    app.emit("pluginval_check", json::write_compact(p));
}

}  // namespace quarnel::app
