// App's operations whose core pieces this build does not carry yet (the test
// sheet's plan and the outside-tool check). Each answers with its own message
// carrying the failure "…は、このビルドにはまだ入っていません", never with a
// result.
#include "app/app.h"
#include "app/jobs.h"
#include "app/pending_core.h"

namespace quarnel::app {

std::string not_in_this_build(std::string_view what) {
    return "「" + std::string(what) + "」は、このビルドにはまだ入っていません";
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
