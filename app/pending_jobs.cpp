// The check of the configured pluginval executable. Builds without the
// outside-tool check answer with its failure "…は、このビルドにはまだ入って
// いません", never with a result.
#include "app/app.h"
#include "app/jobs.h"
#include "app/pending_core.h"

#if __has_include("core/suite_driver/tool_check.h")
#include "core/suite_driver/tool_check.h"
#else
#include <cstdint>
namespace quarnel::core {
struct ExternalToolCheck {
    bool ok = false;
    std::string code, message;
    std::uint64_t bytes = 0;
    std::string sha256, signature, signer;
};
inline ExternalToolCheck check_external_tool(std::string_view) {
    return {false, "not_in_this_build", app::not_in_this_build("pluginval の確かめ")};
}
}  // namespace quarnel::core
#endif

namespace quarnel::app {

std::string not_in_this_build(std::string_view what) {
    return "「" + std::string(what) + "」は、このビルドにはまだ入っていません";
}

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
