// The check of the configured pluginval executable.
#include "app/app.h"
#include "app/jobs.h"

#include "core/suite_driver/tool_check.h"

namespace quarnel::app {

void pluginval_check_job(App& app) {
    const std::string path = app.settings_snapshot().pluginval;
    const core::ExternalToolCheck check = core::check_external_tool(path);
    json::Json p = json::Json::object();
    p["path"] = path;
    p["ok"] = check.ok;
    p["code"] = check.code;
    p["message"] = check.message;
    p["bytes"] = check.bytes;
    p["sha256"] = check.sha256;
    p["signature"] = check.signature;
    p["signer"] = check.signer;
    app.emit("pluginval_check", json::write_compact(p));
}

}  // namespace quarnel::app
