#pragma once
// The six export formats of a stored run, their names, and the one entry that
// renders a run's result document in any of them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/evidence_image.h"

namespace quarnel::core {

namespace run_model {
struct Document;
}
struct ResultDocument;

enum class ExportFormat : std::int32_t { json = 0, junit = 1, csv = 2, sheet_csv = 3, html = 4, sheet_xlsx = 5 };

// Exact, case-sensitive match of the format's text; nothing for any other word.
std::optional<ExportFormat> parse_export_format(std::string_view text);
std::string_view export_format_name(ExportFormat format);

struct ExportResult {
    bool ok = false;
    std::string content;  // empty unless ok
    std::string error;    // the reader's message unless ok
};

// Reads the document strictly once, then renders it; the json format is the
// input text byte for byte. `images` is used by the html format only.
ExportResult render_export(std::string_view document, ExportFormat format, const EvidenceImageReader& images);
// The same for the run's own record and `text`, the bytes written of it:
// nothing is parsed, and a record is refused as its text would be.
ExportResult render_export(std::shared_ptr<const run_model::Document> run, std::string_view text, ExportFormat format,
                           const EvidenceImageReader& images);
// A document already read or taken; `text` is its written form.
ExportResult render_read_export(const ResultDocument& document, std::string_view text, ExportFormat format,
                                const EvidenceImageReader& images);

}  // namespace quarnel::core
