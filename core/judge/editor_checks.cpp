#include "core/judge/editor_checks.h"

#include <algorithm>
#include <cstdio>

#include "core/judge/audio_run.h"
#include "core/judge/contract_judges.h"
#include "core/judge/finding_weight.h"
#include "core/attribution/attribution.h"
#include "core/judge/performance_judges.h"
#include "core/words/editor_measurements.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {

void FindingList::add(std::string_view finding_code, std::string text) {
    add(finding_code, std::move(text), finding_weight(finding_code));
}

void FindingList::add(std::string_view finding_code, std::string text, int evidence_weight) {
    if (code.empty() || evidence_weight > weight) {
        code = finding_code;
        weight = evidence_weight;
    }
    texts.push_back(std::move(text));
}

bool check_editor_created(FieldReader& reader, const Json& m, std::string& label, TestJudgement& out) {
    std::string class_name;
    CallFailure failure;
    bool created = false, hwnd = false;
    if (!read_string_field(reader, m, editor_keys::kClass, class_name) ||
        !read_failure_field(reader, m, false, failure) || !read_bool_field(reader, m, editor_keys::kCreated, created) ||
        !read_bool_field(reader, m, editor_keys::kHwndSupported, hwnd)) {
        out = make_runner_error_judgement(reader.problem);
        return true;
    }
    label = class_name.empty() ? std::string() : "「" + class_name + "」: ";
    if (failure.present && is_frame_step(failure.step)) {
        out = frame_window_judgement(label, failure.message, failure_frame_facts(m));
        return true;
    }
    if (failure.present) {
        out = make_judgement(Verdict::fail, "step_failed", label + "エディターを開く前に、" + describe_call_failure(failure));
        return true;
    }
    if (!created) {
        out = make_judgement(Verdict::fail, "editor_not_created",
                             label + "スキャンではエディターがあったのに、IEditController::createView（editor）が null を返した");
        return true;
    }
    if (!hwnd) {
        out = make_judgement(Verdict::fail, "editor_not_created",
                             label + "エディターが、Windows のウィンドウ（kPlatformTypeHWND）に対応していない");
        return true;
    }
    return false;
}

bool is_frame_step(std::string_view step) { return step.starts_with("エディターの枠"); }

