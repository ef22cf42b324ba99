// Judges of resizing and re-scaling the editor: no size tug-of-war between
// host and plug-in, sizes that stay where the host put them, and a size that
// follows the display scale, shown to a person through the screenshots.
#include <string>
#include <utility>
#include <vector>

#include "core/judge/editor_checks.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/performance_judges.h"
#include "core/judge/stop_phrases.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kMaxCount = 1048576;
constexpr std::uint64_t kMaxRequests = 4294967296ull;

std::string hex(std::int64_t x) { return hex32_text(static_cast<std::uint32_t>(x)); }

std::string joined_findings(const FindingList& findings) {
    std::string out;
    for (std::size_t i = 0; i < findings.texts.size(); ++i) out += (i > 0 ? "。" : "") + findings.texts[i];
    return out;
}

}  // namespace

static TestJudgement ui_resize_judged(const Json& m) {
    FieldReader reader;
    std::string label;
    TestJudgement out;
    if (check_editor_created(reader, m, label, out)) return out;
    bool attached = false, can_resize = false;
    std::int64_t attach_result = 0;
    std::uint64_t limit = 0;
    JudgedEditorSize initial;
    if (!read_bool_field(reader, m, "attached", attached) || !read_int_field(reader, m, "attach_result", attach_result) ||
        !read_bool_field(reader, m, "can_resize", can_resize) ||
        !read_uint_field(reader, m, "resize_limit", kMaxCount, limit) ||
        !read_size_member(reader, m, "initial_size", true, initial) || !read_array_field(reader, m, "steps", 16) ||
        !read_array_field(reader, m, "watches", 16))
        return make_runner_error_judgement(reader.problem);
    if (!attached)
        return make_judgement(Verdict::fail, "editor_attach_failed",
                              label + "エディターを、Quarnel のウィンドウにつなげなかった（IPlugView::attached の戻り値 " +
                                  hex(attach_result) + "）");
    const Json* requests = field_value(m, "resize_requests");
    const Json empty = Json::object();
    const Json& log = requests != nullptr ? *requests : empty;
    std::uint64_t r = 0, x = 0;
    if (!read_uint_field(reader, log, "requests", kMaxRequests, r) ||
        !read_uint_field(reader, log, "out_of_range", kMaxRequests, x) || !read_array_field(reader, log, "last", 16))
        return make_runner_error_judgement(reader.problem);
    const Json& watches = *field_value(m, "watches");
    for (const Json& w : watches) {
        std::string after;
        std::uint64_t q = 0;
        bool loop = false;
        if (!read_string_field(reader, w, "after", after) || !read_uint_field(reader, w, "requests", kMaxRequests, q) ||
            !read_bool_field(reader, w, "loop", loop))
            return make_runner_error_judgement(reader.problem);
        if (!loop && q <= limit) continue;
        std::string last;
        const Json& sizes = *field_value(log, "last");
        std::vector<std::string> texts;
        for (std::size_t i = sizes.size() > 5 ? sizes.size() - 5 : 0; i < sizes.size(); ++i) {
            std::int64_t width = 0, height = 0;
            if (!read_int_field(reader, sizes[i], "width", width) || !read_int_field(reader, sizes[i], "height", height))
                return make_runner_error_judgement(reader.problem);
            texts.push_back(std::to_string(width) + "×" + std::to_string(height));
        }
        if (!texts.empty()) last = "。最後の大きさ: " + join_first_texts(texts, 5);
        std::string refusal;
        const Json* after_refusal = field_value(m, "requests_after_refusal");
        if (after_refusal != nullptr && is_json_int64(*after_refusal)) {
            const std::int64_t n = after_refusal->get<std::int64_t>();
            refusal = n < 2 ? std::string("。断ったら、求めるのをやめた")
                            : "。断ったあとも、0.3 秒に " + std::to_string(n) + " 回求め続けた";
        }
        return make_judgement(Verdict::fail, "resize_loop",
                              label + "ホストが何もしていない 1 秒（" + step_label(after) +
                                  "）に、プラグインが大きさの変更（IPlugFrame::resizeView）を " + std::to_string(q) +
                                  " 回求めた（目安 " + std::to_string(limit) +
                                  " 回まで）。ホストと大きさを押し付け合っていて、DAW では止まらなくなる" + last +
                                  "。Quarnel は、それから先の resizeView を断った" + refusal);
    }
    std::vector<std::string> unstable, not_applied, out_of_range;
    const Json& steps = *field_value(m, "steps");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        JudgedEditorSize wanted, constrained, again, applied;
        if (!read_size_member(reader, steps[i], "wanted", false, wanted) ||
            !read_size_member(reader, steps[i], "constrained", false, constrained) ||
            !read_size_member(reader, steps[i], "constrained_again", false, again) ||
            !read_size_member(reader, steps[i], "applied", true, applied))
            return make_runner_error_judgement(reader.problem);
        const std::string s = std::to_string(i + 1) + " 回め";
        if (size_in_range(constrained)) {
            if (!same_size(again, constrained))
                unstable.push_back(s + "（" + size_text(wanted) + " → " + size_text(constrained) + " → もう一度で " +
                                   size_text(again) + "）");
            if (can_resize && applied.present && !same_size(applied, constrained))
                not_applied.push_back(s + "（" + size_text(constrained) + " を渡したのに、getSize は " +
                                      size_text(applied) + "）");
        } else {
            out_of_range.push_back(s + "（" + size_text(wanted) + " を求めると " + size_text(constrained) + " に直した）");
        }
    }
    FindingList findings;
    if (!unstable.empty())
        findings.add("size_constraint_unstable",
                     "checkSizeConstraint の答えを、もう一度渡すと、違う大きさが返る（ホストが直し続けることになる）: " +
                         join_first_texts(unstable, 5));
    if (!not_applied.empty())
        findings.add("size_not_applied",
                     "大きさを変えられる（canResize が true）のに、onSize のあとの getSize が、渡した大きさと違う: " +
                         join_first_texts(not_applied, 5));
    if (x > 0 || !out_of_range.empty()) {
        std::string text;
        if (x > 0)
            text = "プラグインが、範囲（1〜8192）の外の大きさを、resizeView で " + std::to_string(x) +
                   " 回求めた（Quarnel は断った）";
        if (!out_of_range.empty())
            text += (x > 0 ? "。" : "") + std::string("checkSizeConstraint が、範囲の外の大きさに直した: ") +
                    join_first_texts(out_of_range, 5);
        findings.add("size_out_of_range", std::move(text));
    }
    std::string host;
    if (can_resize && initial.present && size_in_range(initial))
        host = "ホストから大きさを " + std::to_string(steps.size()) + " 回変えた（" + size_text(initial) +
               " から 1.5 倍・0.5 倍・幅 +1・元）。プラグインからの resizeView は " + std::to_string(r) + " 回";
    else if (can_resize)
        host = "エディターの大きさが分からない（getSize が失敗した、または範囲の外）ので、ホストからは変えていない";
    else
        host = "大きさを変えられない作り（canResize が false）なので、ホストからは変えていない。プラグインからの resizeView は " +
               std::to_string(r) + " 回";
    if (!findings.texts.empty())
        return make_judgement(Verdict::warn, findings.code,
                              label + joined_findings(findings) + "。押し付け合いはなかった（" + host + "）");
    return make_judgement(Verdict::pass, "ok", label + "押し付け合いはなかった（" + host + "）");
}
const JudgeRegistration judge_ui_resize{test_id::kUiResize,
    [](const JudgeInput& in) { return ui_resize_judged(in.m); }};

