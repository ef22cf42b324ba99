#pragma once
// The evidence files a stored run recorded, as the evidence tab lists them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_model/run_model.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

struct EvidenceRow {
    std::string test;
    std::string sheet_ids;  // joined with "・"
    std::string file;       // as stored, normally "evidence/" and the name
    std::string kind;
    bool hazardous = false;
    std::int64_t bytes = 0;
    std::string sha256;
};

std::vector<EvidenceRow> evidence_rows(const core::run_model::Document& document);
// The images among the rows: file, labelled by the sheet ids or the test.
std::vector<widgets::Choice> evidence_image_list(const std::vector<EvidenceRow>& rows);
std::string evidence_kind_label(std::string_view kind);
std::string evidence_display_name(std::string_view file);
// The first 12 bytes of the digest and "…".
std::string short_sha256(std::string_view sha256);

}  // namespace quarnel::ui
