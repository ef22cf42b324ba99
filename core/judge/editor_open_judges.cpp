// Judges of opening and closing the editor: once, many times in a row, and
// what is left behind after closing. Growth is judged only on figures the
// supervisor could measure; a figure it could not take is named, never
// counted as "no growth".
#include <algorithm>
#include <string>
#include <vector>

#include "core/attribution/attribution.h"
#include "core/judge/audio_run.h"
#include "core/judge/editor_checks.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/performance_judges.h"
#include "core/words/editor_measurements.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kOpenMaxCount = 1048576;
constexpr std::uint64_t kMaxMs = 4294967296ull;

std::string open_hex(std::int64_t x) { return hex32_text(static_cast<std::uint32_t>(x)); }

std::string missed_note(std::uint64_t missed) {
    return missed > 0 ? "。OS からの計測のうち " + std::to_string(missed) + " 回は、監視役の返事が届かなかった"
                      : std::string();
}

std::string megabytes(std::uint64_t bytes) { return rounded_megabytes_text(bytes); }

// The bare windows the runner opened before the plug-in's module was loaded
// ("bare_open_us", a list of microseconds): how many and their mean. A
// missing or null member counts as none opened.
struct BareOpens {
    std::uint64_t count = 0;
    std::uint64_t mean_us = 0;
};
bool read_bare_opens(FieldReader& reader, const Json& m, BareOpens& out) {
    const Json* list = field_value(m, "bare_open_us");
    if (list == nullptr || list->is_null()) return true;
    if (!read_array_field(reader, m, "bare_open_us", 64)) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& v = array_element(*list, i);
        if (!is_json_int64(v) || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 600000000)
            return reader.fail("「bare_open_us」の値が 0〜600000000 の整数ではない");
        sum += static_cast<std::uint64_t>(v.get<std::int64_t>());
    }
    out.count = list->size();
    out.mean_us = out.count > 0 ? sum / out.count : 0;
    return true;
}

// The names of the figures that one of the two records lacks.
struct Observed {
    std::vector<std::string> missing;
    template <class T>
    bool both(const std::optional<T>& a, const std::optional<T>& b, std::string_view name) {
        if (a && b) return true;
        missing.emplace_back(name);
        return false;
    }
};

}  // namespace

