// vst3.editor.contract: the live content scale (sheet UI-07) and the key and
// wheel input, the size constraint and the reattaching (sheet UI-04) of an
// open editor.
#include <cstdlib>

#include "core/judge/audio_run.h"
#include "core/judge/contract_judges.h"
#include "core/judge/editor_checks.h"
#include "core/judge/judge_registry.h"
#include "core/words/editor_measurements.h"
#include "core/words/judgement_texts.h"
#include "core/judge/stop_phrases.h"

namespace quarnel::core {
namespace {

constexpr const char* kScaleOpening = "開いたまま拡大率を 100 → 150 → 100% に変えた";
constexpr const char* kUi04Text =
    "キー入力（8 個）・ホイールを送り、同じ大きさで checkSizeConstraint を 2 回呼び、別の枠に付け替えた";
constexpr const char* kBlankWarning = "別の枠に付け替えたあと、画像が一色だった（描いていないか、描くのが遅い）";

struct ViewSize {
    bool answered = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

bool read_size(FieldReader& reader, const Json& object, std::string_view key, ViewSize& out) {
    return read_view_size_member(reader, object, key, out.answered, out.width, out.height);
}

}  // namespace

bool read_view_size_member(FieldReader& reader, const Json& object, std::string_view key, bool& answered,
                           std::int64_t& width, std::int64_t& height) {
    const Json* v = field_value(object, key);
    if (v == nullptr) return reader.fail("「" + std::string(key) + "」がない");
    answered = false;
    width = 0;
    height = 0;
    if (v->is_null()) return true;
    if (!read_int_field(reader, *v, "width", width) || !read_int_field(reader, *v, "height", height)) return false;
    answered = true;
    return true;
}

std::string view_size_text(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

static TestJudgement vst3_editor_contract_judged(const Json& m, const Thresholds& th) {
    FieldReader reader;
    TestJudgement out;
    CallFailure failure;
    if (read_failure_field(reader, m, false, failure) && failure.present && is_frame_step(failure.step))
        return frame_window_judgement(class_label(m), failure.message, failure_frame_facts(m));
    if (!check_create_failure(reader, m, out)) return out;
    bool created = false, hwnd = false, attached = false, content_scale = false;
    std::int64_t attach_result = 0;
    if (!read_bool_field(reader, m, editor_keys::kCreated, created) ||
        !read_bool_field(reader, m, editor_keys::kHwndSupported, hwnd) ||
        !read_bool_field(reader, m, "attached", attached) || !read_int_field(reader, m, "attach_result", attach_result) ||
        !read_bool_field(reader, m, "content_scale", content_scale) || !read_array_field(reader, m, "keys", 16) ||
        !read_array_field(reader, m, "wheel", 2))
        return make_runner_error_judgement(reader.problem);
    const Json* scale = field_value(m, "scale");
    const Json* constraint = field_value(m, "constraint");
    const Json* reattach = field_value(m, "reattach");
    if (scale == nullptr || constraint == nullptr || reattach == nullptr)
        return make_runner_error_judgement("「scale」「constraint」「reattach」のどれかがない");
    if (!created || !hwnd || !attached) {
        const std::string reason = !created ? std::string("createView が null")
                                   : !hwnd  ? std::string("Windows のウィンドウに対応していない")
                                            : "attached が " + hex32_text(static_cast<std::uint32_t>(attach_result));
        return make_judgement(Verdict::fail, "open_failed", "エディターを開けなかった（" + reason + "）");
    }

    SheetVerdict ui07{"UI-07", Verdict::not_run, "no_content_scale",
                      "拡大率への対応（IPlugViewContentScaleSupport）がないので、開いたままの拡大率の変更は確かめていない"};
    if (content_scale && !scale->is_null()) {
        ViewSize before, at150, back;
        if (!read_size(reader, *scale, "size_before", before) || !read_size(reader, *scale, "size_150", at150) ||
            !read_size(reader, *scale, "size_100", back))
            return make_runner_error_judgement(reader.problem);
        if (!before.answered || !at150.answered || !back.answered) {
            ui07 = {"UI-07", Verdict::pass, "ok",
                    std::string(kScaleOpening) + "。落ちなかった（getSize が答えなかったので、大きさは比べていない）"};
        } else {
            const bool unchanged = at150.width == before.width && at150.height == before.height;
            const bool scaled = within_scale_tolerance(th, at150.width, 1.5 * static_cast<double>(before.width)) &&
                                within_scale_tolerance(th, at150.height, 1.5 * static_cast<double>(before.height));
            const bool restored = std::llabs(back.width - before.width) <= 1 && std::llabs(back.height - before.height) <= 1;
            const std::string sizes = "（100%: " + view_size_text(before.width, before.height) +
                                      "、150%: " + view_size_text(at150.width, at150.height) +
                                      "、100% に戻して: " + view_size_text(back.width, back.height) + "）";
            if (!restored || (!unchanged && !scaled)) {
                ui07 = {"UI-07", Verdict::warn, "live_scale_inconsistent",
                        std::string(kScaleOpening) +
                            "。大きさの答え（getSize）が、拡大率に合わせて変わるのでも、変わらないのでもない" + sizes};
            } else {
                ui07 = {"UI-07", Verdict::pass, "ok",
                        std::string(kScaleOpening) + "。落ちず、大きさは" +
                            (unchanged ? "変わらないまま一貫していた" : "拡大率に合わせて変わり、元に戻った") + sizes};
            }
        }
    }

    std::vector<std::string> problems, warnings;
    std::string unseen_note;
    if (!constraint->is_null()) {
        std::int64_t first_result = 0, second_result = 0;
        ViewSize first, second;
        if (!read_int_field(reader, *constraint, "first_result", first_result) ||
            !read_int_field(reader, *constraint, "second_result", second_result) ||
            !read_size(reader, *constraint, "first", first) || !read_size(reader, *constraint, "second", second))
            return make_runner_error_judgement(reader.problem);
        if (first_result != second_result || first.width != second.width || first.height != second.height) {
            warnings.push_back("同じ大きさで checkSizeConstraint を 2 回呼んだら、答えが違った（" +
                               view_size_text(first.width, first.height) + "・" +
                               hex32_text(static_cast<std::uint32_t>(first_result)) + " と " +
                               view_size_text(second.width, second.height) + "・" +
                               hex32_text(static_cast<std::uint32_t>(second_result)) + "）");
        }
    }
    if (!reattach->is_object()) return make_runner_error_judgement("「reattach」がない");
    const Json* reattach_result = field_value(*reattach, "attach_result");
    // The frame to reattach to is the runner's own: one it could not make
    // leaves the reattaching untried, which is nothing of the plug-in's.
    std::string no_frame;
    FrameFailureReading no_frame_reading;
    if (reattach_result == nullptr || reattach_result->is_null()) {
        std::string why;
        if (const Json* e = field_value(*reattach, "frame_error"); e != nullptr && e->is_string())
            why = e->get<std::string>();
        // The frame to reattach to comes after the view lived in the first:
        // what the runner read of itself then decides whose it is.
        no_frame_reading = read_frame_failure(field_value(*reattach, "frame"), 1);
        no_frame = "付け替える先の、Quarnel 自身の枠のウィンドウを作れなかった" +
                   (why.empty() ? std::string() : "（" + clip_for_message(why, 512) + "）") + no_frame_reading.said +
                   (no_frame_reading.verdict == Verdict::fail ? "" : "。付け替えは確かめていない");
    } else if (!is_json_int64(*reattach_result)) {
        return make_runner_error_judgement("「attach_result」が整数ではない");
    } else if (reattach_result->get<std::int64_t>() != 0) {
        problems.push_back("外したあと、別の枠に付けられなかった（attached が " +
                           hex32_text(static_cast<std::uint32_t>(reattach_result->get<std::int64_t>())) + "）");
    } else if (const Json* image = field_value(*reattach, "image"); image != nullptr && image->is_object()) {
        bool blank = false;
        if (!read_bool_field(reader, *image, "blank", blank)) return make_runner_error_judgement(reader.problem);
        // A picture that cannot show the editor says nothing of its drawing:
        // that part is not judged, and the text says why.
        if (const auto why = unseen_picture_reason(*image))
            unseen_note = "（付け替えたあとの画像には、エディターが写らないので、描いたかどうかは確かめていない" +
                          (why->empty() ? std::string() : "。" + *why) + "）";
        else if (blank)
            warnings.push_back(kBlankWarning);
    }
    SheetVerdict ui04{"UI-04", Verdict::pass, "ok",
                      std::string(kUi04Text) +
                          (unseen_note.empty() ? "。落ちず、固まらず、付け替えたあとも描いた"
                                               : "。落ちず、固まらず、付け替えられた" + unseen_note)};
    if (!problems.empty()) {
        ui04 = {"UI-04", Verdict::fail, "reattach_failed", std::string(kUi04Text) + "。問題: " + join_limited_list(problems, 3)};
    } else if (!warnings.empty()) {
        ui04 = {"UI-04", Verdict::warn, warnings.front() == kBlankWarning ? "reattach_blank" : "constraint_unstable",
                std::string(kUi04Text) + "。" + join_limited_list(warnings, 3) + unseen_note +
                    (no_frame.empty() ? std::string() : "。" + no_frame)};
    } else if (!no_frame.empty()) {
        ui04 = {"UI-04", no_frame_reading.verdict, no_frame_reading.code,
                "キー入力（8 個）・ホイールを送り、同じ大きさで checkSizeConstraint を 2 回呼んで、問題はなかったが、" +
                    no_frame};
    }
    std::vector<SheetVerdict> sheets{std::move(ui04), std::move(ui07)};
    return judgement_from_sheet_verdicts(std::move(sheets),
                                         std::string(kUi04Text) + "。開いたままの拡大率の変更も含め、問題はなかった" +
                                             unseen_note);
}
const JudgeRegistration judge_vst3_editor_contract{test_id::kVst3EditorContract,
    [](const JudgeInput& in) { return vst3_editor_contract_judged(in.m, in.th); },
    {.stop_phrase = editor_contract_stop_phrase}};

}  // namespace quarnel::core
