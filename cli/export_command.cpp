// The export subcommand: reads and checks its arguments, then hands the run
// reference, format and output file to the run store's export command.
#include "cli/export_command.h"

#include <optional>

#include "cli/dispatch.h"
#include "core/export_command/export_command.h"
#include "core/sheets/sheet_request.h"

namespace quarnel::cli {
namespace {

constexpr const char* kFormatMissing =
    "--format のあとに、json・junit・csv・sheet-csv・html・sheet-xlsx・xlsx のどれかが要ります。";
constexpr const char* kSheetMissing = "--sheet のあとに、テストシートの写し（.xlsx）が要ります。";
constexpr const char* kOutMissing = "--out のあとに、ファイルの名前が要ります。";
constexpr const char* kExportDataDirMissing = "--data-dir のあとに、フォルダーが要ります。";
constexpr const char* kOneRun = "書き出す実行を、1 つ指定してください（実行の ID か、latest）。";
constexpr const char* kNoRun = "書き出す実行を、指定してください（実行の ID か、latest）。";
constexpr const char* kFillNoSheet = "--format xlsx には、--sheet でテストシートの写し（.xlsx）が要ります。";
constexpr const char* kFillNoOut =
    "--format xlsx には、--out で書く先が要ります（元のテストシートは変えません）。--dry-run なら要りません。";
constexpr const char* kSheetOptionsAlone = "--sheet・--overwrite・--dry-run は、--format xlsx といっしょに使います。";
constexpr const char* kNoFormat =
    "--format で、書き出す形式（json・junit・csv・sheet-csv・html・sheet-xlsx・xlsx）を指定してください。";

}  // namespace

bool parse_export_arguments(const Arguments& args, ExportArguments& parsed, std::string& error) {
    parsed = ExportArguments{};
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size() && !args[i + 1].empty();
        if (a == "--format") {
            if (!has_value) {
                error = kFormatMissing;
                return false;
            }
            const std::string& word = args[++i];
            if (word == "xlsx") {
                parsed.sheet_fill = true;
            } else if (const std::optional<core::ExportFormat> format = core::parse_export_format(word)) {
                parsed.format = *format;
                parsed.has_format = true;
            } else {
                error = kFormatMissing;
                return false;
            }
        } else if (a == "--sheet") {
            if (!has_value) {
                error = kSheetMissing;
                return false;
            }
            parsed.sheet = args[++i];
            parsed.sheet_options = true;
        } else if (a == "--overwrite") {
            parsed.overwrite = true;
            parsed.sheet_options = true;
        } else if (a == "--dry-run") {
            parsed.dry_run = true;
            parsed.sheet_options = true;
        } else if (a == "--out") {
            if (!has_value) {
                error = kOutMissing;
                return false;
            }
            parsed.output = args[++i];
        } else if (a == "--data-dir") {
            if (!has_value) {
                error = kExportDataDirMissing;
                return false;
            }
            parsed.data_folder = args[++i];
        } else if (a.starts_with("--")) {
            error = "知らない引数です: " + shown_argument(a);
            return false;
        } else {
            if (!parsed.reference.empty() || parsed.has_reference) {
                error = kOneRun;
                return false;
            }
            parsed.reference = a;
            parsed.has_reference = true;
        }
    }
    if (!parsed.has_reference) {
        error = kNoRun;
        return false;
    }
    if (parsed.sheet_fill) {
        if (parsed.sheet.empty()) {
            error = kFillNoSheet;
            return false;
        }
        if (parsed.output.empty() && !parsed.dry_run) {
            error = kFillNoOut;
            return false;
        }
        return true;
    }
    if (parsed.sheet_options) {
        error = kSheetOptionsAlone;
        return false;
    }
    if (!parsed.has_format) {
        error = kNoFormat;
        return false;
    }
    return true;
}

int export_run(const Arguments& args, Console& console) {
    ExportArguments parsed;
    std::string error;
    if (!parse_export_arguments(args, parsed, error)) return usage_error(console, error);
    if (parsed.sheet_fill) {
        const core::SheetFileRequest request{parsed.sheet, parsed.output, parsed.overwrite, parsed.dry_run};
        // The plan goes out before the copy is written.
        auto progress = [&console](std::string_view text) { console.write_stderr(std::string(text)); };
        return print_command_output(console,
                                    core::sheet_export_command(parsed.data_folder, parsed.reference, request, progress));
    }
    return print_command_output(console,
                                core::export_command(parsed.data_folder, parsed.reference, parsed.format, parsed.output));
}

}  // namespace quarnel::cli