static TestJudgement ui_open_once_judged(const Json& m, const Json& timings, const Thresholds& thresholds) {
    FieldReader reader;
    std::string class_name;
    CallFailure failure;
    bool created = false;
    if (!read_string_field(reader, m, editor_keys::kClass, class_name) ||
        !read_failure_field(reader, m, false, failure) || !read_bool_field(reader, m, editor_keys::kCreated, created))
        return make_runner_error_judgement(reader.problem);
    const std::string label = class_name.empty() ? std::string() : "「" + class_name + "」: ";
    if (failure.present && is_frame_step(failure.step))
        return frame_window_judgement(label, failure.message, failure_frame_facts(m));
    if (failure.present)
        return make_judgement(Verdict::fail, "step_failed", label + "エディターを開く前に、" + describe_call_failure(failure));
    if (!created)
        return make_judgement(Verdict::fail, "editor_not_created",
                              label + "スキャンではエディターがあったのに、IEditController::createView（editor）が null を返した");
    bool hwnd = false;
    if (!read_bool_field(reader, m, editor_keys::kHwndSupported, hwnd)) return make_runner_error_judgement(reader.problem);
    if (!hwnd)
        return make_judgement(Verdict::fail, "editor_not_created",
                              label + "エディターが、Windows のウィンドウ（kPlatformTypeHWND）に対応していない"
                                      "（IPlugView::isPlatformTypeSupported が断った）");
    bool attached = false, can_resize = false, content_scale = false;
    std::int64_t attach_result = 0, removed_result = 0;
    std::uint64_t missed = 0;
    if (!read_bool_field(reader, m, "attached", attached) || !read_int_field(reader, m, "attach_result", attach_result) ||
        !read_bool_field(reader, m, "can_resize", can_resize) ||
        !read_bool_field(reader, m, "content_scale", content_scale) ||
        !read_int_field(reader, m, "removed_result", removed_result) ||
        !read_uint_field(reader, m, "checkpoints_missed", kOpenMaxCount, missed))
        return make_runner_error_judgement(reader.problem);
    if (!attached)
        return make_judgement(Verdict::fail, "editor_attach_failed",
                              label + "エディターを、Quarnel のウィンドウにつなげなかった（IPlugView::attached の戻り値 " +
                                  open_hex(attach_result) + "）");
    const Json* size = field_value(m, "size");
    std::uint64_t width = 0, height = 0;
    bool has_size = false;
    if (size != nullptr && size->is_object()) {
        if (!read_uint_field(reader, *size, "width", 2147483648ull, width) ||
            !read_uint_field(reader, *size, "height", 2147483648ull, height))
            return make_runner_error_judgement(reader.problem);
        has_size = true;
    } else if (size == nullptr || !size->is_null()) {
        return make_runner_error_judgement("「size」がない、またはオブジェクトでも null でもない");
    }
    std::uint64_t open_ms = 0;
    if (!read_uint_field(reader, timings, "open_ms", kMaxMs, open_ms)) return make_runner_error_judgement(reader.problem);
    const std::string s = std::to_string(width) + "×" + std::to_string(height);
    const std::string f = std::string("大きさの変更: ") + (can_resize ? "できる" : "できない") + "、拡大率への対応: " +
                          (content_scale ? "あり" : "なし");
    if (!has_size || width == 0 || height == 0 || width > 8192 || height > 8192)
        return make_judgement(Verdict::warn, "editor_bad_size",
                              label +
                                  (has_size ? "エディターの大きさ（IPlugView::getSize）が " + s + " で、範囲（1〜8192）の外"
                                            : std::string("エディターの大きさを返さなかった（IPlugView::getSize が失敗した）")) +
                                  "。開いて閉じることはできた");
    // A slow opening is the plug-in's only where the machine's own pace does
    // not explain it: the limit grows with how much slower than an unhurried
    // PC a bare window opened in the same session before the plug-in's
    // module was loaded, up to a ceiling.
    std::string open_note;
    if (open_ms > thresholds.editor_open_warn_ms) {
        BareOpens bare;
        if (!read_bare_opens(reader, m, bare)) return make_runner_error_judgement(reader.problem);
        const std::string load = load_text(load_over(m, LoadStretch::test));
        const std::string took = "エディターを開くのに " + std::to_string(open_ms) + " ミリ秒かかった";
        if (bare.count == 0) {
            open_note = "。" + took + "が、同じセッションで素のウィンドウを開けなかったので、この PC の速さと比べられず、開く時間は判定していない（" +
                        load + "）";
        } else {
            const OpenAllowance allowance = slow_pc_open_allowance(thresholds.editor_open_warn_ms, bare.mean_us);
            const std::uint64_t limit = allowance.limit_ms;
            const std::string pace = "同じセッションで、プラグインのモジュールを読み込む前に、素のウィンドウを開くのに平均 " +
                                     microseconds_text(bare.mean_us) + "（" + std::to_string(bare.count) + " 回）" +
                                     (allowance.capped ? open_allowance_capped_text(thresholds.editor_open_warn_ms)
                                                       : std::string());
            if (open_ms > limit)
                return make_judgement(
                    Verdict::warn, "editor_slow_open",
                    label + took + "（目安 " + std::to_string(thresholds.editor_open_warn_ms) + " ミリ秒以内" +
                        (limit > thresholds.editor_open_warn_ms
                             ? "。この PC が遅かった分を入れて " + std::to_string(limit) + " ミリ秒まで見た"
                             : std::string()) +
                        "。" + pace + "。" + load + "。時間で決まる判定）。重い準備は、開いたあとに少しずつ行うと、DAW が待たされない");
            open_note = "。" + took + "が、この PC は遅かった（" + pace + "。ふつうは " +
                        microseconds_text(kUnhurriedBareOpenUs) + " 以内）ので、この PC の速さでの目安 " +
                        std::to_string(limit) + " ミリ秒以内で、プラグインが遅いとは言えない（" + load + "。時間で決まる判定）";
        }
    }
    if (removed_result != 0)
        return make_judgement(Verdict::warn, "editor_remove_failed",
                              label + "エディターを閉じるとき、IPlugView::removed が失敗を返した（戻り値 " +
                                  open_hex(removed_result) + "）。閉じることはできた");
    // A picture that cannot show the editor is not called one of it.
    const Json* image = field_value(m, "image");
    if (const auto why = image != nullptr ? unseen_picture_reason(*image) : std::nullopt)
        return make_judgement(Verdict::pass, "ok",
                              label + "エディターを開いて（" + s + "）、閉じた（" + f +
                                  "）。撮った画像には、エディターが写らなかった（" +
                                  (why->empty() ? std::string("この撮り方では見えない") : *why) +
                                  "）ので、画像は判定に使っていない" + open_note + missed_note(missed));
    return make_judgement(Verdict::pass, "ok",
                          label + "エディターを開いて（" + s + "）、画像を撮って、閉じた（" + f + "）" + open_note +
                              missed_note(missed));
}
const JudgeRegistration judge_ui_open_once{test_id::kUiOpenOnce,
    [](const JudgeInput& in) { return ui_open_once_judged(in.m, in.t, in.th); }};

