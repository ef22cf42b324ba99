#include "core/sheets/sheet_catalogue.h"

#include <unordered_set>

namespace quarnel::core {
namespace {

constexpr std::string_view kSourceMark = "元: ";
constexpr std::string_view kListHeading = "## カテゴリごとの一覧";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool is_item_id(std::string_view id) {
    const std::size_t dash = id.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 >= id.size()) return false;
    for (std::size_t i = 0; i < dash; ++i)
        if (id[i] < 'A' || id[i] > 'Z') return false;
    for (std::size_t i = dash + 1; i < id.size(); ++i)
        if (id[i] < '0' || id[i] > '9') return false;
    return true;
}

}  // namespace

std::vector<std::string_view> split_table_row(std::string_view line) {
    std::vector<std::string_view> cells;
    line = trim(line);
    if (line.empty() || line.front() != '|') return cells;
    line.remove_prefix(1);
    if (!line.empty() && line.back() == '|') line.remove_suffix(1);
    std::size_t at = 0;
    while (true) {
        const std::size_t bar = line.find('|', at);
        if (bar == std::string_view::npos) {
            cells.push_back(trim(line.substr(at)));
            return cells;
        }
        cells.push_back(trim(line.substr(at, bar - at)));
        at = bar + 1;
    }
}

SheetCatalogue parse_sheet_catalogue(std::string_view text) {
    SheetCatalogue catalogue;
    std::unordered_set<std::string> seen;
    bool in_list = false;
    std::string category;
    std::string category_name;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t stop = text.find('\n', at);
        if (stop == std::string_view::npos) stop = text.size();
        const std::string_view line = trim(text.substr(at, stop - at));
        at = stop + 1;
        if (catalogue.source.empty() && !in_list && line.size() >= kSourceMark.size()) {
            const std::size_t mark = line.find(kSourceMark);
            if (mark != std::string_view::npos) {
                std::string_view rest = line.substr(mark + kSourceMark.size());
                const std::size_t cut = std::min(rest.find('/'), rest.find("（"));
                if (cut != std::string_view::npos) rest = rest.substr(0, cut);
                catalogue.source = std::string(trim(rest));
            }
        }
        if (line.starts_with("## ")) {
            in_list = line == kListHeading;
            category.clear();
            category_name.clear();
            continue;
        }
        if (!in_list) continue;
        if (line.starts_with("### ")) {
            const std::string_view rest = line.substr(4);
            const std::size_t open = rest.find("（");
            category = std::string(trim(rest.substr(0, open)));
            category_name.clear();
            if (open != std::string_view::npos) {
                const std::size_t name_start = open + std::string_view("（").size();
                const std::size_t close = rest.find("）", name_start);
                if (close != std::string_view::npos) category_name = std::string(rest.substr(name_start, close - name_start));
            }
            continue;
        }
        if (category.empty()) continue;
        const std::vector<std::string_view> cells = split_table_row(line);
        if (cells.size() < 5 || cells[0].empty() || !is_item_id(cells[0])) continue;
        if (!seen.insert(std::string(cells[0])).second) continue;
        catalogue.items.push_back(SheetItem{std::string(cells[0]), category, category_name, std::string(cells[1]),
                                            std::string(cells[2]), std::string(cells[3]), std::string(cells[4])});
    }
    return catalogue;
}

const SheetCatalogue& sheet_catalogue() {
    static const SheetCatalogue catalogue = parse_sheet_catalogue(builtin_sheet_catalogue_text());
    return catalogue;
}

bool is_special_sheet_id(std::string_view id) { return id == "CORR-14" || id == "AUTO-09"; }

}  // namespace quarnel::core
