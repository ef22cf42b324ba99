#include "core/suite_driver/external_tool.h"

#include "core/json/json.h"

namespace quarnel::core {
namespace {

constexpr const char* kNotBuilt = "pluginval を閉じ込めの中で動かす部分は、このビルドにはまだ入っていないので、実行していない";

json::Json text_or_null(const std::string& text) { return text.empty() ? json::Json(nullptr) : json::Json(text); }

}  // namespace

std::string tool_stop_name(ToolStop stop) {
    switch (stop) {
    case ToolStop::none: return "none";
    case ToolStop::silent: return "silent";
    case ToolStop::time_limit: return "time_limit";
    case ToolStop::job_memory: return "job_memory";
    case ToolStop::processes: return "processes";
    case ToolStop::system_memory: return "system_memory";
    case ToolStop::output_limit: return "output_limit";
    default: return "cancelled";
    }
}

ExternalToolOutcome run_pluginval(const ExternalToolOptions& options) {
    ExternalToolOutcome outcome;
    outcome.run.limit_ms = options.time_limit_ms;
    outcome.run.silence_ms = options.silence_ms;
    outcome.verdict = Verdict::not_run;
    outcome.code = "not_in_this_build";
    outcome.message = kNotBuilt;
    return outcome;
}

std::string write_tool_evidence(const ExternalToolRun& r) {
    json::Json o = json::Json::object();
    o["test"] = r.test;
    o["tool"] = r.tool;
    o["license"] = r.license;
    o["bundled"] = false;
    o["version"] = text_or_null(r.version);
    o["file_name"] = r.file_name;
    o["bytes"] = r.bytes;
    o["sha256"] = text_or_null(r.sha256);
    o["signature"] = text_or_null(r.signature);
    o["signer"] = text_or_null(r.signer);
    json::Json arguments = json::Json::array();
    for (const std::string& a : r.arguments) arguments.push_back(a);
    o["arguments"] = arguments;
    o["launched"] = r.launched;
    o["exit_code"] = r.exit_code ? json::Json(*r.exit_code) : json::Json(nullptr);
    o["stop"] = r.stop;
    o["limit_ms"] = r.limit_ms;
    o["silence_ms"] = r.silence_ms;
    if (r.log_file.empty()) {
        o["log"] = nullptr;
    } else {
        o["log"] = json::Json::object(
            {{"file", r.log_file}, {"bytes", r.log_bytes}, {"sha256", r.log_sha256}, {"truncated", r.truncated}});
    }
    o["isolation"] = json::Json::object({{"app_container", r.app_container},
                                         {"integrity", text_or_null(r.integrity)},
                                         {"capabilities", r.capabilities},
                                         {"pseudo_vm", r.pseudo_vm}});
    return json::write_compact(o);
}

}  // namespace quarnel::core
