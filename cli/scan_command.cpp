#include "cli/scan_command.h"

#include "cli/consent.h"
#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "core/platform/containment.h"
#include "core/platform/files.h"
#include "core/scan/scan_report.h"
#include "core/session/sandbox.h"
#include "core/store/protected_files.h"

namespace quarnel::cli {

int scan_subcommand(const std::vector<std::string>& args, Console& console) {
    const char* const kNoPath = "調べるプラグインのパスが要ります。";
    if (args.size() < 3) return usage_error(console, kNoPath);
    bool static_only = false, as_json = false, no_container = false, yes = false;
    std::string path, out, data_dir, work_dir;
    bool have_path = false, have_out = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* missing, bool allow_empty, std::string& into, bool* seen = nullptr) {
            if (i + 1 >= args.size() || (!allow_empty && args[i + 1].empty())) return usage_error(console, missing), false;
            into = args[++i];
            if (seen) *seen = true;
            return true;
        };
        if (a == "--static-only") static_only = true;
        else if (a == "--json") as_json = true;
        else if (a == "--no-container") no_container = true;
        else if (a == "--yes") yes = true;
        else if (a == "--data-dir") {
            if (!value("--data-dir のあとに、フォルダーが要ります。", false, data_dir)) return kExitInputOrToolError;
        } else if (a == "--work-dir") {
            if (!value("--work-dir のあとに、フォルダーが要ります。", false, work_dir)) return kExitInputOrToolError;
        } else if (a == "--out") {
            if (!value("--out のあとに、ファイルの名前が要ります。", true, out, &have_out)) return kExitInputOrToolError;
        } else if (a.starts_with("--")) {
            return unknown_argument(console, a);
        } else if (have_path) {
            return usage_error(console, "パスは 1 つだけ指定してください: " + shown_argument(a));
        } else {
            path = a;
            have_path = true;
        }
    }
    if (!have_path) return usage_error(console, kNoPath);
    if (yes && !no_container) return usage_error(console, "--yes は、--no-container といっしょに使います。");
    // The history's own files are never a result file: refused before the
    // scan makes or writes anything.
    if (have_out && !out.empty() && core::is_protected_store_file(out, data_dir)) {
        console.write_stderr("書く先のファイルを使えないので、スキャンしていません（--out " + out + "）: " +
                             core::kProtectedStoreFileText + "。別のファイルを指定してください\n");
        return kExitInputOrToolError;
    }

    core::PluginScanOptions options;
    options.static_only = static_only;
    options.data_dir = data_dir;
    options.work_dir = work_dir;
    if (no_container && !static_only) {
        if (!ask_container_consent(console, yes, options.consent)) return kExitInputOrToolError;
        options.uncontained = true;
    }
    const core::PluginScanReport report = core::run_plugin_scan(path, options);
    const std::string document = core::write_scan_json(report);
    if (have_out && !out.empty()) {
        std::string error;
        if (!platform::write_file_replacing(out, document, error)) {
            console.write_stderr("結果のファイルを書けません（" + out + "）: " + error + "\n");
            return kExitInputOrToolError;
        }
    }
    console.write_stdout(as_json ? document : core::scan_text_report(report));
    console.write_stderr(no_app_container_hint(report.session.code == "containment_unavailable", options.uncontained,
                                               platform::app_container_supported()));
    // The scan's own document could not be kept: say so beside the report.
    if (!report.scan_file_error.empty()) console.write_stderr(report.scan_file_error + "\n");
    return core::scan_exit_code(report);
}

}  // namespace quarnel::cli