namespace {

std::optional<std::uint64_t> optional_count(const Json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return std::nullopt;
    const Json* v = field_value(*object, key);
    if (v == nullptr || !is_json_int64(*v) || v->get<std::int64_t>() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
}

// What a frame's window call error says, where it says something of the
// process's own allowance.
std::string window_error_meaning(std::uint64_t error) {
    if (error == 1158) return "エラー 1158 は、このプロセスが使える USER のオブジェクト（ウィンドウなど）を使い切ったという知らせ";
    if (error == 8) return "エラー 8 は、ウィンドウを作るメモリ（デスクトップのヒープ）が足りないという知らせ";
    return {};
}

// The share of the per-process allowance of GDI and USER objects (10000
// each) from which a process is about to run out.
constexpr std::uint64_t kGuiObjectsNearLimit = 9000;

}  // namespace

FrameFailureReading read_frame_failure(const Json* frame, std::uint64_t given_at_least) {
    FrameFailureReading r;
    const std::uint64_t given = std::max(optional_count(frame, "frames_before").value_or(0), given_at_least);
    // Before the plug-in was given a frame, nothing of its editor ran here.
    if (given == 0) {
        r.said = "。プラグインは、枠を渡される前で、何もしていない";
        return r;
    }
    const std::string lived = "。プラグインのエディターは、この実行役の中で、もう " + std::to_string(given) + " 回枠を渡されていた";
    // The figures before were read with the first frame made, the ones now
    // with `open` frames of ours alive: what the open frames beyond the first
    // hold is ours.
    const std::uint64_t open = optional_count(frame, "frames_open").value_or(0);
    const std::uint64_t extra = open > 1 ? open - 1 : 0;
    std::string notes;
    const auto windows_before = optional_count(frame, "windows_before"), windows = optional_count(frame, "windows");
    if (windows_before && windows && *windows_before >= 1) {
        const std::uint64_t before = *windows_before - 1, now = *windows > open ? *windows - open : 0;
        notes += "。この実行役のトップレベルのウィンドウ（Quarnel の枠を除く）は、初めの枠のとき " + std::to_string(before) +
                 " 個、いま " + std::to_string(now) + " 個" + (now > before ? "（増えていた）" : "（増えていない）");
    }
    if (const auto error = optional_count(frame, "error"))
        if (const std::string meaning = window_error_meaning(*error); !meaning.empty()) notes += "。" + meaning;
    const auto gdi_before = optional_count(frame, "gdi_before"), gdi = optional_count(frame, "gdi");
    const auto user_before = optional_count(frame, "user_before"), user = optional_count(frame, "user");
    const std::string undecided = plugin_or_our_failure_undecided_text();
    if (!(gdi_before && gdi && user_before && user)) {
        std::string why;
        if (const Json* v = frame != nullptr && frame->is_object() ? field_value(*frame, "gui_absent") : nullptr;
            v != nullptr && v->is_string())
            why = clip_for_message(v->get_ref<const std::string&>(), 256);
        r.verdict = Verdict::not_run;
        r.code = "frame_window_undecided";
        r.said = lived +
                 (frame == nullptr || !frame->is_object()
                      ? std::string("。実行役は、そのときの自分の GDI・USER のオブジェクトの数を知らせなかった")
                      : "。この PC では、実行役の GDI・USER のオブジェクトの数を読めない" + (why.empty() ? "" : "（" + why + "）")) +
                 undecided + notes;
        return r;
    }
    const std::string counts = "（初めの枠のとき → いま: GDI " + std::to_string(*gdi_before) + " → " + std::to_string(*gdi) +
                               "、USER " + std::to_string(*user_before) + " → " + std::to_string(*user) +
                               (extra > 0 ? "。いまは Quarnel の枠がほかに " + std::to_string(extra) + " 個開いている" : "") + "）";
    // A frame of ours is one USER object, and holds up to two GDI objects
    // (its picture's bitmap among them).
    const bool grown = *gdi > *gdi_before + 2 * extra || *user > *user_before + extra;
    if (grown && (*gdi >= kGuiObjectsNearLimit || *user >= kGuiObjectsNearLimit)) {
        r.verdict = Verdict::fail;
        r.code = "gui_objects_near_limit";
        r.said = lived + "。そのあいだに、実行役の GDI・USER のオブジェクトが増えて、1 つのプロセスの上限（10000）の 9 割を超えた" +
                 counts + notes + "。プラグインのエディターが使い切ったので、枠を作れなかったとみる";
    } else if (grown) {
        r.verdict = Verdict::not_run;
        r.code = "frame_window_undecided";
        r.said = lived + "。そのあいだに、実行役の GDI・USER のオブジェクトが増えていた" + counts + undecided + notes;
    } else {
        r.said = lived + "が、実行役の GDI・USER のオブジェクトは増えていなかった" + counts + notes +
                 taken_as_our_failure_text();
    }
    return r;
}

TestJudgement frame_window_judgement(std::string_view label, std::string_view message, const Json* frame) {
    // The runner writes "枠のウィンドウを作れない（why）": only the why is
    // said again.
    constexpr std::string_view kSaid = "枠のウィンドウを作れない";
    std::string_view detail = message;
    if (detail.starts_with(kSaid)) {
        detail.remove_prefix(kSaid.size());
        if (detail.starts_with("（") && detail.ends_with("）"))
            detail = detail.substr(std::string_view("（").size(),
                                   detail.size() - std::string_view("（").size() - std::string_view("）").size());
    }
    const FrameFailureReading reading = read_frame_failure(frame);
    const std::string head = std::string(label) + "Quarnel が、エディターを入れる自分の枠のウィンドウを作れなかった" +
                             (detail.empty() ? std::string() : "（" + clip_for_message(detail, 512) + "）");
    if (reading.verdict == Verdict::not_run && reading.code == "frame_window_failed")
        return make_judgement(Verdict::not_run, reading.code, head + "ので、このテストはできなかった" + reading.said);
    return make_judgement(reading.verdict, reading.code,
                          head + reading.said + (reading.verdict == Verdict::fail ? "" : "。このテストは判定していない"));
}

const Json* failure_frame_facts(const Json& measurements, std::string_view key) {
    const Json* failure = field_value(measurements, key);
    if (failure == nullptr || !failure->is_object()) return nullptr;
    return field_value(*failure, "frame");
}

std::string class_label(const Json& measurements) {
    const Json* v = field_value(measurements, editor_keys::kClass);
    if (v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty()) return {};
    return "「" + v->get<std::string>() + "」: ";
}

bool check_evidence_images(EvidenceImageLists& lists, const Json& entry, std::string_view label) {
    FieldReader& reader = *lists.reader;
    const Json* image = field_value(entry, "image");
    if (image == nullptr) return reader.fail("「image」がない");
    if (image->is_null()) {
        const Json* error = field_value(entry, "image_error");
        if (error != nullptr && error->is_string())
            lists.image_errors.push_back(std::string(label) + ": " +
                                         clip_for_message(error->get_ref<const std::string&>(), 256));
        return true;
    }
    if (!image->is_object()) return reader.fail("「image」がオブジェクトでも null でもない");
    std::string file;
    bool blank = false;
    if (!read_string_field(reader, *image, "file", file) || !read_bool_field(reader, *image, "blank", blank))
        return false;
    lists.files.push_back(file);
    if (const auto why = unseen_picture_reason(*image)) {
        lists.unseen.push_back(std::string(label) + (why->empty() ? std::string() : "（" + *why + "）"));
        blank = false;
    }
    if (blank) lists.blank.emplace_back(label);
    // Optional members of the wrong kind are noted in a reader of their own
    // and count as absent.
    FieldReader optional;
    bool partial = false;
    if (field_value(*image, "partial") != nullptr && read_bool_field(optional, *image, "partial", partial) && partial) {
        std::vector<std::string> reasons;
        bool off = false;
        if (field_value(*image, "off_screen") != nullptr && read_bool_field(optional, *image, "off_screen", off) && off)
            reasons.emplace_back("画面の作業領域に収まっていなかった");
        std::uint64_t n = 0;
        if (field_value(*image, "edge_bottom_rows") != nullptr &&
            read_uint_field(optional, *image, "edge_bottom_rows", 65536, n) && n >= 1)
            reasons.push_back("下端の " + std::to_string(n) + " 行が白か黒の一色");
        n = 0;
        if (field_value(*image, "edge_right_columns") != nullptr &&
            read_uint_field(optional, *image, "edge_right_columns", 65536, n) && n >= 1)
            reasons.push_back("右端の " + std::to_string(n) + " 列が白か黒の一色");
        std::string text(label);
        if (!reasons.empty()) text += "（" + join_first_texts(reasons, 5) + "）";
        lists.partial.push_back(std::move(text));
    }
    return true;
}

std::optional<std::string> unfilled_band_text(const Json& image) {
    if (!image.is_object() || unseen_picture_reason(image)) return std::nullopt;
    FieldReader optional;
    bool partial = false, off = false;
    std::uint64_t bottom = 0, right = 0;
    if (field_value(image, "partial") == nullptr || !read_bool_field(optional, image, "partial", partial) || !partial)
        return std::nullopt;
    if (field_value(image, "off_screen") != nullptr && read_bool_field(optional, image, "off_screen", off) && off)
        return std::nullopt;
    if (field_value(image, "edge_bottom_rows") != nullptr) read_uint_field(optional, image, "edge_bottom_rows", 65536, bottom);
    if (field_value(image, "edge_right_columns") != nullptr)
        read_uint_field(optional, image, "edge_right_columns", 65536, right);
    std::vector<std::string> parts;
    if (bottom > 0) parts.push_back("下端の " + std::to_string(bottom) + " 行");
    if (right > 0) parts.push_back("右端の " + std::to_string(right) + " 列");
    if (parts.empty()) return std::nullopt;
    return (parts.size() == 2 ? parts[0] + "・" + parts[1] : parts[0]) + "が一色";
}

std::optional<std::string> unseen_picture_reason(const Json& image) {
    FieldReader optional;
    bool unseen = false;
    if (!image.is_object() || field_value(image, "unseen") == nullptr ||
        !read_bool_field(optional, image, "unseen", unseen) || !unseen)
        return std::nullopt;
    const Json* why = field_value(image, "unseen_reason");
    if (why == nullptr || !why->is_string()) return std::string();
    return clip_for_message(why->get_ref<const std::string&>(), 512);
}

std::string join_first_texts(const std::vector<std::string>& texts, std::size_t limit) {
    std::string out;
    const std::size_t n = std::min(limit, texts.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += "、";
        out += texts[i];
    }
    if (texts.size() > limit) out += " ほか " + std::to_string(texts.size() - limit) + " 件";
    return out;
}

std::string join_texts(const std::vector<std::string>& texts) { return join_first_texts(texts, texts.size()); }

bool read_size_member(FieldReader& reader, const Json& object, std::string_view key, bool null_allowed,
                      JudgedEditorSize& out) {
    out.present = false;
    const Json* v = field_value(object, key);
    if (v == nullptr) return reader.fail("「" + std::string(key) + "」がない");
    if (v->is_null() && null_allowed) return true;
    std::int64_t w = 0, h = 0;
    if (!read_int_field(reader, *v, "width", w) || !read_int_field(reader, *v, "height", h)) return false;
    out.width = w;
    out.height = h;
    out.present = true;
    return true;
}

std::string size_text(const JudgedEditorSize& s) { return std::to_string(s.width) + "×" + std::to_string(s.height); }

bool size_in_range(const JudgedEditorSize& s) {
    return s.width >= 1 && s.width <= 8192 && s.height >= 1 && s.height <= 8192;
}

bool same_size(const JudgedEditorSize& a, const JudgedEditorSize& b) {
    return a.width == b.width && a.height == b.height;
}

namespace {
std::uint64_t clamp_side(std::int64_t d) {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(d, 0, 1099511627776LL));
}
std::uint64_t scaled_side(std::int64_t d, std::uint32_t pct) { return (pct * clamp_side(d) + 50) / 100; }
}  // namespace

