#include "core/sheets/worksheet_model.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/platform/text.h"
#include "core/sheets/xml_reader.h"

namespace quarnel::core {
namespace {

bool is_open_tag(XmlEventKind k) { return k == XmlEventKind::start_tag || k == XmlEventKind::empty_element; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decimal digits of any length, read in full width: a value above the
// largest 64-bit number is held there, so no digit string wraps round into
// a small number. Absent (nullopt) for anything that is not all digits.
std::optional<std::uint64_t> decimal_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
    }
    return n;
}

// The letters of a 1-based column ("A", "Z", "AA").
std::string column_name(std::uint32_t column) {
    std::string letters;
    while (column > 0) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return letters;
}

// A shared-string cell names an item of the workbook's table by its number.
// One that names no item (past the table, no table at all, not a number)
// makes a sheet no reader opens, and a copy of it would be no better: it is
// refused with the cell and the reason. An empty value names nothing.
bool check_shared_string_index(std::string_view value, std::string_view ref, const SharedStrings& strings,
                               std::string& error) {
    const std::string trimmed = trim_blanks(value);
    if (trimmed.empty()) return true;
    const std::optional<std::uint64_t> index = decimal_number(trimmed);
    // The value is the sheet's, of any length: shown in part when it is long.
    std::string shown = truncate_utf8(trimmed, 40, NulByte::replace);
    if (shown.size() < trimmed.size()) shown += "…";
    const std::string cell = "セル「" + std::string(ref) + "」の共有の文字列の番号「" + shown + "」";
    if (!index) {
        error = cell + "が、番号ではない";
        return false;
    }
    if (*index >= strings.size()) {
        error = strings.empty() ? cell + "が指す先がない（ブックに共有の文字列が 1 つもない）"
                                : cell + "が、共有の文字列の表（" + std::to_string(strings.size()) + " 個、0〜" +
                                      std::to_string(strings.size() - 1) + " 番）の外にある";
        return false;
    }
    return true;
}

bool is_header_word(std::string_view t) {
    return t == "ID" || t == "結果" || t == "メモ（理由・証跡）" || t == "メモ" || t == "対象";
}

struct SheetReader {
    const SharedStrings& strings;
    WorksheetModel& model;
    std::string& error;

    std::uint64_t sheet_data_depth = 0;
    bool row_open = false;
    std::uint64_t row_depth = 0;
    WorksheetRow row;
    bool row_has_id = false;
    bool cell_open = false;
    std::uint64_t cell_depth = 0;
    WorksheetCell cell;
    std::string cell_type;
    std::string cell_ref;  // the r attribute as written; empty when absent
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;
    std::string value;
    std::string inline_text;
    bool collecting_value = false;
    bool in_inline = false;
    std::uint64_t inline_depth = 0;
    std::uint64_t phonetic_depth = 0;
    bool collecting_inline = false;
    bool search_over = false;  // a row past the search rows came without a header
    bool first_after_result = false;
    bool first_after_memo = false;

    bool kept_column(std::uint32_t c) const {
        return c == model.id_column || c == model.result_column || c == model.memo_column ||
               (model.scope_column != 0 && c == model.scope_column);
    }

    void find_header_row() {
        std::uint32_t id = 0, result = 0, memo_first = 0, memo_second = 0, scope = 0;
        for (const WorksheetCell& c : row.cells) {
            const std::string t = trim_blanks(c.text);
            if (t == "ID" && id == 0) id = c.column;
            else if (t == "結果" && result == 0) result = c.column;
            else if (t == "メモ（理由・証跡）" && memo_first == 0) memo_first = c.column;
            else if (t == "メモ" && memo_second == 0) memo_second = c.column;
            else if (t == "対象" && scope == 0) scope = c.column;
        }
        const std::uint32_t memo = memo_first != 0 ? memo_first : memo_second;
        if (id == 0 || result == 0 || memo == 0 || memo == result) return;
        model.header_found = true;
        model.header_row = row.number;
        model.id_column = id;
        model.result_column = result;
        model.memo_column = memo;
        model.scope_column = scope;
    }

    std::string cell_reference() const {
        return cell_ref.empty() ? column_name(cell.column) + std::to_string(row.number) : cell_ref;
    }

    bool finish_cell() {
        cell_open = false;
        if (cell_type == "s" && !check_shared_string_index(value, cell_reference(), strings, error)) return false;
        // Below the header only the four header columns are read at all.
        if (model.header_found && (!kept_column(cell.column) || row_cell(row, cell.column) != nullptr)) return true;
        if (!model.header_found && (search_over || row.number > kHeaderSearchRows)) return true;
        if (cell_type == "s") {
            // Checked above: empty, or an item of the table.
            const std::optional<std::uint64_t> index = decimal_number(trim_blanks(value));
            if (index) cell.text.assign(strings[static_cast<std::size_t>(*index)]);
            else cell.text.clear();
        } else if (cell_type == "inlineStr") {
            cell.text = std::move(inline_text);
        } else {
            cell.text = std::move(value);
        }
        if (model.header_found) {
            // Only the first cell of a column in a row is ever read or
            // written, so a row repeating one column holds one cell.
            if (cell.column == model.id_column) row_has_id = true;
            row.cells.push_back(std::move(cell));
        } else if (row.number <= kHeaderSearchRows) {
            // Only the first cell with each header word can make a row the
            // header row, so no other cell of a wide first row is kept.
            const std::string word = trim_blanks(cell.text);
            if (!is_header_word(word)) return true;
            for (const WorksheetCell& kept : row.cells)
                if (trim_blanks(kept.text) == word) return true;
            row.cells.push_back(std::move(cell));
        }
        return true;
    }

