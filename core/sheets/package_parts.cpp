#include "core/sheets/package_parts.h"

#include <array>

#include "core/sheets/xml_reader.h"

namespace quarnel::core {
namespace {

bool is_open(XmlEventKind k) { return k == XmlEventKind::start_tag || k == XmlEventKind::empty_element; }

// Runs the reader to its end; the reader's own message is the answer.
bool reader_failed(const XmlReader& reader, std::string& error) {
    if (reader.error.empty()) return false;
    error = reader.error;
    return true;
}

}  // namespace

bool extract_part(PartExtractor& extractor, std::string_view part_name, std::string& content, bool& found,
                  std::string& error) {
    content.clear();
    const ZipEntry* entry = find_zip_entry(*extractor.archive, part_name);
    found = entry != nullptr;
    if (!found) return true;
    if (entry->uncompressed_size + extractor.extracted_total > kPartsMaxTotalBytes) {
        error = "展開する部品の合計が大きすぎる（" + std::to_string(kPartsMaxTotalBytes) + " バイトまで）";
        return false;
    }
    if (!extract_zip_entry(*extractor.archive, *entry, kPartMaxBytes, content, error)) return false;
    extractor.extracted_total += content.size();
    return true;
}

std::string part_directory(std::string_view part_path) {
    const std::size_t slash = part_path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part_path.substr(0, slash + 1));
}

std::string rels_path_of(std::string_view part_path) {
    const std::size_t slash = part_path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? part_path : part_path.substr(slash + 1);
    return part_directory(part_path) + "_rels/" + std::string(file) + ".rels";
}

std::string resolve_part_target(std::string_view base_directory, std::string_view target) {
    std::string path;
    if (target.starts_with('/')) path.assign(target.substr(1));
    else path = std::string(base_directory) + std::string(target);
    std::vector<std::string_view> segments;
    const std::string_view all = path;
    std::size_t at = 0;
    while (at <= all.size()) {
        std::size_t slash = all.find('/', at);
        if (slash == std::string_view::npos) slash = all.size();
        const std::string_view segment = all.substr(at, slash - at);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string_view s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

bool parse_relationships(std::string_view document, std::string_view base_directory,
                         std::vector<Relationship>& relationships, std::string& error) {
    XmlReader reader(document);
    XmlEvent ev;
    while (parse_xml(reader, ev)) {
        if (!is_open(ev.kind) || local_name(ev.name) != "Relationship") continue;
        Relationship r;
        r.id = attribute_value(ev, "Id");
        r.type = attribute_value(ev, "Type");
        if (attribute_value(ev, "TargetMode") != "External")
            r.target = resolve_part_target(base_directory, attribute_value(ev, "Target"));
        relationships.push_back(std::move(r));
    }
    return !reader_failed(reader, error);
}

bool parse_shared_strings(std::string_view document, SharedStrings& strings, std::string& error) {
    XmlReader reader(document);
    XmlEvent ev;
    std::uint64_t item_depth = 0;
    std::uint64_t phonetic_depth = 0;
    bool collecting = false;
    std::string& text = strings.open_text();
    while (parse_xml(reader, ev)) {
        if (item_depth == 0) {
            if (is_open(ev.kind) && ev.depth == 2 && local_name(ev.name) == "si") {
                if (ev.kind == XmlEventKind::empty_element) strings.close();
                else item_depth = 2;
            }
            continue;
        }
        switch (ev.kind) {
        case XmlEventKind::end_tag:
            if (ev.depth == item_depth) {
                strings.close();
                item_depth = 0;
                phonetic_depth = 0;
                collecting = false;
            } else if (phonetic_depth != 0 && ev.depth == phonetic_depth) {
                phonetic_depth = 0;
            } else if (local_name(ev.name) == "t") {
                collecting = false;
            }
            break;
        case XmlEventKind::start_tag: {
            const std::string_view name = local_name(ev.name);
            if (name == "rPh" && ev.depth == item_depth + 1) phonetic_depth = ev.depth;
            else if (name == "t" && phonetic_depth == 0 && (ev.depth == item_depth + 1 || ev.depth == item_depth + 2))
                collecting = true;
            break;
        }
        case XmlEventKind::text:
            if (!collecting) break;
            if (ev.cdata) {
                text.append(ev.text);
            } else if (!decode_xml_text(ev.text, text)) {
                error = "共有の文字列に、知らない文字参照がある";
                return false;
            }
            break;
        default:
            break;
        }
    }
    return !reader_failed(reader, error);
}

bool read_workbook(std::string_view document, WorkbookInfo& info, std::string& error) {
    static constexpr std::array<std::string_view, 9> kAfterCalcPr = {
        "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
        "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
    XmlReader reader(document);
    XmlEvent ev;
    bool insert_set = false;
    while (parse_xml(reader, ev)) {
        if (ev.depth == 1 && ev.kind == XmlEventKind::start_tag) {
            const std::string_view prefix = name_prefix(ev.name);
            info.root_prefix = prefix.empty() ? std::string() : std::string(prefix) + ":";
        } else if (ev.depth == 1 && ev.kind == XmlEventKind::end_tag) {
            if (!insert_set) {
                info.calc_pr_insert_at = ev.start;
                insert_set = true;
            }
        } else if (ev.depth == 2 && is_open(ev.kind)) {
            const std::string_view name = local_name(ev.name);
            if (name == "calcPr") {
                info.has_calc_pr = true;
                info.calc_pr_start = ev.start;
                info.calc_pr_end = ev.end;
                info.calc_pr_empty = ev.kind == XmlEventKind::empty_element;
                for (const XmlAttribute& a : ev.attributes) {
                    info.calc_pr_attributes.emplace_back(std::string(a.name), std::string(a.value));
                    if (a.name == "fullCalcOnLoad" && (a.value == "1" || a.value == "true"))
                        info.full_calc_on_load = true;
                }
            } else if (!insert_set) {
                for (const std::string_view after : kAfterCalcPr) {
                    if (name == after) {
                        info.calc_pr_insert_at = ev.start;
                        insert_set = true;
                        break;
                    }
                }
            }
        } else if (ev.depth == 3 && is_open(ev.kind) && local_name(ev.name) == "sheet") {
            WorkbookSheet sheet;
            sheet.name = attribute_value(ev, "name");
            for (const XmlAttribute& a : ev.attributes) {
                if (local_name(a.name) != "id" || name_prefix(a.name).empty()) continue;
                std::string value;
                if (decode_xml_text(a.value, value)) sheet.relationship_id = std::move(value);
            }
            info.sheets.push_back(std::move(sheet));
        }
    }
    return !reader_failed(reader, error);
}

}  // namespace quarnel::core
