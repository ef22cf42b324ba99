#pragma once
// The self-contained HTML report of one stored run: inline styles, pictures
// as data URIs, no script, and a Content-Security-Policy that forbids every
// load from outside. Paths that could name the user are masked.
#include <string>
#include <string_view>

#include "core/export_writers/result_document.h"
#include "core/store/evidence_image.h"

namespace quarnel::core {

// `document` is one the exports' reader accepted (or the run's own record,
// checked as its text would be read); `images` reads the run's screenshots
// (may be empty: then no picture is read). Always a complete page.
std::string export_html_report(const ResultDocument& document, const EvidenceImageReader& images);

// The page's style sheet (fixed, 5,251 bytes).
std::string_view html_report_style_sheet();

}  // namespace quarnel::core