    void finish_row() {
        row_open = false;
        if (!model.header_found) {
            if (row.number > kHeaderSearchRows) search_over = true;
            else if (!search_over) find_header_row();
        } else if (row.number > model.header_row && row_has_id) {
            model.rows.push_back(std::move(row));
        }
        row = WorksheetRow{};
    }

    void note_cell_start(std::uint32_t column, std::uint64_t offset) {
        if (!model.header_found) return;
        const bool after_result = !first_after_result && column > model.result_column;
        const bool after_memo = !first_after_memo && column > model.memo_column;
        if (after_result) first_after_result = true;
        if (after_memo) first_after_memo = true;
        if (after_result || after_memo) row.cell_starts.push_back(CellStart{column, offset});
    }

    bool open_row(const XmlEvent& ev) {
        const std::string r = attribute_value(ev, "r");
        // A row number the sheet gives is a positive number in range or the
        // sheet is broken: "-1" or "4x" never counts as absent (which would
        // number the row on from the last one and write it there).
        std::uint64_t number = std::uint64_t{last_row} + 1;
        if (!r.empty()) {
            const std::optional<std::uint64_t> given = decimal_number(r);
            if (!given || *given == 0 || *given > kSheetMaxRow) {
                error = "行の番号が正しくない: " + r;
                return false;
            }
            number = *given;
        } else if (number > kSheetMaxRow) {
            error = "行の番号が正しくない（前の行の次: " + std::to_string(number) + "）";
            return false;
        }
        last_row = static_cast<std::uint32_t>(number);
        last_column = 0;
        row = WorksheetRow{};
        row.number = last_row;
        row_has_id = false;
        first_after_result = false;
        first_after_memo = false;
        const std::string custom = attribute_value(ev, "customFormat");
        if (custom == "1" || custom == "true") {
            if (const XmlAttribute* s = find_attribute(ev, "s")) row.style.assign(s->value);
        }
        row.end_offset = ev.end;
        row_depth = ev.depth;
        row_open = true;
        if (ev.kind == XmlEventKind::empty_element) finish_row();
        return true;
    }

    bool open_cell(const XmlEvent& ev) {
        const std::string r = attribute_value(ev, "r");
        std::uint32_t column = 0;
        if (r.empty()) {
            column = last_column + 1;
            if (column > kSheetMaxColumn) {
                error = "セルの参照「" + r + "」を読めない";
                return false;
            }
        } else {
            std::size_t i = 0;
            while (i < r.size()) {
                char c = r[i];
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (c < 'A' || c > 'Z') break;
                column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
                if (column > kSheetMaxColumn) break;
                ++i;
            }
            if (i == 0 || column > kSheetMaxColumn) {
                error = "セルの参照「" + r + "」を読めない";
                return false;
            }
            // The row part, when given, is the row's own number: "A-1" or a
            // cell of row 7 inside row 5 is a broken sheet, not a cell of
            // this row.
            if (i < r.size()) {
                const std::optional<std::uint64_t> cell_row = decimal_number(std::string_view(r).substr(i));
                if (!cell_row) {
                    error = "セルの参照「" + r + "」を読めない";
                    return false;
                }
                if (*cell_row != row.number) {
                    error = "セルの参照「" + r + "」が、その行（" + std::to_string(row.number) + "）と合わない";
                    return false;
                }
            }
        }
        last_column = column;
        note_cell_start(column, ev.start);
        cell = WorksheetCell{};
        cell.column = column;
        cell.start = ev.start;
        cell.end = ev.end;
        if (const XmlAttribute* s = find_attribute(ev, "s")) cell.style.assign(s->value);
        cell_type = attribute_value(ev, "t");
        cell_ref = r;
        value.clear();
        inline_text.clear();
        collecting_value = false;
        in_inline = false;
        inline_depth = 0;
        phonetic_depth = 0;
        collecting_inline = false;
        cell_depth = ev.depth;
        cell_open = true;
        if (ev.kind == XmlEventKind::empty_element) return finish_cell();
        return true;
    }

    bool append_text(const XmlEvent& ev, std::string& out, std::string_view message) {
        if (ev.cdata) {
            out.append(ev.text);
            return true;
        }
        if (decode_xml_text(ev.text, out)) return true;
        error = std::string(message);
        return false;
    }

