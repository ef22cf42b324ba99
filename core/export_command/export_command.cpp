#include "core/export_command/export_command.h"

#include <functional>
#include <vector>

#include "core/export_writers/result_document.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/history_commands.h"
#include "core/store/protected_files.h"
#include "core/words/exit_codes.h"

namespace quarnel::core {
namespace {

std::string error_text(std::string_view format_name, std::string_view message) {
    std::string text = "書き出せません（";
    text += format_name;
    text += "）: ";
    text += message;
    return text;
}

// Takes the document (`take` reads or checks it), then renders it with the
// run's image reader made from what was taken.
ExportResult render_taken(const std::function<bool(ResultDocument&, std::string&)>& take, std::string_view text,
                          ExportFormat format, const std::string& data_folder) {
    ResultDocument document;
    ExportResult refused;
    if (!take(document, refused.error)) return refused;
    return render_read_export(document, text, format, export_image_reader(data_folder, document.run(), format));
}

bool write_taken(const std::function<bool(ResultDocument&, std::string&)>& take, std::string_view text,
                 ExportFormat format, const std::string& output_path, std::string& error,
                 const std::string& data_folder) {
    error.clear();
    if (is_protected_store_file(output_path, data_folder)) {
        error = "書き出しの先が、履歴のデータベースか保存した実行の記録です（" + output_path +
                "）。別のファイルを指定してください（そのファイルは変えていません）";
        return false;
    }
    const ExportResult result = render_taken(take, text, format, data_folder);
    if (!result.ok) {
        error = error_text(export_format_name(format), result.error);
        return false;
    }
    std::string write_error;
    if (!platform::write_file_replacing(output_path, result.content, write_error)) {
        error = "書き出しのファイルを書けません（" + output_path + "）: " + write_error;
        return false;
    }
    return true;
}

std::function<bool(ResultDocument&, std::string&)> reading(std::string_view text) {
    return [text](ResultDocument& document, std::string& error) { return read_result_document(text, document, error); };
}

}  // namespace

EvidenceImageReader export_image_reader(const std::string& data_folder, std::string_view document,
                                        ExportFormat format) {
    if (format != ExportFormat::html) return {};
    return evidence_image_reader(data_folder, document);
}

EvidenceImageReader export_image_reader(const std::string& data_folder, const run_model::Document& run,
                                        ExportFormat format) {
    if (format != ExportFormat::html) return {};
    return evidence_image_reader_of_run(data_folder, run.run.id);
}

bool write_export_file(std::string_view document, ExportFormat format, const std::string& output_path,
                       std::string& error, const std::string& data_folder) {
    return write_taken(reading(document), document, format, output_path, error, data_folder);
}

bool write_export_file(std::shared_ptr<const run_model::Document> run, std::string_view text, ExportFormat format,
                       const std::string& output_path, std::string& error, const std::string& data_folder) {
    const auto taking = [&run, text](ResultDocument& document, std::string& read_error) {
        return result_document_of_run(run, text, document, read_error);
    };
    return write_taken(taking, text, format, output_path, error, data_folder);
}

CommandOutput export_command(const std::string& data_folder, std::string_view reference, ExportFormat format,
                             const std::string& output_path) {
    CommandOutput output;
    const std::optional<StoredRun> run = load_stored_run_for_command(data_folder, reference, output);
    if (!run) return output;
    output = CommandOutput{output.exit_code, {}, output.stderr_text};
    const std::string_view name = export_format_name(format);
    if (output_path.empty()) {
        if (format == ExportFormat::sheet_xlsx) {
            output.exit_code = kExitInputOrToolError;
            output.stderr_text = "--format sheet-xlsx には、--out で書く先が要ります（.xlsx は標準出力に出しません）。\n";
            return output;
        }
        ExportResult result = render_taken(reading(run->document), run->document, format, data_folder);
        if (!result.ok) {
            output.exit_code = kExitInputOrToolError;
            output.stderr_text = error_text(name, result.error) + "\n";
            return output;
        }
        output.stdout_text = std::move(result.content);
        return output;
    }
    std::string error;
    if (!write_export_file(run->document, format, output_path, error, data_folder)) {
        output.exit_code = kExitInputOrToolError;
        output.stderr_text = error + "\n";
        return output;
    }
    output.stdout_text =
        "書き出しました（" + std::string(name) + "、実行 " + run->id + "）: " + output_path + "\n";
    return output;
}

}  // namespace quarnel::core
