#pragma once
// Inside the HTML report: the Report object every panel is a member of, and
// the small readers and texts the panels share. The panels take the typed
// record for what the run defines and its trees for what it carries as its
// owners wrote it (the scan's members, the comparison, the pluginval
// estimate, the profile's values, the outside tools, the thresholds). Only
// core/export_writers/html_*.cpp include this header.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/export_writers/export_text.h"
#include "core/export_writers/result_document.h"
#include "core/json/json.h"
#include "core/store/evidence_image.h"
#include "core/words/verdict.h"

namespace quarnel::core::export_detail {

using json::Json;

inline constexpr std::uint32_t kHtmlMaxArray = 100000;
inline constexpr std::int64_t kImageMaxBytes = 16777216;
inline constexpr std::int64_t kReportImageMaxBytes = 33554432;

struct VerdictStyle {
    std::string_view word;
    std::string_view css_class;
    std::string_view shape;
    std::string_view label;
    std::string_view description;
};

// Six rows, in display order: pass, fail, crashed, warn, reference, not_run.
const std::vector<VerdictStyle>& verdict_style_table();
// The row of the word (byte for byte); the not_run row for any other word.
const VerdictStyle& find_verdict_style(std::string_view word);

// Lenient readers that never fail: strings over 262,144 bytes read as empty,
// arrays count at most 100,000 elements (a list of the record as well).
std::string value_text(const Json* value);
std::string json_text(const Json* value, std::string_view key);
std::optional<std::int64_t> json_number(const Json* value, std::string_view key);
std::uint32_t array_count(const Json* value);
std::uint32_t list_count(std::size_t size);
// Element i of an array (nullptr past the end or for another type).
const Json* element(const Json* array, std::uint32_t i);

std::string kv_row(std::string_view label, std::string_view value);
std::string verdict_badge(std::string_view verdict, std::string_view content);
std::string format_bytes(std::int64_t bytes);
std::string tenths_text(std::int64_t value, std::int64_t divisor, std::string_view unit);
std::string elapsed_text(std::int64_t milliseconds);
std::string date_time_text(std::string_view text);
std::string stop_kind_label(std::string_view word);
// A string unchanged, a bool as true/false, anything else as compact JSON
// ("null" for an empty view).
std::string value_display_text(const Json* value);
std::string_view criteria_status_label(std::string_view word);
std::string outside_behaviour_label(std::string_view code);
std::string_view artifact_kind_label(std::string_view kind);
std::string containing_folder_text(std::string_view path);
std::string_view exit_code_text(std::int64_t code);
std::string preset_word_label(std::string_view word);
std::string strictness_word_label(std::string_view word);
std::string shape_word_label(std::string_view word);
std::string consent_label(std::string_view word);
// The texts joined by "・" (a separator only after a non-empty text).
std::string joined_texts(const std::vector<std::string>& texts);
// The short text of a test's measurements; `text` masks and escapes.
template <typename TextFunction>
std::string measurements_text(const Json* measurements, TextFunction text);

struct EmbeddedImage {
    bool embedded = false;
    std::string element_id;
    std::string reason;
};

// Where an embedded picture's data URI belongs in the page while the panels
// are built: a control character no escaped text can hold, the picture's
// index and the character again.
inline constexpr char kImageMarker = '\x01';
std::string image_marker(std::size_t index);
// Appends the page with each marker replaced by its picture's data URI.
void append_with_images(std::string& out, std::string_view page, const std::vector<std::string>& images);
// An upper bound of what the pictures add to the page.
std::size_t images_text_size(const std::vector<std::string>& images);

// The tests of the run by verdict. A verdict word outside the six is in the
// total only: it has no badge of its own.
struct TestTally {
    VerdictTally by_verdict;
    std::uint64_t cancelled = 0;
    std::uint64_t total = 0;
};

class Report {
public:
    Report(const ResultDocument& document, const EvidenceImageReader& image_reader);
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    std::string write();

    // Masks the run's paths and the user's folders, then escapes.
    std::string html_text(std::string_view text) const;
    bool ran_uncontained() const;
    bool verdict_order_less(std::uint32_t a, std::uint32_t b) const;

    std::string header_panel();
    TestTally count_test_verdicts() const;
    std::string audio_classes_html() const;
    std::string compare_panel();
    std::string pluginval_panel();
    std::string environment_panel();
    std::string changed_defaults_html() const;
    std::string tools_panel();
    std::string legend_panel();
    std::string embed_images(const run_model::Evidence& entry, std::string_view label);
    std::string evidence_list(const std::vector<run_model::Evidence>& evidence, std::string_view label);
    std::string evidence_panel();
    std::string sheets_panel();
    std::string tests_panel();
    std::string review_panel();
    std::string test_detail(const run_model::Test& test);
    std::string stop_record(const run_model::Test& test) const;
    std::string sources_block(const std::vector<SheetSource>& sources) const;
    std::string previous_build_text(const run_model::Test& test) const;

    const std::vector<PathMask>& masks() const { return path_masks; }

private:
    void mask_paths();

    const ResultDocument* document;
    const run_model::Document* run;
    const EvidenceImageReader* image_reader;
    // The scan's members, as the scan wrote them.
    const Json* scan = nullptr;
    const Json* comparison = nullptr;
    Json environment;
    Json isolation;
    std::vector<PathMask> path_masks;
    std::map<std::string, EmbeddedImage> embedded_images;
    std::int64_t embedded_bytes = 0;
    std::int32_t image_serial = 0;
    // The embedded pictures' bytes, by marker index.
    std::vector<std::string> image_data;
};

// The label of an object's "verdict" member: "なし" when empty, else the
// style table's label (未実施 for an unknown word).
std::string verdict_label_of(const Json* object);
void stop_row(std::string& out, std::string_view label, std::string_view value);

template <typename TextFunction>
std::string measurements_text(const Json* measurements, TextFunction text) {
    if (!measurements || !measurements->is_object() || measurements->empty()) return "—";
    std::string out;
    int shown = 0;
    for (auto it = measurements->begin(); it != measurements->end(); ++it) {
        const Json& v = it.value();
        const bool shows = v.is_number() || v.is_boolean() || (v.is_string() && v.get_ref<const std::string&>().size() <= 80);
        if (!shows) continue;
        if (shown == 12) {
            out += "、…";
            return out;
        }
        if (shown > 0) out += "、";
        out += text(it.key() + " " + value_display_text(&v));
        ++shown;
    }
    return shown == 0 ? std::string("（詳しい値は、結果の JSON にあります）") : out;
}

}  // namespace quarnel::core::export_detail