    // False ends reading (error set on failure).
    bool handle(const XmlEvent& ev, bool& done) {
        const std::string_view name = local_name(ev.name);
        if (!row_open && sheet_data_depth == 0) {
            if (is_open_tag(ev.kind) && ev.depth == 3 && name == "col") {
                const XmlAttribute* s = find_attribute(ev, "style");
                const std::string min_text = attribute_value(ev, "min");
                const std::string max_text = attribute_value(ev, "max");
                const std::optional<std::uint64_t> min = decimal_number(min_text);
                const std::optional<std::uint64_t> max = decimal_number(max_text);
                // A range may reach past the last column (up to the end of
                // the sheet); only the columns a sheet can have are kept.
                if (s != nullptr && min && max && *min >= 1 && *max >= *min && *min <= kSheetMaxColumn)
                    model.column_styles.push_back(
                        ColumnStyle{static_cast<std::uint32_t>(*min),
                                    static_cast<std::uint32_t>(std::min<std::uint64_t>(*max, kSheetMaxColumn)),
                                    std::string(s->value)});
            } else if (ev.kind == XmlEventKind::empty_element && ev.depth == 2 && name == "sheetData") {
                done = true;
            } else if (ev.kind == XmlEventKind::start_tag && ev.depth == 2 && name == "sheetData") {
                sheet_data_depth = ev.depth;
                const std::string_view prefix = name_prefix(ev.name);
                if (model.element_prefix.empty() && !prefix.empty()) model.element_prefix = std::string(prefix) + ":";
            }
            return true;
        }
        if (!row_open) {
            if (ev.kind == XmlEventKind::end_tag && ev.depth == sheet_data_depth) {
                done = true;
            } else if (is_open_tag(ev.kind) && ev.depth == sheet_data_depth + 1 && name == "row") {
                if (!open_row(ev)) return false;
            }
            return true;
        }
        if (!cell_open) {
            if (ev.kind == XmlEventKind::end_tag && ev.depth == row_depth) {
                row.end_offset = ev.start;
                finish_row();
            } else if (is_open_tag(ev.kind) && ev.depth == row_depth + 1 && name == "c") {
                if (!open_cell(ev)) return false;
            }
            return true;
        }
        if (in_inline) {
            if (ev.kind == XmlEventKind::end_tag && ev.depth == inline_depth) {
                in_inline = false;
            } else if (ev.kind == XmlEventKind::end_tag) {
                if (phonetic_depth != 0 && ev.depth == phonetic_depth) phonetic_depth = 0;
                else if (name == "t") collecting_inline = false;
            } else if (ev.kind == XmlEventKind::text) {
                if (collecting_inline && !append_text(ev, inline_text, "セルの文字に、知らない文字参照がある")) return false;
            } else if (ev.kind == XmlEventKind::start_tag && name == "rPh" && ev.depth == inline_depth + 1) {
                phonetic_depth = ev.depth;
            } else if (ev.kind == XmlEventKind::start_tag && name == "t" && phonetic_depth == 0 &&
                       (ev.depth == inline_depth + 1 || ev.depth == inline_depth + 2)) {
                collecting_inline = true;
            }
            return true;
        }
        if (ev.kind == XmlEventKind::end_tag && ev.depth == cell_depth) {
            cell.end = ev.end;
            return finish_cell();
        } else if (ev.kind == XmlEventKind::text) {
            if (collecting_value && !append_text(ev, value, "セルの値に、知らない文字参照がある")) return false;
        } else if (ev.kind == XmlEventKind::end_tag && name == "v") {
            collecting_value = false;
        } else if (is_open_tag(ev.kind) && ev.depth == cell_depth + 1 && name == "f") {
            cell.has_formula = true;
        } else if (ev.kind == XmlEventKind::start_tag && ev.depth == cell_depth + 1 && name == "v") {
            collecting_value = true;
        } else if (ev.kind == XmlEventKind::start_tag && ev.depth == cell_depth + 1 && name == "is") {
            in_inline = true;
            inline_depth = ev.depth;
        }
        return true;
    }
};

}  // namespace

std::string trim_blanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

const WorksheetCell* row_cell(const WorksheetRow& row, std::uint32_t column) {
    for (const WorksheetCell& c : row.cells)
        if (c.column == column) return &c;
    return nullptr;
}

bool parse_sheet_data(std::string_view document, const SharedStrings& shared_strings, WorksheetModel& model,
                      std::string& error) {
    XmlReader reader(document);
    XmlEvent ev;
    SheetReader s{shared_strings, model, error};
    // A sheet without a header keeps nothing past its first rows, but its
    // cells are still walked to the end of sheetData: a reference no reader
    // can follow is refused wherever it lies, as the copy would carry it.
    while (parse_xml(reader, ev)) {
        bool done = false;
        if (!s.handle(ev, done)) return false;
        if (done) break;
    }
    // What follows the rows is not used, but it is read: a part damaged
    // anywhere is refused, wherever the damage lies.
    while (parse_xml(reader, ev)) {
    }
    if (!reader.error.empty()) {
        error = reader.error;
        return false;
    }
    return true;
}

}  // namespace quarnel::core