static TestJudgement ui_content_scale_judged(const Json& m, const Thresholds& thresholds) {
    FieldReader reader;
    std::string label;
    TestJudgement out;
    if (check_editor_created(reader, m, label, out)) return out;
    bool content_scale = false;
    std::uint64_t dpi = 0;
    if (!read_bool_field(reader, m, "content_scale", content_scale) ||
        !read_uint_field(reader, m, "frame_dpi", 10000, dpi) || !read_array_field(reader, m, "opens", 16))
        return make_runner_error_judgement(reader.problem);
    const Json& opens = *field_value(m, "opens");
    if (opens.empty()) return make_runner_error_judgement("「opens」が空");
    EvidenceImageLists lists;
    lists.reader = &reader;
    std::vector<std::string> mismatches, disagreements, broken_pictures;
    JudgedEditorSize base, base_shown;
    bool have_base = false;
    // The window the plug-in asked for against its own getSize at that scale:
    // a request the plug-in's own size does not bear out (a size scaled
    // twice, say) is a fault at any scale, whichever of the two the scale
    // would accept. The own size is the one the view gave before its window
    // was there; a size read after a frame that honours requests resized it
    // is the request itself and bears out anything. What it does to the
    // editor's look only its picture shows.
    const auto check_request = [&](const Json& entry, const std::string& where, const JudgedEditorSize& own,
                                   const std::string& own_where, std::uint64_t pct) {
        JudgedEditorSize asked;
        if (field_value(entry, "request") == nullptr) return true;
        if (!read_size_member(reader, entry, "request", true, asked)) return false;
        if (!asked.present || !own.present || size_matches_scale(own, 100, asked, thresholds)) return true;
        const bool stays_at_base = pct != 100 && have_base && base.present && same_size(own, base);
        disagreements.push_back(where + " で " + size_text(asked) + " を求めたが、" + own_where + "getSize は " +
                                size_text(own) + (stays_at_base ? "（100% のときの大きさのまま）" : ""));
        const Json* image = field_value(entry, "image");
        if (const auto band = image != nullptr ? unfilled_band_text(*image) : std::nullopt)
            broken_pictures.push_back(where + "（" + *band + "）");
        return true;
    };
    // The own size of each scale, for the live change to the same scale.
    std::vector<std::pair<std::uint64_t, JudgedEditorSize>> own_sizes;
    for (const Json& entry : opens) {
        std::uint64_t pct = 0;
        bool attached = false;
        std::int64_t attach_result = 0;
        JudgedEditorSize size, shown;
        if (!read_uint_field(reader, entry, "scale_pct", 1000, pct) || !read_bool_field(reader, entry, "attached", attached) ||
            !read_int_field(reader, entry, "attach_result", attach_result) ||
            !read_size_member(reader, entry, "size", true, size) ||
            !read_size_member(reader, entry, "shown_size", true, shown))
            return make_runner_error_judgement(reader.problem);
        const std::string entry_label = std::to_string(pct) + "%";
        if (!attached)
            return make_judgement(Verdict::fail, "editor_attach_failed",
                                  label + "拡大率 " + entry_label +
                                      " で開くと、エディターを Quarnel のウィンドウにつなげなかった（IPlugView::attached の戻り値 " +
                                      hex(attach_result) + "）");
        if (!check_evidence_images(lists, entry, entry_label)) return make_runner_error_judgement(reader.problem);
        if (!check_request(entry, entry_label, size, "", pct)) return make_runner_error_judgement(reader.problem);
        own_sizes.emplace_back(pct, size);
        const auto p = static_cast<std::uint32_t>(pct);
        if (pct == 100) {
            base = size;
            base_shown = shown;
            have_base = true;
        } else if (content_scale && have_base && base.present) {
            const bool size_fits = size.present && size_matches_scale(base, p, size, thresholds);
            const bool shown_fits =
                shown.present && size_matches_scale(base_shown.present ? base_shown : base, p, shown, thresholds);
            if (!size_fits && !shown_fits) {
                const JudgedEditorSize seen = shown.present ? shown : size.present ? size : JudgedEditorSize{};
                mismatches.push_back(entry_label + " で " + size_text(seen) + "（" + size_text(scale_size(base, p)) +
                                     " のはず）");
            }
        }
    }
    const Json* live = field_value(m, "live");
    if (live == nullptr || !(live->is_object() || live->is_null()))
        return make_runner_error_judgement("「live」がない、またはオブジェクトでも null でもない");
    std::string live_note;
    if (live->is_object()) {
        std::uint64_t from = 0, to = 0;
        bool attached = false;
        JudgedEditorSize before, after;
        if (!read_uint_field(reader, *live, "from_pct", 1000, from) || !read_uint_field(reader, *live, "to_pct", 1000, to) ||
            !read_bool_field(reader, *live, "attached", attached) ||
            !read_size_member(reader, *live, "size_before", true, before) ||
            !read_size_member(reader, *live, "size_after", true, after))
            return make_runner_error_judgement(reader.problem);
        const std::string live_label = "開いたまま " + std::to_string(from) + "% → " + std::to_string(to) + "%";
        if (!attached)
            return make_judgement(Verdict::fail, "editor_attach_failed",
                                  label + "拡大率を開いたまま変えるために開くと、エディターを Quarnel のウィンドウにつなげなかった");
        if (!check_evidence_images(lists, *live, live_label)) return make_runner_error_judgement(reader.problem);
        JudgedEditorSize own_at_to;
        for (const auto& [pct, size] : own_sizes)
            if (pct == to) own_at_to = size;
        if (!check_request(*live, live_label, own_at_to, std::to_string(to) + "% で開いたときの ", to))
            return make_runner_error_judgement(reader.problem);
        if (before.present && after.present && from > 0) {
            const auto p = static_cast<std::uint32_t>(to * 100 / from);
            if (!size_matches_scale(before, p, after, thresholds))
                mismatches.push_back(live_label + " で " + size_text(before) + " → " + size_text(after) + "（" +
                                     size_text(scale_size(before, p)) + " のはず）");
        }
        live_note = "、開いたまま 1 回";
    }
    const std::string frame = dpi > 0 ? "。枠のあるモニターの拡大率は " + std::to_string((dpi * 100 + 48) / 96) + "%"
                                      : std::string();
    std::string images;
    if (!lists.files.empty()) images += "。画像（作業フォルダーの evidence）: " + join_first_texts(lists.files, 6);
    if (!lists.image_errors.empty()) images += "。撮れなかった画像: " + join_first_texts(lists.image_errors, 5);
    if (!lists.partial.empty())
        images += "。一部しか撮れていないかもしれない画像（エディターが画面より大きいなど。欠けた所は確かめられない）: " +
                  join_first_texts(lists.partial, 5);
    FindingList findings;
    if (!content_scale)
        findings.add("no_content_scale",
                     "拡大率への対応（IPlugViewContentScaleSupport）がない。Windows の拡大率が 100% でないと、"
                     "ぼやけるか小さく出る（100% だけで開いた）");
    if (!mismatches.empty())
        findings.add("size_not_scaled",
                     "大きさが拡大率に合っていない（差の目安 " + std::to_string(thresholds.editor_scale_tolerance_pct) +
                         "% まで。プラグインが自分で大きさを決める作りもあるので、警告にとどめる）: " +
                         join_first_texts(mismatches, 5));
    // The finding weighs as what breaks the look only where a picture shows
    // the window the request made only partly filled.
    if (!disagreements.empty())
        findings.add("size_request_mismatch",
                     "プラグインがあとから窓の大きさを求めたが（IPlugFrame::resizeView）、その拡大率で自分の getSize が答えた大きさと合わない（差の目安 " +
                         std::to_string(thresholds.editor_scale_tolerance_pct) + "% まで）: " +
                         join_first_texts(disagreements, 6) +
                         (broken_pictures.empty()
                              ? std::string()
                              : "。窓は求めた大きさになったが、中身は getSize の大きさで描かれ、画像では窓の一部が空いている（崩れて見える）: " +
                                    join_first_texts(broken_pictures, 6)),
                     broken_pictures.empty() ? 1 : 2);
    if (!lists.blank.empty())
        findings.add("blank_image", "画像が全部同じ色だった（何も描いていないか、GPU で描いていて撮れない）: " +
                                        join_first_texts(lists.blank, 5));
    // A picture that cannot show the editor is neither blank nor fit for a
    // person's look: it is named, and without other findings the look waits
    // for pictures that show something.
    const std::string unseen =
        lists.unseen.empty() ? std::string()
                             : "。エディターが写らない画像（描いていないのではなく、撮り方で見えない。見た目は判定していない）: " +
                                   join_first_texts(lists.unseen, 5);
    if (!findings.texts.empty())
        return make_judgement(Verdict::warn, findings.code, label + joined_findings(findings) + frame + images + unseen);
    if (!lists.unseen.empty())
        return make_judgement(Verdict::not_run, "image_unseen",
                              label + "画像にエディターが写らないので、見た目は確かめられない。拡大率 100〜200% の " +
                                  std::to_string(opens.size()) + " 通り" + live_note +
                                  "で開いて、落ちず、大きさは拡大率に合っていた" + unseen + frame + images);
    return make_judgement(Verdict::not_run, "human_check",
                          label + "人の確認待ち: 拡大率 100〜200% の " + std::to_string(opens.size()) + " 通り" + live_note +
                              "で開いて、落ちず、大きさは拡大率に合っていた。拡大率ごとの画像を見て、崩れ・文字の切れ・"
                              "ぼやけがないかを確かめる" +
                              frame + images);
}
const JudgeRegistration judge_ui_content_scale{test_id::kUiContentScale,
    [](const JudgeInput& in) { return ui_content_scale_judged(in.m, in.th); },
    {.stop_phrase = content_scale_stop_phrase}};

}  // namespace quarnel::core