static TestJudgement ui_open_close_repeat_judged(const Json& m, const Thresholds& thresholds,
                                                 const std::vector<TestCheckpoint>& checkpoints) {
    FieldReader reader;
    std::string label;
    TestJudgement out;
    if (check_editor_created(reader, m, label, out)) return out;
    std::uint64_t warmup = 0, planned = 0, done = 0, budget = 0, missed = 0;
    if (!read_uint_field(reader, m, "warmup", kOpenMaxCount, warmup) ||
        !read_uint_field(reader, m, "cycles_planned", kOpenMaxCount, planned) ||
        !read_uint_field(reader, m, "cycles_done", kOpenMaxCount, done) ||
        !read_uint_field(reader, m, "budget_ms", kMaxMs, budget) ||
        !read_uint_field(reader, m, "checkpoints_missed", kOpenMaxCount, missed))
        return make_runner_error_judgement(reader.problem);
    const Json* stopped_value = field_value(m, "stopped");
    std::string stopped;
    if (stopped_value == nullptr) return make_runner_error_judgement("「stopped」がない");
    if (stopped_value->is_string()) stopped = clip_for_message(stopped_value->get_ref<const std::string&>(), 256);
    else if (!stopped_value->is_null()) return make_runner_error_judgement("「stopped」が文字列でも null でもない");
    if (stopped == "open_failed") {
        const Json* f = field_value(m, "open_failure");
        if (f == nullptr || !f->is_object()) return make_runner_error_judgement("「open_failure」がない");
        std::uint64_t cycle = 0;
        std::string step;
        std::int64_t result = 0;
        if (!read_uint_field(reader, *f, "cycle", kOpenMaxCount, cycle) || !read_string_field(reader, *f, "step", step) ||
            !read_int_field(reader, *f, "result", result))
            return make_runner_error_judgement(reader.problem);
        return make_judgement(Verdict::fail, "editor_open_failed",
                              label + "慣らしを含めて " + std::to_string(cycle) + " 回めの開閉で、エディターを開けなくなった（" +
                                  step + " の戻り値 " + open_hex(result) + "）");
    }
    const TestCheckpoint* b = find_checkpoint(checkpoints, "baseline");
    const TestCheckpoint* e = find_checkpoint(checkpoints, "end");
    const std::string budget_text = stopped == "budget" ? "時間の予算（" + std::to_string(budget / 1000) + " 秒）で、" +
                                                              std::to_string(done) + " 回で打ち切った。"
                                                        : std::string();
    if (stopped == "near_limit") {
        std::string counts;
        if (e != nullptr && e->gdi_objects && e->user_objects)
            counts = "（GDI " + std::to_string(*e->gdi_objects) + "、USER " + std::to_string(*e->user_objects) + "）";
        return make_judgement(Verdict::fail, "gui_objects_near_limit",
                              label + std::to_string(done) +
                                  " 回の開閉で、GDI・USER のオブジェクトが、1 つのプロセスの上限（10000）の 9 割を超えた" + counts +
                                  "。続けると描画ができなくなるので、やめた");
    }
    if (done < 10)
        return make_judgement(Verdict::not_run, "too_few_cycles",
                              label + budget_text + "開閉が 10 回に届かなかったので、増え方を判定しない（" +
                                  std::to_string(done) + " 回）");
    if (b == nullptr || e == nullptr)
        return make_judgement(Verdict::not_run, "not_observed",
                              label + "監視役が、慣らしのあと・終わったあとのどちらかを測れなかったので、増え方を判定しない");
    // A figure either record lacks is not judged (Wine gives no GDI, USER or
    // handle counts): it is named instead of passing as no growth.
    Observed observed;
    GrowthCheck growth;
    growth.cycles_done = done;
    growth.divisor = std::max<std::uint64_t>(100, done);
    growth.thresholds = &thresholds;
    std::string figures;
    const auto figure = [&](std::string_view name, bool known, const std::string& value) {
        if (!known) return;
        figures += (figures.empty() ? "" : "・") + std::string(name) + " +" + value;
    };
    const bool gdi_known = observed.both(b->gdi_objects, e->gdi_objects, "GDI のオブジェクト");
    const std::uint64_t g = counter_growth(widen_count(b->gdi_objects), widen_count(e->gdi_objects));
    const bool user_known = observed.both(b->user_objects, e->user_objects, "USER のオブジェクト");
    const std::uint64_t u = counter_growth(widen_count(b->user_objects), widen_count(e->user_objects));
    const bool handles_known = observed.both(b->handles, e->handles, "ハンドル");
    const std::uint64_t h = counter_growth(widen_count(b->handles), widen_count(e->handles));
    const bool memory_known = observed.both(b->private_bytes, e->private_bytes, "メモリ");
    const std::uint64_t mem = counter_growth(b->private_bytes, e->private_bytes);
    std::vector<std::uint64_t> series;
    for (const TestCheckpoint& c : checkpoints)
        if (c.ok && c.private_bytes &&
            (c.name == "baseline" || c.name == "end" || c.name.rfind("cycle-", 0) == 0))
            series.push_back(*c.private_bytes);
    const std::uint64_t intervals = series.size() < 2 ? 0 : series.size() - 1;
    std::uint64_t rises = 0;
    for (std::size_t i = 1; i < series.size(); ++i)
        if (series[i] > series[i - 1]) ++rises;
    const bool steady = intervals > 0 && rises * 10 >= intervals * 8;
    if (gdi_known) growth.check_gui_objects("GDI", g);
    if (user_known) growth.check_gui_objects("USER", u);
    if (memory_known) {
        std::string text = "メモリが " + megabytes(mem) + " 増えた（10 回ごとに測った " + std::to_string(intervals) +
                           " 区間のうち、増えたのは " + std::to_string(rises) + "）";
        if (mem >= thresholds.editor_memory_fail_bytes && steady) growth.fail.add("memory_leak", std::move(text));
        else if (mem >= thresholds.editor_memory_warn_bytes) growth.warn.add("memory_leak", std::move(text));
    }
    if (handles_known && h > 0 && h * 100 >= thresholds.editor_handles_warn_per_100 * growth.divisor)
        growth.warn.add("handles_leak",
                        "ハンドルが " + std::to_string(h) + " 個増えた（1 回あたり " + ratio_text(h, done) + " 個）");
    const std::string lead = label + budget_text + "慣らし " + std::to_string(warmup) + " 回のあと、開閉 " +
                             std::to_string(done) + " 回で、";
    const std::string note = missed_note(missed);
    if (!growth.fail.texts.empty())
        return make_judgement(Verdict::fail, growth.fail.code,
                              lead + join_texts(growth.fail.texts) +
                                  (growth.warn.texts.empty() ? "" : "。ほかに: " + join_texts(growth.warn.texts)) +
                                  "。開くたびに作ったものを、閉じるときに片づけていない" + note);
    if (!growth.warn.texts.empty())
        return make_judgement(Verdict::warn, growth.warn.code, lead + join_texts(growth.warn.texts) + note);
    figure("GDI", gdi_known, std::to_string(g));
    figure("USER", user_known, std::to_string(u));
    figure("メモリ", memory_known, megabytes(mem));
    figure("ハンドル", handles_known, std::to_string(h));
    if (!observed.missing.empty())
        return make_judgement(Verdict::not_run, "not_observed",
                              lead + "監視役が " + join_texts(observed.missing) +
                                  " の数を測れなかったので、その増え方は判定しない" +
                                  (figures.empty() ? std::string() : "（測れたもの: " + figures + "。目安以内）") + note);
    return make_judgement(Verdict::pass, "ok", lead + "増え方は目安以内（" + figures + "）" + note);
}
const JudgeRegistration judge_ui_open_close_repeat{test_id::kUiOpenCloseRepeat,
    [](const JudgeInput& in) { return ui_open_close_repeat_judged(in.m, in.th, in.checkpoints); }};

