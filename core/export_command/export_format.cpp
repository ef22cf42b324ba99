#include "core/export_command/export_format.h"

#include <array>

#include "core/export_writers/csv.h"
#include "core/export_writers/html_report.h"
#include "core/export_writers/junit.h"
#include "core/export_writers/result_document.h"
#include "core/export_writers/sheet_rows.h"
#include "core/sheets/sheet_catalogue.h"
#include "core/sheets/new_sheet_xlsx.h"

namespace quarnel::core {
namespace {

constexpr std::array<std::string_view, 6> kNames = {"json", "junit", "csv", "sheet-csv", "html", "sheet-xlsx"};

}  // namespace

std::optional<ExportFormat> parse_export_format(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) return static_cast<ExportFormat>(i);
    return std::nullopt;
}

std::string_view export_format_name(ExportFormat format) {
    const auto i = static_cast<std::size_t>(format);
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

ExportResult render_read_export(const ResultDocument& document, std::string_view text, ExportFormat format,
                                const EvidenceImageReader& images) {
    ExportResult result;
    // Every format is handled: without a default branch the compiler names
    // a format added to the enumeration and forgotten here.
    switch (format) {
    case ExportFormat::json:
        result.content.assign(text);
        break;
    case ExportFormat::junit:
        result.content = write_junit(document);
        break;
    case ExportFormat::csv:
        result.content = write_csv(document);
        break;
    case ExportFormat::sheet_csv:
        result.content = write_sheet_csv(document);
        break;
    case ExportFormat::html:
        result.content = export_html_report(document, images);
        break;
    case ExportFormat::sheet_xlsx:
        // A workbook that cannot be built throws; the caller's top level reports it.
        result.content = write_test_sheet_xlsx(document, sheet_rows(document), sheet_catalogue());
        break;
    }
    result.ok = true;
    return result;
}

ExportResult render_export(std::string_view text, ExportFormat format, const EvidenceImageReader& images) {
    ResultDocument document;
    ExportResult refused;
    if (!read_result_document(text, document, refused.error)) return refused;
    return render_read_export(document, text, format, images);
}

ExportResult render_export(std::shared_ptr<const run_model::Document> run, std::string_view text, ExportFormat format,
                           const EvidenceImageReader& images) {
    ResultDocument document;
    ExportResult refused;
    if (!result_document_of_run(std::move(run), text, document, refused.error)) return refused;
    return render_read_export(document, text, format, images);
}

}  // namespace quarnel::core
