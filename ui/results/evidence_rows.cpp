#include "ui/results/evidence_rows.h"

#include "ui/view/value_readers.h"

namespace quarnel::ui {

std::vector<EvidenceRow> evidence_rows(const core::run_model::Document& document) {
    std::vector<EvidenceRow> rows;
    for (const auto& test : document.tests) {
        if (test.evidence.empty()) continue;
        const std::string sheet_ids = join_texts(test.sheet_ids, "・");
        for (const auto& e : test.evidence)
            rows.push_back({test.test, sheet_ids, e.file, e.kind, e.hazardous, e.bytes.value_or(0), e.sha256});
    }
    return rows;
}

std::vector<widgets::Choice> evidence_image_list(const std::vector<EvidenceRow>& rows) {
    std::vector<widgets::Choice> images;
    for (const EvidenceRow& row : rows)
        if (row.kind == "image") images.push_back({row.file, row.sheet_ids.empty() ? row.test : row.sheet_ids});
    return images;
}

std::string evidence_kind_label(std::string_view kind) {
    if (kind == "audio") return "音声";
    if (kind == "state") return "状態データ";
    if (kind == "preset") return "プリセット";
    if (kind == "image") return "画像";
    if (kind == "other") return "そのほか";
    return std::string(kind);
}

std::string evidence_display_name(std::string_view file) {
    constexpr std::string_view kPrefix = "evidence/";
    return std::string(file.substr(0, kPrefix.size()) == kPrefix ? file.substr(kPrefix.size()) : file);
}

std::string short_sha256(std::string_view sha256) { return std::string(sha256.substr(0, 12)) + "…"; }

}  // namespace quarnel::ui
