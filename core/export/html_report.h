#pragma once
// The self-contained HTML report of one stored run: inline styles, pictures
// as data URIs, no script, and a Content-Security-Policy that forbids every
// load from outside. Paths that could name the user are masked.
#include <string>
#include <string_view>

#include "core/export/result_document.h"
#include "core/json/json.h"
#include "core/store/evidence_image.h"

namespace quarnel::core {

// `text` is the result document that `read_result_document` accepted as
// `document`; `images` reads the run's screenshots (may be empty: then no
// picture is read). Always a complete page.
std::string export_html_report(std::string_view text, const ResultDocument& document,
                               const EvidenceImageReader& images);
// The same on the tree already parsed from `text`, so the export parses once.
std::string export_html_report_parsed(const json::Json& root, const ResultDocument& document,
                                      const EvidenceImageReader& images);

// The page's style sheet (fixed, 5,251 bytes).
std::string_view html_report_style_sheet();

}  // namespace quarnel::core
