// perf.realtime-safety: which blocking system functions the plug-in called
// inside process on the audio thread after the warm-up, and how long its
// waits and locks held the thread against the block length.
#include <optional>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/performance_judges.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kCount = 1099511627776ull;  // 2^40
constexpr std::uint64_t kNanoBound = 1000ull * 1099511627776ull;
constexpr const char* kDawMisses = "。DAW では、締め切りに間に合わず音が途切れる原因になる";
constexpr const char* kLockExplanation = "。取り合いがなければすぐ戻るが、ほかのスレッドが持っていると、音声処理スレッドが待たされる";

struct TimedSummary {
    std::uint64_t max_single_ns = 0, max_single_block = 0, worst_block_total_ns = 0, worst_block = 0;
};

bool read_timed(FieldReader& reader, const Json& o, TimedSummary& out) {
    return read_uint_field(reader, o, "max_single_ns", kNanoBound, out.max_single_ns) &&
           read_uint_field(reader, o, "max_single_block", kCount, out.max_single_block) &&
           read_uint_field(reader, o, "worst_block_total_ns", kNanoBound, out.worst_block_total_ns) &&
           read_uint_field(reader, o, "worst_block", kCount, out.worst_block);
}

std::string origin_text(const std::string& kind) {
    if (kind == "plugin") return "プラグイン";
    if (kind == "crt") return "C ランタイム";
    if (kind == "other") return "ほかの DLL";
    return kind;
}

std::string call_kind_summary(const CallKindSummary& k) {
    std::string s = k.label + " " + std::to_string(k.count) + " 回（最初はブロック " + std::to_string(k.first_block);
    if (!k.modules.empty()) {
        s += "。呼んだモジュール: ";
        for (std::size_t i = 0; i < k.modules.size(); ++i) {
            const auto& m = k.modules[i];
            if (i > 0) s += "、";
            s += (m.name.empty() ? std::string("一覧にない場所のコード") : m.name) + "（" + origin_text(m.kind) + "）" +
                 std::to_string(m.count) + " 回";
        }
        if (k.other_modules > 0) s += "、ほか " + std::to_string(k.other_modules) + " 回";
    }
    if (!k.sites.empty()) {
        s += "。呼んだ所: ";
        for (std::size_t i = 0; i < k.sites.size() && i < 3; ++i) {
            if (i > 0) s += "、";
            s += call_site_text(k.sites[i]) + " " + std::to_string(k.sites[i].count) + " 回";
        }
        if (k.sites.size() > 3) s += " など";
    }
    return s + "）";
}

std::string symbolizer_hint(const CallKindSummary& k) {
    if (k.sites.empty()) return {};
    return "（呼んだ所の「+0x…」は、DLL の先頭からの位置。プラグインの PDB があれば、関数の名前を引ける。例: "
           "llvm-symbolizer --obj=<DLL> --relative-address 0x…）";
}

// Allocations all made within one block and never again, or made at a call
// site that never made another: a set-up done once, when the code first runs
// (a runtime's thread-local storage, a static built on first use), named as
// what it is. The count still goes by the profile's line.
std::string one_time_note(const CallKindSummary& k) {
    if (k.count > 0 && k.blocks_with_calls == 1u)
        return "（" + std::to_string(k.count) + " 回とも、ブロック " + std::to_string(k.first_block) +
               " の中だけで、そのあとのブロックでは繰り返していない: 初めて使ったときの一度きりの準備"
               "（C++ ランタイムのスレッドごとの領域など）。それでも音声処理スレッドで確保したことに変わりはないので、回数で判定する）";
    std::uint64_t once = 0;
    for (const auto& site : k.sites)
        if (site.count == 1) ++once;
    if (once == 0) return {};
    if (once == k.count)
        return "（" + std::to_string(once) +
               " 回とも、呼んだ所ごとに 1 回だけで、ブロックごとには繰り返していない: 初めて使ったときの一度きりの準備"
               "（C++ ランタイムのスレッドごとの領域など）。それでも音声処理スレッドで確保したことに変わりはないので、回数で判定する）";
    return "（そのうち " + std::to_string(once) +
           " 回は、呼んだ所ごとに 1 回だけの、初めて使ったときの一度きりの準備。残りは、同じ所から繰り返した）";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string s;
    for (const std::string& p : parts) {
        if (!s.empty()) s += separator;
        s += p;
    }
    return s;
}

