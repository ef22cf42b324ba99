#include "core/sheets/sheet_fill.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <vector>

#include "core/export_writers/sheet_rows.h"
#include "core/sheets/cell_edits.h"
#include "core/sheets/package_parts.h"
#include "core/sheets/sheet_catalogue.h"
#include "core/sheets/worksheet_model.h"
#include "core/sheets/zip.h"

namespace quarnel::core {
namespace {

struct TargetSheet {
    std::string name;
    std::size_t entry_index = 0;
    std::string xml;
    WorksheetModel model;
};

struct WriteJob {
    std::size_t sheet_index = 0;
    std::size_t row_index = 0;
    std::size_t result_index = 0;
    SheetRowAction action = SheetRowAction::write;
};

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

bool ends_with_folded(std::string_view name, std::string_view tail) {
    if (name.size() < tail.size()) return false;
    const std::string_view end = name.substr(name.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char a = end[i];
        char b = tail[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

const Relationship* first_of_type(const std::vector<Relationship>& list, std::string_view type_tail) {
    for (const Relationship& r : list)
        if (ends_with(r.type, type_tail) && !r.target.empty()) return &r;
    return nullptr;
}

bool holds_text(const WorksheetCell* cell) { return cell != nullptr && !cell->text.empty(); }

// Letters, a hyphen and digits ("LOAD-01", also "load-01"): what a sheet id
// looks like, unlike a heading or a note in the id column.
bool shaped_like_sheet_id(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 16 || text.size() - dash - 1 == 0 ||
        text.size() - dash - 1 > 4)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (i < dash ? !letter : i > dash && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool catalogue_knows(std::string_view id) {
    for (const SheetItem& item : sheet_catalogue().items)
        if (item.id == id) return true;
    return false;
}

// The whole fill; false with `result.error` set.
bool fill(std::string_view bytes, const SheetRowsResult& rows, SheetFillFlags flags, SheetFillResult& result) {
    std::string& error = result.error;
    SheetPlan& plan = result.plan;
    if (!rows.ok) {
        error = "結果を読めない: " + rows.error;
        return false;
    }
    plan.reference_ids = rows.reference_ids;
    if (bytes.size() > kZipMaxReadBytes) {
        error = "テストシートのファイルが大きすぎる（" + std::to_string(bytes.size()) + " バイト。" +
                std::to_string(kZipMaxReadBytes) + " バイトまで）";
        return false;
    }
    ZipArchive archive;
    if (!read_zip(bytes, archive, error)) return false;
    for (const ZipEntry& e : archive.entries) {
        if (ends_with_folded(e.name, "vbaProject.bin")) {
            error = "マクロ入りのブック（vbaProject.bin がある）は扱わない（.xlsm は書かない）";
            return false;
        }
    }
    PartExtractor extractor{&archive, 0};
    std::string content;
    bool found = false;
    if (!extract_part(extractor, "_rels/.rels", content, found, error)) return false;
    if (!found) {
        error = ".xlsx の形ではない（_rels/.rels がない）";
        return false;
    }
    std::vector<Relationship> package_rels;
    std::string message;
    if (!parse_relationships(content, "", package_rels, message)) {
        error = "_rels/.rels を読めない: " + message;
        return false;
    }
    const Relationship* office = first_of_type(package_rels, "/officeDocument");
    if (office == nullptr) {
        error = ".xlsx の形ではない（ブックの部品が見つからない）";
        return false;
    }
    const std::string workbook_path = office->target;
    std::string workbook;
    if (!extract_part(extractor, workbook_path, workbook, found, error)) return false;
    if (!found) {
        error = ".xlsx の形ではない（" + workbook_path + " がない）";
        return false;
    }
    WorkbookInfo info;
    if (!read_workbook(workbook, info, message)) {
        error = "ブック（" + workbook_path + "）を読めない: " + message;
        return false;
    }
    const std::string rels_path = rels_path_of(workbook_path);
    if (!extract_part(extractor, rels_path, content, found, error)) return false;
    std::vector<Relationship> workbook_rels;
    message.clear();
    if (!found || !parse_relationships(content, part_directory(workbook_path), workbook_rels, message)) {
        error = "ブックの関係（" + rels_path + "）を読めない";
        if (!message.empty()) error += ": " + message;
        return false;
    }
    SharedStrings strings;
    if (const Relationship* shared = first_of_type(workbook_rels, "/sharedStrings")) {
        if (!extract_part(extractor, shared->target, content, found, error)) return false;
        if (found && !parse_shared_strings(content, strings, message)) {
            error = "共有の文字列（" + shared->target + "）を読めない: " + message;
            return false;
        }
    }
    content.clear();
    content.shrink_to_fit();

    std::vector<TargetSheet> targets;
    for (const WorkbookSheet& sheet : info.sheets) {
        const Relationship* rel = nullptr;
        for (const Relationship& r : workbook_rels) {
            if (r.id == sheet.relationship_id) {
                rel = &r;
                break;
            }
        }
        if (rel == nullptr || !ends_with(rel->type, "/worksheet") || rel->target.empty()) continue;
        TargetSheet target;
        if (!extract_part(extractor, rel->target, target.xml, found, error)) return false;
        if (!found) {
            error = "シート「" + sheet.name + "」の部品（" + rel->target + "）がない";
            return false;
        }
        target.entry_index = zip_entry_index(archive, rel->target);
        if (!parse_sheet_data(target.xml, strings, target.model, message)) {
            error = "シート「" + sheet.name + "」を読めない: " + message;
            return false;
        }
        if (!target.model.header_found) continue;
        target.name = sheet.name;
        plan.sheets.push_back(sheet.name);
        targets.push_back(std::move(target));
    }

    std::map<std::string, std::size_t, std::less<>> index;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) index.emplace(rows.rows[i].sheet_id, i);
    std::vector<std::uint64_t> matches(rows.rows.size(), 0);
    std::vector<WriteJob> jobs;
    for (std::size_t s = 0; s < targets.size(); ++s) {
        const WorksheetModel& model = targets[s].model;
        for (std::size_t r = 0; r < model.rows.size(); ++r) {
            const WorksheetRow& row = model.rows[r];
            const WorksheetCell* id_cell = row_cell(row, model.id_column);
            if (id_cell == nullptr) continue;
            const std::string id = trim_blanks(id_cell->text);
            const auto hit = index.find(id);
            if (hit == index.end()) {
                // A catalogue's id that this run did not report is no news;
                // an id no catalogue knows is named, as it is never written.
                if (shaped_like_sheet_id(id) && !catalogue_knows(id) &&
                    std::find(plan.unknown_ids.begin(), plan.unknown_ids.end(), id) == plan.unknown_ids.end())
                    plan.unknown_ids.emplace_back(id);
                continue;
            }
            ++matches[hit->second];
            const WorksheetCell* result_cell = row_cell(row, model.result_column);
            const WorksheetCell* memo_cell = row_cell(row, model.memo_column);
            const WorksheetCell* scope_cell = model.scope_column != 0 ? row_cell(row, model.scope_column) : nullptr;
            SheetRowAction action = SheetRowAction::write;
            if ((result_cell && result_cell->has_formula) || (memo_cell && memo_cell->has_formula))
                action = SheetRowAction::skip_formula;
            else if (scope_cell && trim_blanks(scope_cell->text) == "対象外")
                action = SheetRowAction::skip_not_applicable;
            else if (holds_text(result_cell) || holds_text(memo_cell))
                action = flags.overwrite ? SheetRowAction::overwrite : SheetRowAction::skip_filled;
            const SheetExportRow& found_row = rows.rows[hit->second];
            plan.rows.push_back(SheetPlanRow{targets[s].name, row.number, found_row.sheet_id, found_row.result, action});
            jobs.push_back(WriteJob{s, r, hit->second, action});
        }
    }
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        if (matches[i] > 1) plan.duplicate_ids.push_back(rows.rows[i].sheet_id);
        else if (matches[i] == 0)
            (is_special_sheet_id(rows.rows[i].sheet_id) ? plan.quarnel_added_ids : plan.missing_ids)
                .push_back(rows.rows[i].sheet_id);
    }
    if (!flags.produce_output) return true;

    std::vector<std::vector<CellEdit>> edits(targets.size());
    for (const WriteJob& job : jobs) {
        if (job.action != SheetRowAction::write && job.action != SheetRowAction::overwrite) continue;
        const WorksheetModel& model = targets[job.sheet_index].model;
        const WorksheetRow& row = model.rows[job.row_index];
        const SheetExportRow& result_row = rows.rows[job.result_index];
        std::vector<CellEdit>& list = edits[job.sheet_index];
        if (!result_row.result.empty()) write_row_cell(model, row, model.result_column, result_row.result, list);
        else if (holds_text(row_cell(row, model.result_column))) write_row_cell(model, row, model.result_column, "", list);
        write_row_cell(model, row, model.memo_column, result_row.memo, list);
    }
    std::vector<std::optional<std::string>> replacements(archive.entries.size());
    bool edited = false;
    for (std::size_t s = 0; s < targets.size(); ++s) {
        if (edits[s].empty()) continue;
        replacements.at(targets[s].entry_index) = apply_cell_edits(targets[s].xml, edits[s]);
        edited = true;
    }
    if (edited && !info.full_calc_on_load)
        replacements.at(zip_entry_index(archive, workbook_path)) = set_full_calc_on_load(workbook, info);
    if (!rewrite_zip(archive, replacements, result.output, message)) {
        result.output.clear();
        error = ".xlsx を書けない: " + message;
        return false;
    }
    return true;
}

}  // namespace

SheetFillResult fill_test_sheet(std::string_view workbook, std::string_view result_document, SheetFillFlags flags) {
    return fill_test_sheet(workbook, read_sheet_rows(result_document), flags);
}

SheetFillResult fill_test_sheet(std::string_view workbook, const SheetRowsResult& rows, SheetFillFlags flags) {
    SheetFillResult result;
    result.plan.overwrite = flags.overwrite;
    try {
        result.ok = fill(workbook, rows, flags, result);
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = std::string("テストシートの書き込みの途中で誤りが起きた: ") + e.what();
    }
    if (!result.ok) result.output.clear();
    else result.error.clear();
    return result;
}

}  // namespace quarnel::core