static TestJudgement ui_close_leftovers_judged(const Json& m, const std::vector<TestCheckpoint>& checkpoints) {
    FieldReader reader;
    std::string label;
    TestJudgement out;
    if (check_editor_created(reader, m, label, out)) return out;
    bool attached = false;
    std::uint64_t tb = 0, ta = 0, missed = 0;
    if (!read_bool_field(reader, m, "attached", attached) ||
        !read_uint_field(reader, m, "timer_messages_before", kOpenMaxCount, tb) ||
        !read_uint_field(reader, m, "timer_messages_after", kOpenMaxCount, ta) ||
        !read_uint_field(reader, m, "checkpoints_missed", kOpenMaxCount, missed))
        return make_runner_error_judgement(reader.problem);
    if (!attached)
        return make_judgement(Verdict::fail, "editor_attach_failed", label + "エディターを、Quarnel のウィンドウにつなげなかった");
    const TestCheckpoint* b = find_checkpoint(checkpoints, "baseline");
    const TestCheckpoint* a = find_checkpoint(checkpoints, "after-close");
    if (b == nullptr || a == nullptr)
        return make_judgement(Verdict::not_run, "not_observed",
                              label + "監視役が、開く前・閉じたあとのどちらかを測れなかったので、残ったものを判定しない");
    FindingList fail, warn;
    std::vector<std::string> unobserved;
    if (!has_window_counts(*b) || !has_window_counts(*a)) {
        unobserved.emplace_back("ウィンドウ");
    } else if (window_count(*b) < window_count(*a)) {
        std::vector<platform::WindowInfo> remaining = b->windows;
        std::vector<std::string> descriptions;
        for (const auto& w : a->windows) {
            auto it = std::find_if(remaining.begin(), remaining.end(), [&](const platform::WindowInfo& x) {
                return x.class_name == w.class_name && x.title == w.title && x.message_only == w.message_only;
            });
            if (it != remaining.end()) {
                remaining.erase(it);
                continue;
            }
            if (descriptions.size() >= 5) continue;
            std::string d = "「" + clip_for_message(w.class_name, 256) + "」";
            if (!w.title.empty()) d += "（題「" + clip_for_message(w.title, 256) + "」）";
            if (w.message_only) d += "（メッセージ専用）";
            descriptions.push_back(std::move(d));
        }
        std::string text = "ウィンドウが " + std::to_string(window_count(*a) - window_count(*b)) + " 個残った";
        if (!descriptions.empty()) text += "（" + join_texts(descriptions) + "）";
        fail.add("window_left", std::move(text));
    }
    if (ta > tb && ta > 1)
        fail.add("timer_left", "閉じたあとの 1 秒に、タイマーの知らせ（宛先のない WM_TIMER）が " + std::to_string(ta) +
                                   " 回届いた（開く前の 1 秒は " + std::to_string(tb) + " 回。実行役が数えた数）");
    if (b->job_processes < a->job_processes)
        warn.add("process_left", "子プロセスが " + std::to_string(a->job_processes - b->job_processes) +
                                     " 個残った（WebView2 などは、閉じてからしばらく残ることがある）");
    std::string notes;
    if (b->plugin_threads && a->plugin_threads) {
        const std::uint64_t p = counter_growth(widen_count(b->plugin_threads), widen_count(a->plugin_threads));
        if (p > 0) {
            std::vector<std::string> origins;
            for (const auto& o : a->plugin_origins) {
                std::uint64_t before = 0;
                for (const auto& x : b->plugin_origins)
                    if (x.module == o.module) before = x.threads;
                if (o.threads > before)
                    origins.push_back((o.module.empty() ? std::string("どのモジュールの中でもない場所")
                                                        : clip_for_message(o.module, 256)) +
                                      " が " + std::to_string(o.threads - before) + " 個");
            }
            std::string text = "プラグインの側から始まったスレッドが " + std::to_string(p) + " 個残った";
            if (!origins.empty()) text += "（始まりの場所: " + join_texts(origins) + "）";
            text += "（スレッドを使い回すフレームワークもある）";
            warn.add("thread_left", std::move(text));
        }
    } else {
        notes += "。スレッドの始まりの場所を測れなかったので、スレッドは見ていない";
    }
    if (tb > 0 && fail.texts.empty())
        notes += "。開く前から、タイマーの知らせが届いていた（1 秒に " + std::to_string(tb) + " 回。閉じたあとは " +
                 std::to_string(ta) + " 回で、増えていない）";
    notes += missed_note(missed);
    const std::string lead = label + "エディターを閉じて 1 秒たっても、";
    if (!fail.texts.empty())
        return make_judgement(Verdict::fail, fail.code,
                              lead + join_texts(fail.texts) +
                                  (warn.texts.empty() ? "" : "。ほかに: " + join_texts(warn.texts)) +
                                  "。DLL を外したあとに、残ったものがプラグインのコードを呼ぶと、DAW が落ちる" + notes);
    if (!warn.texts.empty()) return make_judgement(Verdict::warn, warn.code, lead + join_texts(warn.texts) + notes);
    if (!unobserved.empty())
        return make_judgement(Verdict::not_run, "not_observed",
                              label + "監視役が " + join_texts(unobserved) +
                                  " の数を測れなかったので、それが残ったかは判定しない（タイマー・子プロセスは残らなかった）" + notes);
    return make_judgement(Verdict::pass, "ok",
                          label + "エディターを閉じたあと、ウィンドウ・タイマー・子プロセス・スレッドは残らなかった" + notes);
}
const JudgeRegistration judge_ui_close_leftovers{test_id::kUiCloseLeftovers,
    [](const JudgeInput& in) { return ui_close_leftovers_judged(in.m, in.checkpoints); }};

}  // namespace quarnel::core
