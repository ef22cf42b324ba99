// Jobs that turn stored runs into something else: an export to a file or to
// the clipboard, the comparison of two runs, and the plan and the writing of
// a test sheet. Each answers with its own message, failures included.
#include "app/app.h"
#include "app/jobs.h"
#include "core/compare/stored_comparison.h"
#include "core/export_command/export_command.h"
#include "core/platform/gui_services.h"
#include "core/sheets/sheet_request.h"
#include "core/store/history_commands.h"
#include "core/gui_messages/saved_run_lookups.h"
#include "core/gui_messages/saved_run_payloads.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kCannotOpenRun = "保存した実行を開けません: ";
constexpr std::string_view kExportNoSheet = "テストシートを、まだ選んでいません";
constexpr std::string_view kUnreadableComparison = "比較の結果を読めません: ";
constexpr std::string_view kComparisonNotObject = "比較の結果が JSON のオブジェクトではない";
constexpr std::string_view kUnknownFormat = "知らない書き出しの形です: ";
constexpr std::size_t kClipboardLimit = 16777216;

void emit_exported(App& app, std::string_view format, std::string_view path, bool ok, std::string_view message) {
    json::Json p = json::Json::object();
    p["ok"] = ok;
    p["format"] = std::string(format);
    p["path"] = std::string(path);
    p["message"] = std::string(message);
    app.emit("exported", json::write_compact(p));
}

core::CommandOutput export_as(const std::string& data_folder, const std::string& run_id, const std::string& format,
                              const std::string& output_path) {
    // The request parser lets only the six format words through.
    if (const auto f = core::parse_export_format(format)) return core::export_command(data_folder, run_id, *f, output_path);
    return core::CommandOutput{3, {}, std::string(kUnknownFormat) + format};
}

std::uint64_t code_points(std::string_view text) {
    std::uint64_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

void comparison_job(App& app, const std::string& data_folder, const std::string& baseline, const std::string& current) {
    const core::CommandOutput out = core::compare_command(data_folder, baseline, current, true);
    json::Json p = json::Json::object();
    p["baseline"] = baseline;
    p["current"] = current;
    if (out.exit_code == 3) {
        p["error"] = out.stderr_text;
        p["result"] = nullptr;
    } else {
        // An output that does not read as the comparison still ends the
        // screen's wait, with the reason.
        json::ParseError error;
        std::optional<json::Json> document = json::parse(out.stdout_text, &error);
        if (document && document->is_object()) {
            p["error"] = nullptr;
            p["result"] = std::move(*document);
        } else {
            p["error"] = document ? std::string(kComparisonNotObject) : std::string(kUnreadableComparison) + error.message;
            p["result"] = nullptr;
        }
    }
    app.emit("comparison", json::write_compact(p));
}

void App::export_run(const std::string& run_id, const std::string& format) {
    if (auto path = pick_export_path(run_id, format))
        post_job([this, run_id, format, path = *path] {
            const core::CommandOutput out = export_as(data_folder_, run_id, format, path);
            emit_exported(*this, format, path, out.exit_code == 0, out.exit_code == 0 ? out.stdout_text : out.stderr_text);
        });
}

void App::copy_export(const std::string& run_id, const std::string& format) {
    const core::CommandOutput out = export_as(data_folder_, run_id, format, {});
    std::string text, message;
    if (out.exit_code != 0) {
        message = out.stderr_text;
    } else {
        text = core::strip_utf8_bom(out.stdout_text);
        if (text.size() > kClipboardLimit) {
            message = "大きすぎるので、クリップボードには入れません（" + std::to_string(text.size() / 1048576) +
                      " MB）。「次へ…」でファイルに書き出してください";
            text.clear();
        }
    }
    // The clipboard belongs to the main window, so it is filled on the UI thread.
    post_alive([this, format, text = std::move(text), message = std::move(message)]() mutable {
        if (message.empty()) {
            std::string error;
            if (!platform::set_clipboard_text(host_ ? host_->native_window() : nullptr, text, error)) message = error;
        }
        const bool ok = message.empty();
        json::Json p = json::Json::object();
        p["ok"] = ok;
        p["format"] = format;
        p["characters"] = ok ? code_points(text) : 0;
        p["message"] = message;
        emit("copied", json::write_compact(p));
    });
}

void App::send_sheet_plan(const std::string& run_id, const std::string& sheet_path, bool overwrite) {
    post_job([this, run_id, sheet_path, overwrite] {
        json::Json p = json::Json::object();
        p["run_id"] = run_id;
        p["sheet_path"] = sheet_path;
        p["overwrite"] = overwrite;
        std::string error;
        std::optional<json::Json> plan_value;
        const core::CommandOutput out = core::show_command(data_folder_, run_id, true);
        if (out.exit_code != 0) {
            error = std::string(kCannotOpenRun) + out.stderr_text;
        } else {
            // A dry run: the user's sheet is only read, nothing is written.
            core::SheetPlan plan;
            if (core::fill_sheet_from_request(out.stdout_text, core::SheetFileRequest{sheet_path, {}, overwrite, true},
                                              plan, error, {}, data_folder_))
                plan_value = json::parse(core::sheet_plan_json(plan));
        }
        p["ok"] = plan_value.has_value();
        p["error"] = plan_value ? json::Json(nullptr) : json::Json(error);
        p["plan"] = plan_value ? std::move(*plan_value) : json::Json(nullptr);
        emit("sheet_plan", json::write_compact(p));
    });
}

void App::write_sheet(const std::string& run_id, bool overwrite) {
    if (sheet_path_.empty()) {
        notice(kExportNoSheet);
        return;
    }
    auto path = pick_export_path(run_id, "xlsx");
    if (!path) return;
    post_job([this, run_id, overwrite, sheet = sheet_path_, path = *path] {
        const core::CommandOutput out = core::show_command(data_folder_, run_id, true);
        if (out.exit_code != 0) {
            emit_exported(*this, "xlsx", path, false, std::string(kCannotOpenRun) + out.stderr_text);
            return;
        }
        core::SheetPlan plan;
        std::string error;
        if (core::fill_sheet_from_request(out.stdout_text, core::SheetFileRequest{sheet, path, overwrite, false}, plan,
                                          error, {}, data_folder_))
            emit_exported(*this, "xlsx", path, true,
                          "テストシートに書きました（" + std::to_string(plan.written_rows()) + " 行）: " + path);
        else
            emit_exported(*this, "xlsx", path, false, error);
    });
}

}  // namespace quarnel::app