struct Lines {
    std::uint64_t block_ns = 0;
    std::uint64_t single_warn = 0, single_fail = 0, total_warn = 0, total_fail = 0;

    bool fails(const TimedSummary& t) const {
        return exceeds_percent(t.max_single_ns, block_ns, single_fail) ||
               exceeds_percent(t.worst_block_total_ns, block_ns, total_fail);
    }
    // Only a warning line below its failure line is used.
    bool warns(const TimedSummary& t) const {
        return (single_warn < single_fail && exceeds_percent(t.max_single_ns, block_ns, single_warn)) ||
               (total_warn < total_fail && exceeds_percent(t.worst_block_total_ns, block_ns, total_warn));
    }
};

}  // namespace

namespace {

// What the runner watched on the audio thread, read whole before anything
// is judged.
struct WatchedCalls {
    std::uint64_t warmup_blocks = 0, watched_blocks = 0;
    // The functions the watch could not replace: their calls were not seen.
    std::vector<std::string> missing;
    // Allocation, lock, wait, file, network and debug output, in that order.
    CallKindSummary kinds[6];
    // The waits by the time-out they asked for: zero, yield, finite, infinite.
    std::uint64_t timeouts[4] = {0, 0, 0, 0};
    TimedSummary wait_time, lock_time;
    // Whether the runner timed how long the locks held the thread.
    bool lock_timing = false;
    Lines lines;

