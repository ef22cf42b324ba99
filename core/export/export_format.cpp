#include "core/export/export_format.h"

#include <array>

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

}  // namespace quarnel::core
