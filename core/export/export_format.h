#pragma once
// The six export formats of a stored run and their names.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnel::core {

enum class ExportFormat : std::int32_t { json = 0, junit = 1, csv = 2, sheet_csv = 3, html = 4, sheet_xlsx = 5 };

// Exact, case-sensitive match of the format's text; nothing for any other word.
std::optional<ExportFormat> parse_export_format(std::string_view text);
std::string_view export_format_name(ExportFormat format);

}  // namespace quarnel::core