    const CallKindSummary& allocation() const { return kinds[0]; }
    const CallKindSummary& lock() const { return kinds[1]; }
    const CallKindSummary& wait() const { return kinds[2]; }
};

// The judgement that ends the reading early (no watch, or a runner's result
// out of shape); nothing when everything was read into `w`.
std::optional<TestJudgement> read_watched_calls(const Json& m, const AudioRecord& audio, const Json& t,
                                                const Thresholds& th, WatchedCalls& w) {
    FieldReader reader;
    bool watch = false;
    std::string watch_error;
    if (!read_bool_field(reader, m, "watch", watch) || !read_string_field(reader, m, "watch_error", watch_error))
        return make_runner_error_judgement(reader.problem);
    if (!watch) {
        return make_judgement(Verdict::not_run, "no_watch",
                              "音声処理スレッドの見張り（OS の関数の差し替え）を入れられなかったので、確かめていない" +
                                  (watch_error.empty() ? std::string() : "（" + watch_error + "）"));
    }
    if (!read_uint_field(reader, m, "warmup_blocks", kCount, w.warmup_blocks) ||
        !read_uint_field(reader, m, "watched_blocks", kCount, w.watched_blocks))
        return make_runner_error_judgement(reader.problem);
    const Json* missing_member = field_value(m, "missing");
    if (missing_member == nullptr || !missing_member->is_array() || missing_member->size() > 64)
        return make_runner_error_judgement("「missing」がない、または配列ではない");
    for (const Json& e : *missing_member) {
        if (!e.is_string()) return make_runner_error_judgement("「missing」の形が違う");
        w.missing.push_back(clip_for_message(e.get<std::string>(), 256));
    }
    const Json* found = field_value(m, "found");
    if (found == nullptr || !found->is_object()) return make_runner_error_judgement("「found」がない");
    const char* keys[6] = {"allocation", "lock", "wait", "file", "network", "debug_output"};
    const char* labels[6] = {"メモリの確保・解放", "ロック", "待機", "ファイルの操作", "通信", "デバッグ出力"};
    for (int i = 0; i < 6; ++i) {
        w.kinds[i].key = keys[i];
        w.kinds[i].label = labels[i];
        if (!read_call_kind_summary(reader, *found, w.kinds[i])) return make_runner_error_judgement(reader.problem);
    }
    if (w.watched_blocks == 0) return make_runner_error_judgement("慣らしのあとに処理したブロックが 0");

    if (w.wait().count > 0) {
        const Json* wt = field_value(m, "wait_timeouts");
        const Json* tw = field_value(t, "wait");
        if (wt == nullptr || !t.is_object() || tw == nullptr)
            return make_runner_error_judgement("待機を数えたのに、「wait_timeouts」か、時間の「wait」がない");
        if (!read_uint_field(reader, *wt, "zero", kCount, w.timeouts[0]) ||
            !read_uint_field(reader, *wt, "yield", kCount, w.timeouts[1]) ||
            !read_uint_field(reader, *wt, "finite", kCount, w.timeouts[2]) ||
            !read_uint_field(reader, *wt, "infinite", kCount, w.timeouts[3]) || !read_timed(reader, *tw, w.wait_time))
            return make_runner_error_judgement(reader.problem);
        if (w.timeouts[0] + w.timeouts[1] + w.timeouts[2] + w.timeouts[3] != w.wait().count)
            return make_runner_error_judgement("待機の回数と、待ち時間の指定ごとの回数の合計が合わない");
    }
    const Json* tl = field_value(t, "lock");
    w.lock_timing = w.lock().count > 0 && tl != nullptr;
    if (w.lock_timing && !read_timed(reader, *tl, w.lock_time)) return make_runner_error_judgement(reader.problem);
    w.lines.block_ns = audio.run.block * 1000000000ull / audio.run.sample_rate;
    w.lines.single_warn = th.perf_rt_wait_single_warn_pct;
    w.lines.single_fail = th.perf_rt_wait_single_fail_pct;
    w.lines.total_warn = th.perf_rt_wait_total_warn_pct;
    w.lines.total_fail = th.perf_rt_wait_total_fail_pct;
    if (w.lines.block_ns == 0) return make_runner_error_judgement("ブロックの長さが 0");
    return std::nullopt;
}

// The pieces every verdict's text is made of.
struct WatchedTexts {
    std::string header;  // the blocks watched after the warm-up
    std::string lead;    // the header, after a word on waits that never time out
    std::string lock_text;  // how long the locks held the thread, where timed
    // The waits, the warm-up's calls and the functions not watched, said
    // after every verdict; `notes_seen` leaves the functions not watched out.
    std::string notes, notes_seen;
    std::vector<std::string> blocking, others;  // file and network calls; the other kinds found
    std::string others_text, others_note;
};

WatchedTexts describe_watched_calls(const WatchedCalls& w) {
    WatchedTexts x;
    const Lines& lines = w.lines;
    const CallKindSummary& wait = w.wait();
    const std::string block_text = nanoseconds_text(lines.block_ns);
    x.lock_text = w.lock_timing
                      ? "。取れるまでに実際に待たされた時間は、1 回の最長 " + nanoseconds_text(w.lock_time.max_single_ns) +
                            "（ブロックの長さ " + block_text + " の " + permille_text(w.lock_time.max_single_ns, lines.block_ns) +
                            "%）、1 ブロックの合計の最悪 " + nanoseconds_text(w.lock_time.worst_block_total_ns) + "（" +
                            permille_text(w.lock_time.worst_block_total_ns, lines.block_ns) +
                            "%）。線は待機と同じ（時間で決まる判定）"
                      : std::string();
    std::string wait_text;
    if (wait.count > 0) {
        std::string list;
        append_count_text(list, "待ち時間 0 の問い合わせ", w.timeouts[0]);
        append_count_text(list, "CPU を譲る", w.timeouts[1]);
        append_count_text(list, "待ち時間あり", w.timeouts[2]);
        append_count_text(list, "無限に待つ", w.timeouts[3]);
        const auto warn_part = [](std::uint64_t warn, std::uint64_t fail) {
            return warn < fail ? "警告 " + std::to_string(warn) + "%・" : std::string();
        };
        wait_text = call_kind_summary(wait) + "。待ち時間の指定は、" + list + "。実際に止まった時間は、1 回の最長 " +
                    nanoseconds_text(w.wait_time.max_single_ns) + "（ブロックの長さ " + block_text + " の " +
                    permille_text(w.wait_time.max_single_ns, lines.block_ns) + "%。ブロック " +
                    std::to_string(w.wait_time.max_single_block) + "）、1 ブロックの合計の最悪 " +
                    nanoseconds_text(w.wait_time.worst_block_total_ns) + "（" +
                    permille_text(w.wait_time.worst_block_total_ns, lines.block_ns) + "%。ブロック " +
                    std::to_string(w.wait_time.worst_block) + "）。線は、1 回 " + warn_part(lines.single_warn, lines.single_fail) +
                    "不合格 " + std::to_string(lines.single_fail) + "%、合計 " +
                    warn_part(lines.total_warn, lines.total_fail) + "不合格 " + std::to_string(lines.total_fail) +
                    "%（時間で決まる判定）" + symbolizer_hint(wait);
    }
    const std::string infinite_note =
        w.timeouts[3] > 0 ? "【無限に待つ指定の待機が " + std::to_string(w.timeouts[3]) + " 回あった】" : std::string();
    x.header =
        "慣らし（" + std::to_string(w.warmup_blocks) + " ブロック）のあとの " + std::to_string(w.watched_blocks) + " ブロックで";
    if (!wait_text.empty()) x.notes += "。" + wait_text;
    // The warm-up's calls are named by kind and count, and whether the kind
    // went on afterwards: a lock taken in every block is neither one call
    // nor a set-up.
    std::vector<std::string> warmup, only_warmup, went_on;
    for (const CallKindSummary& k : w.kinds) {
        if (k.warmup == 0) continue;
        warmup.push_back(k.label + " " + std::to_string(k.warmup) + " 回");
        (k.count > 0 ? went_on : only_warmup).push_back(k.label);
    }
    if (!warmup.empty()) {
        x.notes += "（慣らしの " + std::to_string(w.warmup_blocks) + " ブロックの間に、" + joined(warmup, "・") +
                   "。慣らしの間のものは判定に入れない。";
        if (!only_warmup.empty()) x.notes += joined(only_warmup, "と") + "は慣らしの間だけ";
        if (!only_warmup.empty() && !went_on.empty()) x.notes += "で、";
        if (!went_on.empty()) x.notes += joined(went_on, "と") + "は慣らしのあとも続いた";
        x.notes += "）";
    }
    x.notes_seen = x.notes;
    if (!w.missing.empty()) x.notes += "（差し替えられなかった関数: " + joined(w.missing, "・") + "。その関数の分は、見ていない）";
    for (int i : {3, 4})
        if (w.kinds[i].count > 0) x.blocking.push_back(call_kind_summary(w.kinds[i]));
    for (int i : {0, 1, 5})
        if (w.kinds[i].count > 0) x.others.push_back(call_kind_summary(w.kinds[i]));
    x.others_text = joined(x.others, "、");
    x.others_note = x.others.empty() ? std::string() : "（ほかに: " + x.others_text + "）";
    x.lead = infinite_note + x.header;
    return x;
}

// The worst finding decides: a call that can block, then a wait or a lock
// over its failing line, allocations, then the warnings.
TestJudgement watched_calls_verdict(const WatchedCalls& w, const WatchedTexts& x, const Thresholds& th) {
    const Lines& lines = w.lines;
    const CallKindSummary& allocation = w.allocation();
    const CallKindSummary& lock = w.lock();
    const CallKindSummary& wait = w.wait();
    const bool wait_fails = wait.count > 0 && lines.fails(w.wait_time);
    const bool wait_warns = wait.count > 0 && !wait_fails && lines.warns(w.wait_time);
    const bool lock_fails = w.lock_timing && lines.fails(w.lock_time);
    const bool lock_warns = w.lock_timing && !lock_fails && lines.warns(w.lock_time);
    const auto ends = [&](Verdict v, const char* code, const std::string& text) {
        return make_judgement(v, code, text + x.notes);
    };
    const std::string& lead = x.lead;
    const std::string& lock_text = x.lock_text;
    const std::string& others_text = x.others_text;
    if (!x.blocking.empty()) {
        std::vector<std::string> all = x.blocking;
        all.insert(all.end(), x.others.begin(), x.others.end());
        return ends(Verdict::fail, "blocking_call",
                    lead + "、音声処理スレッドが止まりうる呼び出しをした: " + joined(all, "、") + kDawMisses);
    }
    if (wait_fails)
        return ends(Verdict::fail, "blocking_wait",
                    lead + "、待機で、音声処理スレッドが不合格の線を超えて止まった" + kDawMisses + x.others_note);
    if (lock_fails)
        return ends(Verdict::fail, "blocking_lock",
                    lead + "、ロックで、音声処理スレッドが不合格の線を超えて待たされた: " + call_kind_summary(lock) +
                        lock_text + kDawMisses + symbolizer_hint(lock));
    if (allocation.count > th.perf_rt_allocation_warn_max)
        return ends(Verdict::fail, "allocation",
                    lead + "、メモリの確保・解放をした: " + others_text +
                        "。確保は、ほかのスレッドと取り合いになると待たされる。入れ物は、処理を始める前に用意しておく" +
                        one_time_note(allocation) + symbolizer_hint(allocation));
    if (lock.count > 0 && th.perf_rt_lock_level >= 2)
        return ends(Verdict::fail, "lock",
                    lead + "、ロックを取った（プロファイルの perf_rt_lock_level が 2 なので、取り合いがなくても不合格）: " +
                        others_text + lock_text + kLockExplanation + symbolizer_hint(lock));
    if (wait_warns)
        return ends(Verdict::warn, "blocking_wait",
                    lead + "、待機で、音声処理スレッドが警告の線を超えて止まった" + x.others_note);
    if (lock_warns)
        return ends(Verdict::warn, "blocking_lock",
                    lead + "、ロックで、音声処理スレッドが警告の線を超えて待たされた: " + call_kind_summary(lock) +
                        lock_text + kLockExplanation + symbolizer_hint(lock));
    if (allocation.count > 0)
        return ends(Verdict::warn, "allocation",
                    lead + "、メモリの確保・解放をした（" + std::to_string(th.perf_rt_allocation_warn_max) +
                        " 回以下なので警告）: " + others_text + one_time_note(allocation) + symbolizer_hint(allocation));
    if (lock.count > 0 && th.perf_rt_lock_level == 1 && !w.lock_timing)
        return ends(Verdict::warn, "lock", lead + "、ロックを取った: " + others_text + kLockExplanation + symbolizer_hint(lock));
    if (w.kinds[5].count > 0)
        return ends(Verdict::warn, "debug_output",
                    lead + "、デバッグ出力をした: " + others_text + "。デバッガーがつながっていると、そのたびに待たされる");
    // Nothing found: a pass only when every observed function was watched.
    if (!w.missing.empty()) {
        return make_judgement(Verdict::not_run, "no_watch",
                              "音声処理スレッドの見張り（OS の関数の差し替え）が、" + joined(w.missing, "・") +
                                  " に入らなかったので、確かめきれていない（" + lead +
                                  "、見張れた関数では、問題は見つからなかった）" + x.notes_seen);
    }
    if (lock.count > 0 || wait.count > 0) {
        std::string text = lead + "、メモリの確保・ファイル・通信・デバッグ出力は見つからなかった";
        if (wait.count > 0) text += "。待機はあったが、線を超えて止まらなかった";
        if (lock.count > 0) {
            text += "。" + call_kind_summary(lock) + lock_text +
                    (w.lock_timing && th.perf_rt_lock_level == 1
                         ? "。この回は、取り合いで線を超えて待たされなかったので合格（ほかのスレッドが同じロックを長く持つと、"
                           "DAW では待たされうる。JUCE などの枠組みは、処理のたびに、取り合いのないロックを取る作りがある）" +
                               symbolizer_hint(lock)
                         : std::string("（この厳しさでは、ロックは合格）"));
        }
        return ends(Verdict::pass, "ok", text);
    }
    return ends(Verdict::pass, "ok", x.header + "、メモリの確保・ロック・待機・ファイル・通信・デバッグ出力は、見つからなかった");
}

TestJudgement judge_watched_calls(const Json& m, const AudioRecord& audio, const Json& t, const Thresholds& th) {
    WatchedCalls w;
    if (std::optional<TestJudgement> ended = read_watched_calls(m, audio, t, th, w)) return *ended;
    return watched_calls_verdict(w, describe_watched_calls(w), th);
}

}  // namespace

// What is found in a class that was never given sound or events stands; a
// pass on nothing does not.
const JudgeRegistration judge_perf_realtime_safety{test_id::kPerfRealtimeSafety,
    [](const JudgeInput& in) {
        return pass_only_when_exercised(in.audio, judge_watched_calls(in.m, in.audio, in.t, in.th), true);
    },
    {.audio = AudioOpening::run_finite}};

}  // namespace quarnel::core
