// The HTML report's page: the fixed head with its Content-Security-Policy and
// style sheet, the panels in their order, and the footer.
#include "core/export_writers/html_report.h"

#include "core/export_writers/html_report_detail.h"
#include "core/store/run_record.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kStyleSheet =
    "\n"
    ":root {\n"
    "  --bg: #e8edf4; --surface: #ffffff; --surface-sunken: #f5f7fb; --line: #dce3ed; --line-strong: #c5cfdc;\n"
    "  --text: #1b2433; --text-muted: #5b687c; --text-faint: #8592a6; --accent: #2456d3; --accent-weak: #e7eefc;\n"
    "  --pass: #1d7f47; --pass-bg: #e2f3e8; --fail: #c22525; --fail-bg: #fbe4e4; --crash: #8a1d52; --crash-bg: #f6e0eb;\n"
    "  --warn: #9a5a00; --warn-bg: #fdf0d6; --info: #36679c; --info-bg: #e3edf8; --notrun: #646d7b; --notrun-bg: #eef0f3;\n"
    "  --radius-panel: 12px; --radius-control: 8px; --gap: 16px;\n"
    "  --font: \"Segoe UI Variable Text\", \"Segoe UI\", \"Yu Gothic UI\", \"Meiryo UI\", sans-serif;\n"
    "  --font-mono: \"Cascadia Mono\", \"Consolas\", \"BIZ UDGothic\", monospace;\n"
    "  font-size: 14px;\n"
    "}\n"
    "* { box-sizing: border-box; }\n"
    "html, body { margin: 0; background: var(--bg); color: var(--text); font-family: var(--font); line-height: 1.55; }\n"
    ".page { max-width: 1120px; margin: 0 auto; padding: 24px 28px 48px; }\n"
    "a { color: var(--accent); }\n"
    "code, .mono { font-family: var(--font-mono); font-size: 12.5px; overflow-wrap: anywhere; }\n"
    ".brand { font-weight: 700; color: var(--text-muted); font-size: 13px; }\n"
    "h1 { margin: 4px 0 2px; font-size: 24px; font-weight: 700; overflow-wrap: anywhere; }\n"
    ".sub { color: var(--text-muted); overflow-wrap: anywhere; }\n"
    "nav.toc { display: flex; flex-wrap: wrap; gap: 4px 16px; margin-top: 12px; font-size: 13px; }\n"
    ".panel { background: var(--surface); border: 1px solid var(--line); border-radius: var(--radius-panel); margin-top: var(--gap); }\n"
    ".panel > .section { padding: 18px 22px; border-top: 1px solid var(--line); }\n"
    ".panel > .section:first-child { border-top: 0; }\n"
    "h2 { margin: 0 0 10px; font-size: 16px; font-weight: 700; }\n"
    "h3 { margin: 18px 0 8px; font-size: 14px; font-weight: 700; color: var(--text-muted); }\n"
    "h3:first-child { margin-top: 0; }\n"
    ".muted { color: var(--text-muted); } .small { font-size: 12.5px; } .nowrap { white-space: nowrap; }\n"
    ".verdict { display: inline-flex; align-items: center; gap: 6px; height: 24px; padding: 0 9px 0 6px; border-radius: 6px; font-size: 12.5px; font-weight: 600; white-space: nowrap; border: 1px solid transparent; }\n"
    ".verdict .shape { width: 14px; text-align: center; font-size: 12px; line-height: 1; }\n"
    ".verdict.pass { color: var(--pass); background: var(--pass-bg); }\n"
    ".verdict.fail { color: var(--fail); background: var(--fail-bg); }\n"
    ".verdict.crash { color: var(--crash); background: var(--crash-bg); }\n"
    ".verdict.warn { color: var(--warn); background: var(--warn-bg); }\n"
    ".verdict.info { color: var(--info); background: var(--info-bg); }\n"
    ".verdict.notrun { color: var(--notrun); background: var(--notrun-bg); border-style: dashed; border-color: #b7bec9; }\n"
    ".counts { display: flex; flex-wrap: wrap; gap: 8px; }\n"
    ".counts .verdict { height: 30px; font-size: 13px; padding: 0 12px 0 8px; }\n"
    ".counts .verdict b { font-size: 15px; }\n"
    "table { width: 100%; border-collapse: collapse; }\n"
    "th, td { text-align: left; padding: 8px 10px; border-bottom: 1px solid var(--line); vertical-align: top; }\n"
    "th { font-size: 12.5px; color: var(--text-muted); font-weight: 600; }\n"
    "td.reason { color: var(--text-muted); overflow-wrap: anywhere; white-space: pre-wrap; }\n"
    "td.verdict-col, th.verdict-col { width: 150px; }\n"
    "tr.detail td { background: var(--surface-sunken); border-bottom: 1px solid var(--line-strong); }\n"
    ".kv { display: grid; grid-template-columns: 180px minmax(0, 1fr); gap: 6px 16px; margin: 0; }\n"
    ".kv dt { color: var(--text-muted); } .kv dd { margin: 0; min-width: 0; overflow-wrap: anywhere; }\n"
    ".notice { display: flex; gap: 12px; align-items: flex-start; padding: 12px 16px; border-radius: var(--radius-control); border: 1px solid var(--line-strong); background: var(--surface-sunken); margin-top: 10px; }\n"
    ".notice:first-child { margin-top: 0; }\n"
    ".notice .shape { font-weight: 700; }\n"
    ".notice.warn { background: var(--warn-bg); border-color: #f0d49c; color: #5e3a00; }\n"
    ".notice.fail { background: var(--fail-bg); border-color: #efb7b7; color: #6d1414; }\n"
    ".shots { display: flex; flex-wrap: wrap; gap: 12px; margin-top: 8px; }\n"
    "figure.shot { margin: 0; border: 1px solid var(--line); border-radius: var(--radius-control); overflow: hidden; background: var(--surface-sunken); max-width: min(360px, 100%); }\n"
    "figure.shot img { display: block; max-width: 100%; max-height: 300px; height: auto; background: #fff; }\n"
    "figure.shot figcaption { padding: 6px 8px; font-size: 12px; overflow-wrap: anywhere; }\n"
    ".review-item { padding: 12px 0; border-bottom: 1px dashed var(--line); }\n"
    ".review-item:last-child { border-bottom: 0; }\n"
    ".legend { display: grid; grid-template-columns: 170px minmax(0, 1fr); gap: 8px 16px; align-items: center; }\n"
    "footer { margin-top: var(--gap); color: var(--text-faint); font-size: 12px; }\n"
    "@media print {\n"
    "  :root { font-size: 11px; }\n"
    "  html, body { background: #fff; }\n"
    "  .page { max-width: none; padding: 0; }\n"
    "  nav.toc { display: none; }\n"
    "  .panel { border: 0; border-radius: 0; margin-top: 10px; }\n"
    "  .panel > .section { padding: 8px 0; }\n"
    "  .verdict, .notice { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
    "  .verdict { border-color: currentColor; }\n"
    "  tr, figure.shot, .review-item, .notice { break-inside: avoid; }\n"
    "  h2, h3 { break-after: avoid; }\n"
    "  a { color: inherit; text-decoration: none; }\n"
    "  figure.shot { max-width: 260px; }\n"
    "  figure.shot img { max-height: 220px; }\n"
    "}\n";

}  // namespace

