// The HTML report's evidence: the panel listing every evidence file, the short
// list under one test, and the screenshots put into the page as data URIs,
// each file read at most once and within 16 MiB each, 32 MiB per report.
#include <span>

#include "core/export_writers/html_report_detail.h"
#include "core/platform/text.h"
#include "core/store/run_record.h"
#include "core/words/run_folder.h"

namespace quarnel::core::export_detail {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

std::string size_text(const run_model::Evidence& entry) { return format_bytes(entry.bytes.value_or(-1)); }

}  // namespace

std::string image_marker(std::size_t index) {
    std::string marker(1, kImageMarker);
    marker += std::to_string(index);
    marker += kImageMarker;
    return marker;
}

void append_with_images(std::string& out, std::string_view page, const std::vector<std::string>& images) {
    std::size_t copied = 0;
    for (std::size_t at = page.find(kImageMarker); at != std::string_view::npos;
         at = page.find(kImageMarker, copied)) {
        const std::size_t end = page.find(kImageMarker, at + 1);
        std::size_t index = 0;
        bool number = end != std::string_view::npos && end > at + 1 && end - at <= 8;
        for (std::size_t i = at + 1; number && i < end; ++i) {
            number = page[i] >= '0' && page[i] <= '9';
            index = index * 10 + static_cast<std::size_t>(page[i] - '0');
        }
        if (!number || index >= images.size()) {
            // Not a mark of this report: the byte stays as it is.
            out.append(page, copied, at + 1 - copied);
            copied = at + 1;
            continue;
        }
        out.append(page, copied, at - copied);
        const std::string& data = images[index];
        append_data_uri(out, "image/png",
                        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        copied = end + 1;
    }
    out.append(page, copied, std::string_view::npos);
}

std::size_t images_text_size(const std::vector<std::string>& images) {
    std::size_t size = 0;
    for (const std::string& data : images) size += 32 + data_uri_payload_size(data.size());
    return size;
}

std::string Report::embed_images(const run_model::Evidence& entry, std::string_view label) {
    const std::string& file = entry.file;
    if (const auto known = embedded_images.find(file); known != embedded_images.end()) {
        if (known->second.embedded)
            return "<div class=\"small\"><a href=\"#" + known->second.element_id + "\">画像 " + html_text(file) +
                   "（上に入れたもの）</a></div>";
        return "<div class=\"small muted\">画像 " + html_text(file) + ": " + html_text(known->second.reason) + "</div>";
    }
    EmbeddedImage decision;
    std::string data;
    const std::optional<std::int64_t>& bytes = entry.bytes;
    const std::string& sha256 = shown_text(entry.sha256);
    if (!image_reader || !*image_reader) {
        decision.reason = "画像は入れていない（この書き出しでは、画像を読まない）";
    } else if (!is_evidence_image_path(file) || !bytes || *bytes < 0 || sha256.size() != 64) {
        decision.reason = "記録の形が正しくないので、入れていない";
    } else if (*bytes > kImageMaxBytes) {
        decision.reason = "大きすぎるので、入れていない（16 MB を超える）";
    } else if (embedded_bytes + *bytes > kReportImageMaxBytes) {
        decision.reason = "レポートに入れる画像の合計の上限（32 MB）を超えるので、入れていない";
    } else if (std::string error;
               !(*image_reader)(file, static_cast<std::uint64_t>(*bytes), sha256, data, error)) {
        decision.reason = "入れられなかった: " + error;
    } else if (data.size() != static_cast<std::uint64_t>(*bytes) || data.size() < 8 ||
               std::string_view(data).substr(0, 8) != kPngSignature) {
        decision.reason = "PNG の形ではないので、入れていない";
    } else {
        decision.embedded = true;
        decision.element_id = "img-" + std::to_string(++image_serial);
        embedded_bytes += static_cast<std::int64_t>(data.size());
    }
    std::string out;
    if (decision.embedded) {
        // The picture's data URI goes in when the page is put together: the
        // panels pass their texts on by copying, and megabytes of Base64
        // copied panel by panel cost many times their encoding.
        image_data.push_back(std::move(data));
        out = "<figure class=\"shot\" id=\"" + decision.element_id + "\"><img src=\"" +
              image_marker(image_data.size() - 1) + "\" alt=\"" + html_text(file) + "\"><figcaption>" +
              html_text(file);
        if (!label.empty()) out += "<br><span class=\"muted\">" + html_text(label) + "</span>";
        out += "</figcaption></figure>";
    } else {
        out = "<div class=\"small muted\">画像 " + html_text(file) + ": " + html_text(decision.reason) + "</div>";
    }
    embedded_images.emplace(file, std::move(decision));
    return out;
}

std::string Report::evidence_list(const std::vector<run_model::Evidence>& evidence, std::string_view label) {
    if (evidence.empty()) return "なし";
    std::string list, shots;
    for (const run_model::Evidence& entry : evidence) {
        const std::string& kind = shown_text(entry.kind);
        list += "<div><span class=\"mono\">" + html_text(entry.file) + "</span>（" +
                std::string(artifact_kind_label(kind)) + "、" + size_text(entry) +
                (entry.hazardous ? "、読ませると落ちるかもしれない" : "") + "）</div>";
        if (kind == "image") shots += embed_images(entry, label);
    }
    if (!shots.empty()) list += "<div class=\"shots\">" + shots + "</div>";
    return list;
}

std::string Report::evidence_panel() {
    std::string shots, rows;
    for (const run_model::Test& test : run->tests) {
        const std::string sheets = joined_texts(test.sheet_ids);
        const std::string& test_id = test.test;
        for (const run_model::Evidence& entry : test.evidence) {
            const std::string& kind = shown_text(entry.kind);
            const std::string& file = entry.file;
            if (kind == "image" && !embedded_images.contains(file))
                shots += embed_images(entry, sheets.empty() ? test_id : sheets);
            std::string link;
            if (kind == "image")
                if (const auto known = embedded_images.find(file);
                    known != embedded_images.end() && known->second.embedded)
                    link = " <a href=\"#" + known->second.element_id + "\">画像</a>";
            const std::string hazard = entry.hazardous
                                           ? "<div class=\"small\" style=\"color:var(--fail)\">読ませると落ちるかもしれない</div>"
                                           : "";
            rows += "<tr><td><span class=\"mono\">" + html_text(test_id) + "</span><div class=\"small muted\">" +
                    html_text(sheets) + "</div></td><td><span class=\"mono\">" + html_text(file) + "</span>" + link +
                    "</td><td>" + std::string(artifact_kind_label(kind)) + hazard + "</td><td class=\"nowrap\">" +
                    size_text(entry) + "</td><td><span class=\"mono\">" + html_text(shown_text(entry.sha256)) +
                    "</span></td></tr>\n";
        }
    }
    std::string out =
        "<div class=\"panel\" id=\"evidence\">\n<div class=\"section\">\n<h2>証跡</h2>\n<div class=\"small muted\">場所は、"
        "その実行の作業フォルダーからのもの。中に入れたのは、エディターの画像だけです（記録の大きさと SHA-256 と合ったもの）。"
        "音声・状態データ・プリセットは、名前・大きさ・SHA-256 だけを書いています。音声は、大きすぎる音や NaN を含むことがある"
        "ので、音量に気をつけて開いてください。状態データは、プラグインに読ませると落ちるかもしれません。</div>\n";
    if (!rows.empty()) {
        if (!shots.empty()) out += "<div class=\"shots\">" + shots + "</div>\n";
        out += "<table style=\"margin-top:8px\">\n<tr><th>テスト</th><th>ファイル</th><th>種類</th><th>大きさ</th>"
               "<th>SHA-256</th></tr>\n" +
               rows + "</table>\n";
    } else {
        out += "<div class=\"muted\" style=\"margin-top:8px\">この実行には、証跡がありません。</div>\n";
    }
    return out + "</div>\n</div>\n";
}

}  // namespace quarnel::core::export_detail
