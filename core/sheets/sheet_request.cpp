#include "core/sheets/sheet_request.h"

#include <span>

#include "core/export_writers/sheet_rows.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/sheets/sheet_fill.h"
#include "core/sheets/zip.h"
#include "core/store/history_commands.h"
#include "core/store/protected_files.h"
#include "core/words/exit_codes.h"

namespace quarnel::core {
namespace {

std::string folded_path(std::string_view path) {
    std::string text = platform::absolute_path(path);
    for (char& c : text) {
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

bool same_sheet_file(const SheetFileRequest& request, const std::string& output_path) {
    const std::string a = folded_path(output_path);
    const std::string b = folded_path(request.sheet_path);
    if (!a.empty() && a == b) return true;
    const std::string sheet = platform::file_identity(request.sheet_path);
    if (sheet.empty()) return false;
    return platform::file_identity(output_path) == sheet;
}

bool read_sheet_file(const SheetFileRequest& request, std::string& bytes, std::string& error) {
    bytes.clear();
    std::string open_error;
    const std::unique_ptr<platform::ReadOnlyFile> file = platform::open_read_only_file(request.sheet_path, open_error);
    if (!file) {
        error = "テストシートのファイルを読めません（" + request.sheet_path + "）: " + open_error;
        return false;
    }
    const std::uint64_t size = file->size();
    if (size > kZipMaxReadBytes) {
        error = "テストシートのファイルが大きすぎます（" + std::to_string(size) + " バイト。" +
                std::to_string(kZipMaxReadBytes) + " バイトまで）: " + request.sheet_path;
        return false;
    }
    bytes.resize(size);
    if (size == 0) return true;
    if (!file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) {
        bytes.clear();
        error = "テストシートのファイルを読めません（" + request.sheet_path + "）";
        return false;
    }
    return true;
}

namespace {

// The checks of the request, reading the user's sheet, the fill and the write;
// the run's rows are read only once the request has passed its checks.
bool fill_from_request(const std::function<SheetRowsResult()>& read_rows, const SheetFileRequest& request,
                       SheetPlan& plan, std::string& error, const std::function<void(const SheetPlan&)>& on_plan,
                       const std::string& data_folder) {
    plan = SheetPlan{};
    if (request.sheet_path.empty()) {
        error = "テストシートの写し（.xlsx）を指定してください";
        return false;
    }
    if (!request.dry_run) {
        if (request.output_path.empty()) {
            error = "書いた .xlsx を書く先を指定してください（元のテストシートは変えません）";
            return false;
        }
        if (same_sheet_file(request, request.output_path)) {
            error = "書く先が、元のテストシートと同じファイルです。別のファイルを指定してください（元のファイルは変えません）";
            return false;
        }
        if (is_protected_store_file(request.output_path, data_folder)) {
            error = "書く先が、履歴のデータベースか保存した実行の記録です（" + request.output_path +
                    "）。別のファイルを指定してください（そのファイルは変えていません）";
            return false;
        }
    }
    std::string bytes;
    if (!read_sheet_file(request, bytes, error)) return false;
    SheetFillResult filled = fill_test_sheet(bytes, read_rows(), SheetFillFlags{request.overwrite, !request.dry_run});
    plan = std::move(filled.plan);
    if (!filled.ok) {
        error = "テストシートに書けません: " + filled.error;
        return false;
    }
    if (on_plan) on_plan(plan);
    if (request.dry_run) return true;
    std::string write_error;
    if (!platform::write_file_replacing(request.output_path, filled.output, write_error)) {
        error = "書いた .xlsx のファイルを書けません（" + request.output_path + "）: " + write_error;
        return false;
    }
    return true;
}

}  // namespace

bool fill_sheet_from_request(std::string_view document, const SheetFileRequest& request, SheetPlan& plan,
                             std::string& error, const std::function<void(const SheetPlan&)>& on_plan,
                             const std::string& data_folder) {
    return fill_from_request([document] { return read_sheet_rows(document); }, request, plan, error, on_plan,
                             data_folder);
}

bool fill_sheet_from_request(std::shared_ptr<const run_model::Document> run, std::string_view text,
                             const SheetFileRequest& request, SheetPlan& plan, std::string& error,
                             const std::function<void(const SheetPlan&)>& on_plan, const std::string& data_folder) {
    return fill_from_request([&run, text] { return read_sheet_rows(run, text); }, request, plan, error, on_plan,
                             data_folder);
}

CommandOutput sheet_export_command(const std::string& data_folder, std::string_view reference,
                                   const SheetFileRequest& request,
                                   const std::function<void(std::string_view)>& progress) {
    CommandOutput output;
    const std::optional<StoredRun> run = load_stored_run_for_command(data_folder, reference, output);
    if (!run) return output;
    output = CommandOutput{output.exit_code, {}, output.stderr_text};
    auto on_plan = [&](const SheetPlan& plan) {
        const std::string text = describe_sheet_plan(plan);
        if (progress) progress(text);
        else output.stderr_text += text;
    };
    SheetPlan plan;
    std::string error;
    if (!fill_sheet_from_request(run->document, request, plan, error, on_plan, data_folder)) {
        output.exit_code = kExitInputOrToolError;
        output.stderr_text += error + "\n";
        return output;
    }
    if (request.dry_run) output.stdout_text = "書いていません（--dry-run。実行 " + run->id + "）。\n";
    else
        output.stdout_text = "テストシートに書きました（" + std::to_string(plan.written_rows()) + " 行、実行 " + run->id +
                             "）: " + request.output_path + "\n";
    return output;
}

}  // namespace quarnel::core