std::string_view html_report_style_sheet() { return kStyleSheet; }

namespace export_detail {

std::string Report::write() {
    // Panels that embed a screenshot first come first: the order below is
    // also the order of the pictures' serials.
    std::string body = header_panel();
    body += compare_panel();
    body += sheets_panel();
    body += tests_panel();
    body += review_panel();
    body += evidence_panel();
    body += tools_panel();
    body += pluginval_panel();
    body += environment_panel();
    body += legend_panel();
    const RunRecord& r = document->record;
    std::string title = "Plugin Quarnel の検査レポート: " + r.name;
    if (!r.version.empty()) title += " " + r.version;
    const std::string program = html_text(r.quarnel_version);
    std::string out;
    out.reserve(body.size() + kStyleSheet.size() + 2048 + images_text_size(image_data));
    out += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "img-src data:; base-uri 'none'; form-action 'none'\">\n";
    out += "<meta name=\"referrer\" content=\"no-referrer\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<meta name=\"generator\" content=\"Plugin Quarnel " + program + "\">\n";
    out += "<title>" + html_text(title) + "</title>\n<style>";
    out += kStyleSheet;
    out += "</style>\n</head>\n<body>\n<div class=\"page\">\n";
    append_with_images(out, body, image_data);
    out += "<footer>Plugin Quarnel " + program + " が、実行 " + html_text(r.run_id) +
           " の結果（quarnel.run/1）から書き出したレポートです。利用者の名前を含みうるパスは入れていません（証跡は、作業フォルダー"
           "からの場所で書いています）。</footer>\n";
    out += "</div>\n</body>\n</html>\n";
    return out;
}

}  // namespace export_detail

std::string export_html_report(const ResultDocument& document, const EvidenceImageReader& images) {
    export_detail::Report report(document, images);
    return report.write();
}

}  // namespace quarnel::core