JudgedEditorSize scale_size(const JudgedEditorSize& base, std::uint32_t pct) {
    JudgedEditorSize s;
    s.width = static_cast<std::int64_t>(scaled_side(base.width, pct));
    s.height = static_cast<std::int64_t>(scaled_side(base.height, pct));
    s.present = true;
    return s;
}

bool size_matches_scale(const JudgedEditorSize& base, std::uint32_t pct, const JudgedEditorSize& measured,
                        const Thresholds& thresholds) {
    const auto side = [&](std::int64_t b, std::int64_t m) {
        if (b < 1 || scaled_side(b, pct) < 1) return true;
        const double expected = static_cast<double>(clamp_side(b)) * pct / 100.0;
        return within_scale_tolerance(thresholds, m, expected);
    };
    return side(base.width, measured.width) && side(base.height, measured.height);
}

std::string step_label(std::string_view name) {
    if (name == "open") return "開いた直後";
    if (name.substr(0, 5) == "step-") return "ホストが " + std::string(name.substr(5)) + " 回めに大きさを変えたあと";
    return std::string(name);
}

std::string ratio_text(std::uint64_t a, std::uint64_t b) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b));
    return buffer;
}

std::uint64_t counter_growth(const std::optional<std::uint64_t>& before, const std::optional<std::uint64_t>& after) {
    return before && after && *after > *before ? *after - *before : 0;
}

