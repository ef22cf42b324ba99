#pragma once
// What the judges of the editor tests share: the common opening of every
// editor judgement, the screenshot records, editor sizes and their scaling,
// the lookups and comparisons over the supervisor's checkpoint records, the
// GUI-object growth check and the texts of the messages. The judges never
// open an image: every fact about a picture arrives in the measurements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/dispatcher.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

struct JudgedEditorSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool present = false;
};

struct EvidenceImageLists {
    FieldReader* reader = nullptr;
    std::vector<std::string> files;
    std::vector<std::string> blank;
    // Pictures that cannot show the editor (GPU drawing this PC's capture
    // does not see, or a uniform part on screen beside a part off it): label
    // and why. Never counted as blank.
    std::vector<std::string> unseen;
    std::vector<std::string> partial;
    std::vector<std::string> image_errors;
};

// The findings of a judge that reports several problems, in the order
// found, under the code of the heaviest (finding_weight.h).
struct FindingList {
    std::string code;
    int weight = 0;  // the code's
    std::vector<std::string> texts;
    void add(std::string_view finding_code, std::string text);
    // With a weight the evidence gave this finding rather than its code's.
    void add(std::string_view finding_code, std::string text, int evidence_weight);
};

// True when the judgement is decided (a read failed, a failure before
// opening, no view, no HWND); the label is filled in both cases.
bool check_editor_created(FieldReader& reader, const Json& measurements, std::string& label, TestJudgement& out);

// The runner's own frame for the editor ("エディターの枠") could not be made.
// Before the plug-in was given a frame in the runner's process nothing of it
// was tried: the test is not run, with the runner's reason (`message`), and
// nothing of it is the plug-in's. Once its editor has lived there, what the
// runner read of itself then (the failure's "frame" facts) decides: GDI and
// USER objects that did not grow leave the failure ours; grown ones, or
// counts the system does not give, leave it undecided (not run,
// "frame_window_undecided"), and grown past nine tenths of the process's
// allowance make it the plug-in's (fail, "gui_objects_near_limit").
bool is_frame_step(std::string_view step);
struct FrameFailureReading {
    Verdict verdict = Verdict::not_run;
    std::string code = "frame_window_failed";
    // What is known, beginning with "。".
    std::string said;
};
// `given_at_least`: frames the plug-in is known to have had before this one
// whatever the facts say (a frame to reattach an open view to).
FrameFailureReading read_frame_failure(const Json* frame, std::uint64_t given_at_least = 0);
TestJudgement frame_window_judgement(std::string_view label, std::string_view message, const Json* frame);
// The "frame" member of the failure object under `key`; null without one.
const Json* failure_frame_facts(const Json& measurements, std::string_view key = "failure");
// "「class」: " from the measurements' "class"; empty without one.
std::string class_label(const Json& measurements);

// False when the entry breaks the rules of a screenshot record.
bool check_evidence_images(EvidenceImageLists& lists, const Json& entry, std::string_view label);

// Why a picture could not show the editor, from its optional "unseen" and
// "unseen_reason" members; empty when it could (or says nothing of it).
std::optional<std::string> unseen_picture_reason(const Json& image);
// What a picture of a window shows left unfilled at its bottom or right
// ("下端の 600 行・右端の 800 列が一色"): a band of one colour over a tenth of
// it, in a picture that shows the editor and lies on screen whole; nothing
// otherwise (no picture, a picture that cannot show the editor, an editor
// partly off screen).
std::optional<std::string> unfilled_band_text(const Json& image);

// The first `limit` texts joined with "、", then " ほか N 件" for the rest.
std::string join_first_texts(const std::vector<std::string>& texts, std::size_t limit);
std::string join_texts(const std::vector<std::string>& texts);

bool read_size_member(FieldReader& reader, const Json& object, std::string_view key, bool null_allowed,
                      JudgedEditorSize& out);
std::string size_text(const JudgedEditorSize& size);
bool size_in_range(const JudgedEditorSize& size);
bool same_size(const JudgedEditorSize& a, const JudgedEditorSize& b);
// Each side d becomes (p * d + 50) / 100, d clamped to 0..2^40.
JudgedEditorSize scale_size(const JudgedEditorSize& base, std::uint32_t pct);
// Each side whose base and expected size are at least 1 lies within the
// run's scale tolerance of base * p / 100 (the rule the contract judge uses).
bool size_matches_scale(const JudgedEditorSize& base, std::uint32_t pct, const JudgedEditorSize& measured,
                        const Thresholds& thresholds);
std::string step_label(std::string_view name);
std::string ratio_text(std::uint64_t a, std::uint64_t b);

// after - before when both are known and after is larger; else 0.
std::uint64_t counter_growth(const std::optional<std::uint64_t>& before, const std::optional<std::uint64_t>& after);
std::uint64_t window_count(const TestCheckpoint& snapshot);
bool has_window_counts(const TestCheckpoint& snapshot);
// Microseconds of CPU per millisecond between two records (tenths of a per
// cent of one core).
std::uint64_t cpu_rate_between(const TestCheckpoint& a, const TestCheckpoint& b);

struct GrowthCheck {
    std::uint64_t cycles_done = 0;
    std::uint64_t divisor = 100;
    const Thresholds* thresholds = nullptr;
    FindingList fail;
    FindingList warn;
    void check_gui_objects(std::string_view kind, std::uint64_t growth);
};

}  // namespace quarnel::core
