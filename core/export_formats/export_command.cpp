#include "core/export/export_command.h"

#include <vector>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/history_commands.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

std::string folded_absolute(std::string_view path) {
    std::string text = strip_long_path_prefix(platform::absolute_path(path));
    for (char& c : text) {
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (text.size() > 3 && text.back() == '\\') text.pop_back();
    return text;
}

bool is_database_name(std::string_view name) {
    return name == "quarnel.db" || name == "quarnel.db-journal" || name == "quarnel.db-wal" ||
           name.starts_with("quarnel.db.bak-v");
}

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string error_text(std::string_view format_name, std::string_view message) {
    std::string text = "書き出せません（";
    text += format_name;
    text += "）: ";
    text += message;
    return text;
}

}  // namespace

bool is_protected_store_file(const std::string& path, const std::string& data_folder) {
    const std::string data = absolute_data_dir(data_folder);
    if (data.empty()) return false;
    const std::string target = folded_absolute(path);
    const std::string folded_data = folded_absolute(data);
    if (target.empty() || folded_data.empty()) return false;
    const std::string_view name = file_name_of(target);
    const std::string_view parent = parent_of(target);
    if (parent == folded_data && is_database_name(name)) return true;
    if ((name == "run.json" || name == "scan.json") && parent_of(parent) == folded_data + "\\runs") return true;

    // A second name of one of those files (a hard link, another spelling).
    const std::string identity = platform::file_identity(path);
    if (identity.empty()) return false;
    const std::string data_plain = strip_long_path_prefix(data);
    if (const auto entries = platform::list_directory(data_plain)) {
        for (const platform::DirectoryEntry& e : *entries)
            if (is_database_name(to_lower_ascii(e.name)) &&
                platform::file_identity(join_path(data_plain, e.name)) == identity)
                return true;
    }
    const std::string runs = join_path(data_plain, "runs");
    if (const auto folders = platform::list_directory(runs)) {
        for (const platform::DirectoryEntry& f : *folders) {
            if (f.kind != platform::PathKind::directory) continue;
            const std::string folder = join_path(runs, f.name);
            for (const char* file : {"run.json", "scan.json"})
                if (platform::file_identity(join_path(folder, file)) == identity) return true;
        }
    }
    return false;
}

EvidenceImageReader export_image_reader(const std::string& data_folder, std::string_view document,
                                        ExportFormat format) {
    if (format != ExportFormat::html) return {};
    return evidence_image_reader(data_folder, document);
}

bool write_export_file(std::string_view document, ExportFormat format, const std::string& output_path,
                       std::string& error, const std::string& data_folder) {
    error.clear();
    if (is_protected_store_file(output_path, data_folder)) {
        error = "書き出しの先が、履歴のデータベースか保存した実行の記録です（" + output_path +
                "）。別のファイルを指定してください（そのファイルは変えていません）";
        return false;
    }
    const ExportResult result = render_export(document, format, export_image_reader(data_folder, document, format));
    if (!result.ok) {
        error = error_text(export_format_name(format), result.error);
        return false;
    }
    std::string write_error;
    if (!platform::write_file(output_path, result.content, write_error)) {
        error = "書き出しのファイルを書けません（" + output_path + "）: " + write_error;
        return false;
    }
    return true;
}

CommandOutput export_command(const std::string& data_folder, std::string_view reference, ExportFormat format,
                             const std::string& output_path) {
    CommandOutput output;
    const std::optional<StoredRun> run = load_stored_run_for_command(data_folder, reference, output);
    if (!run) return output;
    output = CommandOutput{};
    const std::string_view name = export_format_name(format);
    if (output_path.empty()) {
        if (format == ExportFormat::sheet_xlsx) {
            output.exit_code = 3;
            output.stderr_text = "--format sheet-xlsx には、--out で書く先が要ります（.xlsx は標準出力に出しません）。\n";
            return output;
        }
        ExportResult result =
            render_export(run->document, format, export_image_reader(data_folder, run->document, format));
        if (!result.ok) {
            output.exit_code = 3;
            output.stderr_text = error_text(name, result.error) + "\n";
            return output;
        }
        output.stdout_text = std::move(result.content);
        return output;
    }
    std::string error;
    if (!write_export_file(run->document, format, output_path, error, data_folder)) {
        output.exit_code = 3;
        output.stderr_text = error + "\n";
        return output;
    }
    output.stdout_text =
        "書き出しました（" + std::string(name) + "、実行 " + run->id + "）: " + output_path + "\n";
    return output;
}

}  // namespace quarnel::core
