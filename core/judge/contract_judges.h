#pragma once
// The checks the judges of the VST 3 contract tests ("vst3." ids) share: a size
// tolerance, arrangement names, the first problem of one audio run, a judgement
// made from per-sheet verdicts, the judgement of a plug-in that could not be
// created, and the readers of resumable documents.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

// |measured - expected| <= editor_scale_tolerance_pct * expected / 100 + 1.
bool within_scale_tolerance(const Thresholds& thresholds, std::int64_t measured, double expected);
// "なし" for an empty text; "モノ", "ステレオ", "LCR" for 0x80000, 0x3, 0x7;
// any other text unchanged.
std::string arrangement_display_name(std::string_view hex_text);
// The first of non-finite samples, failed process calls and unwritten output
// of one audio run; empty when none (or when a read failed: the reader keeps
// the problem).
std::string audio_run_problem_text(FieldReader& reader, const Json& object);
// The worst sheet verdict (fail above warn above reference, the first of
// equals) gives verdict and code; its message, or `pass_message` when it is
// a pass. The list becomes the judgement's sheet verdicts.
TestJudgement judgement_from_sheet_verdicts(std::vector<SheetVerdict>&& sheets, const std::string& pass_message);
// False with the judgement filled when the plug-in was not created
// ("create_failed") or "failure" is malformed.
bool check_create_failure(FieldReader& reader, const Json& measurements, TestJudgement& out);

// A resumable test's document: one session's, or the supervisor's merge of
// several sessions.
struct ResultSegments {
    std::uint64_t total = 0;
    std::uint64_t not_measured = 0;
    std::vector<const Json*> segments;
};
bool read_result_segments(FieldReader& reader, const Json& document, std::uint64_t max_total,
                          ResultSegments& out, TestJudgement& error);
// One session's document, whose preparation the dispatcher read (`opened`).
bool check_result_segment(FieldReader& reader, const Json& segment, const OpenedRun& opened, std::uint64_t total,
                          std::uint64_t max_total, TestJudgement& error);

// One size member: null (no answer) or {"width", "height"}.
bool read_view_size_member(FieldReader& reader, const Json& object, std::string_view key, bool& answered,
                           std::int64_t& width, std::int64_t& height);
std::string view_size_text(std::int64_t width, std::int64_t height);

}  // namespace quarnel::core
