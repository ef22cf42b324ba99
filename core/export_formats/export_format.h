#pragma once
// The six export formats of a stored run, their names, and the one entry that
// renders a run's result document in any of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/evidence_image.h"

namespace quarnel::core {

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

}  // namespace quarnel::core