std::uint64_t window_count(const TestCheckpoint& s) {
    return std::uint64_t(s.top_level_windows.value_or(0)) + s.message_windows.value_or(0);
}

bool has_window_counts(const TestCheckpoint& s) {
    return s.top_level_windows.has_value() || s.message_windows.has_value();
}

std::uint64_t cpu_rate_between(const TestCheckpoint& a, const TestCheckpoint& b) {
    const std::uint64_t d =
        a.cpu_time_us && b.cpu_time_us && *b.cpu_time_us > *a.cpu_time_us ? *b.cpu_time_us - *a.cpu_time_us : 0;
    if (b.at_ms <= a.at_ms) return 0;
    return d / (b.at_ms - a.at_ms);
}

void GrowthCheck::check_gui_objects(std::string_view kind, std::uint64_t growth) {
    if (growth == 0) return;
    std::string text = std::string(kind) + " のオブジェクトが " + std::to_string(growth) + " 個増えた（1 回あたり " +
                       ratio_text(growth, cycles_done) + " 個）";
    if (growth * 100 >= thresholds->editor_gui_fail_per_100 * divisor) fail.add("gui_objects_leak", std::move(text));
    else if (growth * 100 >= thresholds->editor_gui_warn_per_100 * divisor) warn.add("gui_objects_leak", std::move(text));
}

}  // namespace quarnel::core
