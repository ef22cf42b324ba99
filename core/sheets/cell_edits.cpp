#include "core/sheets/cell_edits.h"

#include <algorithm>
#include <stdexcept>

#include "core/export_writers/export_text.h"
#include "core/sheets/new_sheet_xlsx.h"

namespace quarnel::core {
namespace {

// A raw attribute text copied from the user's part keeps its own references;
// only the quote around it is chosen so that it stays well-formed.
void append_raw_attribute(std::string& out, std::string_view name, std::string_view raw) {
    const char quote = raw.find('"') == std::string_view::npos ? '"' : '\'';
    out += ' ';
    out += name;
    out += '=';
    out += quote;
    out += raw;
    out += quote;
}

}  // namespace

std::string column_letters(std::uint32_t column) {
    std::string letters;
    while (column > 0) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return letters;
}

std::string write_inline_string_cell(std::string_view prefix, std::uint32_t column, std::uint32_t row,
                                     std::string_view style, std::string_view text) {
    const std::string p(prefix);
    std::string t = "<" + p + "c r=\"" + column_letters(column) + std::to_string(row) + "\"";
    if (!style.empty()) append_raw_attribute(t, "s", style);
    if (text.empty()) return t + "/>";
    t += " t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">";
    t += escape_xml_attribute(clip_cell_text(text), false);
    t += "</" + p + "t></" + p + "is></" + p + "c>";
    return t;
}

void write_row_cell(const WorksheetModel& model, const WorksheetRow& row, std::uint32_t column, std::string_view text,
                    std::vector<CellEdit>& edits) {
    if (const WorksheetCell* cell = row_cell(row, column)) {
        edits.push_back(CellEdit{cell->start, cell->end, column,
                                 write_inline_string_cell(model.element_prefix, column, row.number, cell->style, text)});
        return;
    }
    std::uint64_t at = row.end_offset;
    for (const CellStart& s : row.cell_starts) {
        if (s.column > column) {
            at = s.offset;
            break;
        }
    }
    std::string_view style = row.style;
    if (style.empty()) {
        for (const ColumnStyle& c : model.column_styles) {
            if (c.min <= column && c.max >= column) {
                style = c.style;
                break;
            }
        }
    }
    edits.push_back(CellEdit{at, at, column, write_inline_string_cell(model.element_prefix, column, row.number, style, text)});
}

std::string apply_cell_edits(std::string_view text, std::vector<CellEdit>& edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const CellEdit& a, const CellEdit& b) {
        if (a.start != b.start) return a.start < b.start;
        const bool a_insert = a.start == a.end;
        const bool b_insert = b.start == b.end;
        if (a_insert != b_insert) return a_insert;
        return a.column < b.column;
    });
    std::string out;
    out.reserve(text.size() + 128 * edits.size());
    std::uint64_t position = 0;
    for (const CellEdit& e : edits) {
        if (e.start > text.size() || e.end > text.size() || e.start < position || e.end < e.start)
            throw std::out_of_range("セルの書き換えの位置が、部品の外か前の書き換えと重なっている");
        out.append(text.substr(position, e.start - position));
        out += e.replacement;
        position = e.end;
    }
    out.append(text.substr(position));
    edits.clear();
    edits.shrink_to_fit();
    return out;
}

std::string set_full_calc_on_load(std::string_view workbook, const WorkbookInfo& info) {
    if (info.full_calc_on_load) return std::string(workbook);
    if (info.calc_pr_start > workbook.size() || info.calc_pr_end > workbook.size() ||
        info.calc_pr_insert_at > workbook.size() || info.calc_pr_end < info.calc_pr_start)
        throw std::out_of_range("計算の設定の位置が、ブックの部品の外にある");
    std::string out;
    if (info.has_calc_pr) {
        std::string tag = "<" + info.root_prefix + "calcPr";
        for (const auto& [name, value] : info.calc_pr_attributes)
            if (name != "fullCalcOnLoad") append_raw_attribute(tag, name, value);
        tag += " fullCalcOnLoad=\"1\"";
        tag += info.calc_pr_empty ? "/>" : ">";
        out.append(workbook.substr(0, info.calc_pr_start));
        out += tag;
        out.append(workbook.substr(info.calc_pr_end));
    } else {
        out.append(workbook.substr(0, info.calc_pr_insert_at));
        out += "<" + info.root_prefix + "calcPr fullCalcOnLoad=\"1\"/>";
        out.append(workbook.substr(info.calc_pr_insert_at));
    }
    return out;
}

}  // namespace quarnel::core
