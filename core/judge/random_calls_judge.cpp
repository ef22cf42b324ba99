#include "core/judge/random_calls_judge.h"

#include <algorithm>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/platform/text.h"
#include "core/words/judgement_texts.h"
#include "core/protocol/framing.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr std::size_t kMeasurementsLimit = 78643200;  // 75 MiB
constexpr int kDepthLimit = 32;
constexpr std::uint32_t kSegmentsLimit = 256;
constexpr std::uint64_t kSeedLimit = 9007199254740992ull;  // 2^53
constexpr std::uint64_t kKindCountLimit = 1048576;
constexpr std::size_t kKindMembersLimit = 32;

constexpr std::string_view kZeroPlan = "並びの本数・回数が 0";
constexpr std::string_view kPlanDiffers = "並びの条件（種・本数・回数・材料）が、実行役ごとに違う";
constexpr std::string_view kNoTimeLimited = "「time_limited」がない";
constexpr std::string_view kZeroLimitSequence = "「time_limited」の並びが 0";
constexpr std::string_view kNoUnusableKind = "「unusable_kind」がない";
constexpr std::string_view kBadEntry = "並びの記録が決まりに合わない";
constexpr std::string_view kUnknownUnusable = "続けられなくなった呼び出しが分からない";
constexpr std::string_view kCapsNotObject = "「caps」がオブジェクトではない";
constexpr std::string_view kNoCaps = "「caps」がない";
constexpr std::string_view kUnusableSetup =
    "準備を断られ、前の設定に戻しても準備できなくなったので、この並びを続けられなかった";
constexpr std::string_view kUnusableActivate =
    "有効化を断られたので、この並びを続けられなかった（準備できているのに有効にできない）";
constexpr std::uint64_t kRecentCount = 20;
constexpr std::string_view kBadLeftOut = "「editor_left_out」がオブジェクトではない";

std::string random_number(std::uint64_t v) { return std::to_string(v); }

// The openings left out are said, with the call that hung: the sequences
// that ran show nothing of the editor.
std::string left_out_text(std::uint64_t openings, const std::string& call) {
    if (openings == 0) return {};
    return "。エディターを開く呼び出し " + random_number(openings) + " 回は、しなかった（この run で、もう「" + call +
           "」で固まっていて、閉じるときに同じ呼び出しでもう一度待つことになるので。並びの中のエディターの開け閉めは確かめていない）";
}

bool random_runner_error(FieldReader& reader, TestJudgement& out) {
    out = make_runner_error_judgement(reader.problem);
    return false;
}

bool random_runner_error(std::string_view problem, TestJudgement& out) {
    out = make_runner_error_judgement(problem);
    return false;
}

struct RanEntry {
    std::uint64_t sequence = 0, calls = 0, ended_at = 0, peak_position = 0, non_finite = 0, non_finite_position = 0,
                  process_failures = 0, failure_position = 0, unwritten = 0, unwritten_position = 0;
    std::int64_t peak_cdb = -20000, failure_result = 0;
    std::string ended;
};

bool read_ran_entry(FieldReader& reader, const Json& e, const RandomCallPlan& plan, const Thresholds& th,
                    RandomCallTotals& totals, std::vector<RandomCallProblem>& problems, TestJudgement& out) {
    RanEntry r;
    const std::uint64_t L = plan.length;
    if (!read_uint_field(reader, e, "sequence", plan.sequences, r.sequence) ||
        !read_uint_field(reader, e, "calls", L, r.calls) || !read_string_field(reader, e, "ended", r.ended) ||
        !read_uint_field(reader, e, "ended_at", L, r.ended_at) ||
        !read_level_cdb_field(reader, e, "peak_cdb", r.peak_cdb) ||
        !read_uint_field(reader, e, "peak_position", L, r.peak_position) ||
        !read_uint_field(reader, e, "non_finite", kCountBound, r.non_finite) ||
        !read_uint_field(reader, e, "non_finite_position", L, r.non_finite_position) ||
        !read_uint_field(reader, e, "process_failures", kCountBound, r.process_failures) ||
        !read_uint_field(reader, e, "failure_position", L, r.failure_position) ||
        !read_int_field(reader, e, "failure_result", r.failure_result) ||
        !read_uint_field(reader, e, "unwritten", kCountBound, r.unwritten) ||
        !read_uint_field(reader, e, "unwritten_position", L, r.unwritten_position))
        return random_runner_error(reader, out);
    const Json* kind = field_value(e, "unusable_kind");
    if (!kind) return random_runner_error(kNoUnusableKind, out);
    const bool known_end = r.ended == "done" || r.ended == "time_limited" || r.ended == "unusable" ||
                           r.ended == "create_failed";
    if (r.sequence == 0 || !known_end || (r.non_finite > 0 && r.non_finite_position == 0) ||
        (r.process_failures > 0 && r.failure_position == 0) || (r.unwritten > 0 && r.unwritten_position == 0))
        return random_runner_error(kBadEntry, out);
    std::optional<RandomCallStepKind> unusable;
    if (r.ended == "unusable") {
        if (kind->is_string()) unusable = find_random_call_step_kind(kind->get_ref<const std::string&>());
        if (!unusable || r.ended_at == 0) return random_runner_error(kUnknownUnusable, out);
    }
    ++totals.sequences_run;
    const auto add = [&](std::uint64_t position, std::string_view code, std::string message) {
        problems.push_back(RandomCallProblem{r.sequence, position, std::string(code), std::move(message)});
    };
    if (r.non_finite > 0)
        add(r.non_finite_position, "random_calls_non_finite",
            "出力に NaN・inf が出た（この並びで合わせて " + random_number(r.non_finite) + " サンプル。ここが初めて出たところ）");
    if (r.peak_cdb > th.overload_cdb)
        add(r.peak_position, "random_calls_overload",
            "過大な音を出した（" + dbfs_within_text(r.peak_cdb, th.overload_cdb) + "。目安 " + dbfs_limit_text(th.overload_cdb) +
                " 以下。この並びでいちばん大きかったところ）");
    if (r.process_failures > 0)
        add(r.failure_position, "random_calls_process_failed",
            "process が失敗を返した（この並びで合わせて " + random_number(r.process_failures) + " 回。ここが初めてで、戻り値 " +
                hex32_text(static_cast<std::uint32_t>(r.failure_result)) + "）");
    if (r.unwritten > 0)
        add(r.unwritten_position, "random_calls_unwritten",
            "出力の書き忘れがあった（この並びで合わせて " + random_number(r.unwritten) + " サンプル。ここが初めて）");
    if (unusable)
        add(r.ended_at, "random_calls_unusable",
            std::string(*unusable == RandomCallStepKind::setup ? kUnusableSetup : kUnusableActivate));
    return true;
}

// One reading of the measurements with a fresh plan and totals.
struct Reading {
    FieldReader reader;
    RandomCallPlan plan;
    bool plan_set = false;
    RandomCallTotals totals;
    std::vector<RandomCallProblem> problems;
    std::uint64_t segments = 0;
    TestJudgement out;
    bool read(const Json& measurements, const std::vector<OpenedRun>& runs, const Thresholds& thresholds);
};

std::string before_problem(std::string_view message) {
    const std::size_t cut = message.find("（");
    return std::string(cut == std::string_view::npos ? message : message.substr(0, cut));
}

}  // namespace

bool read_random_call_caps(FieldReader& reader, const Json& value, RandomCallCaps& out) {
    if (!value.is_object()) return reader.fail(kCapsNotObject);
    std::uint64_t program_steps = 0, movable = 0;
    if (!read_bool_field(reader, value, "editor", out.editor) || !read_bool_field(reader, value, "bypass", out.bypass) ||
        !read_uint_field(reader, value, "program_steps", kMaxRandomCallProgramSteps, program_steps) ||
        !read_uint_field(reader, value, "movable", kMaxRandomCallMovable, movable))
        return false;
    out.program_steps = static_cast<std::uint32_t>(program_steps);
    out.movable = static_cast<std::uint32_t>(movable);
    return true;
}

bool read_random_call_counts(FieldReader& reader, const Json& segment, std::string_view key,
                             std::map<std::string, std::uint64_t>& counts) {
    const Json* v = field_value(segment, key);
    if (!v || !v->is_object() || v->size() > kKindMembersLimit)
        return reader.fail("「" + std::string(key) + "」がない、オブジェクトではない、または多すぎる");
    std::map<std::string, std::uint64_t> read;
    for (auto it = v->begin(); it != v->end(); ++it) {
        const Json& value = it.value();
        if (!find_random_call_step_kind(it.key()) || !is_json_int64(value) || value.get<std::int64_t>() < 0 ||
            static_cast<std::uint64_t>(value.get<std::int64_t>()) > kKindCountLimit)
            return reader.fail("「" + std::string(key) + "」の中身が決まりに合わない");
        read[it.key()] += static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    for (const auto& [name, count] : read) counts[name] += count;
    return true;
}

bool read_random_calls_segment(FieldReader& reader, const Json& segment, const OpenedRun& opened,
                               const Thresholds& thresholds, RandomCallPlan& plan, bool& plan_set,
                               RandomCallTotals& totals, std::vector<RandomCallProblem>& problems, TestJudgement& out) {
    if (!opened.may_go_on) {
        out = opened.decision;
        return false;
    }
    std::uint64_t violations = 0, seed = 0, sequences = 0, length = 0, calls = 0, skipped = 0, mismatched = 0,
                  double_unsupported = 0, budget = 0;
    bool caps_given = false;
    RandomCallCaps caps;
    if (!read_uint_field(reader, segment, "thread_violations", kCountBound, violations) ||
        !read_uint_field(reader, segment, "seed", kSeedLimit, seed) ||
        !read_uint_field(reader, segment, "sequences", 8, sequences) ||
        !read_uint_field(reader, segment, "length", 1000, length) ||
        !read_uint_field(reader, segment, "calls", 8000, calls) ||
        !read_uint_field(reader, segment, "skipped", 8, skipped) ||
        !read_uint_field(reader, segment, "mismatched", kKindCountLimit, mismatched) ||
        !read_uint_field(reader, segment, "double_unsupported", kKindCountLimit, double_unsupported) ||
        !read_uint_field(reader, segment, "budget_ms", kCountBound, budget) ||
        !read_bool_field(reader, segment, "caps_given", caps_given))
        return random_runner_error(reader, out);
    const Json* caps_value = field_value(segment, "caps");
    if (!caps_value) return random_runner_error(kNoCaps, out);
    if (!read_random_call_caps(reader, *caps_value, caps) || !read_array_field(reader, segment, "ran", 8))
        return random_runner_error(reader, out);
    std::map<std::string, std::uint64_t> refused, unavailable;
    if (!read_random_call_counts(reader, segment, "refused", refused) ||
        !read_random_call_counts(reader, segment, "unavailable", unavailable))
        return random_runner_error(reader, out);
    const Json* limited = field_value(segment, "time_limited");
    if (!limited || !(limited->is_null() || limited->is_object())) return random_runner_error(kNoTimeLimited, out);
    if (violations > 0) {
        out = make_thread_rule_judgement();
        return false;
    }
    if (sequences == 0 || length == 0) return random_runner_error(kZeroPlan, out);
    if (!plan_set) {
        plan.seed = seed;
        plan.sequences = sequences;
        plan.length = length;
        plan.caps = caps;
        plan_set = true;
    } else if (plan.seed != seed || plan.sequences != sequences || plan.length != length || !(plan.caps == caps)) {
        return random_runner_error(kPlanDiffers, out);
    }
    totals.calls += calls;
    totals.mismatched += mismatched;
    totals.double_unsupported += double_unsupported;
    totals.budget_ms = std::max(totals.budget_ms, budget);
    totals.caps_given = totals.caps_given && caps_given;
    for (const auto& [name, count] : refused) totals.refused[name] += count;
    for (const auto& [name, count] : unavailable) totals.unavailable[name] += count;
    if (const Json* left_out = field_value(segment, "editor_left_out"); left_out != nullptr) {
        std::string call;
        std::uint64_t openings = 0;
        if (!left_out->is_object()) return random_runner_error(kBadLeftOut, out);
        if (!read_string_field(reader, *left_out, "call", call) ||
            !read_uint_field(reader, *left_out, "open_editor", length * sequences, openings))
            return random_runner_error(reader, out);
        totals.editor_left_out += openings;
        if (totals.editor_left_out_call.empty()) totals.editor_left_out_call = clip_for_message(call, 256);
    }
    if (limited->is_object()) {
        std::uint64_t sequence = 0, position = 0;
        if (!read_uint_field(reader, *limited, "sequence", sequences, sequence) ||
            !read_uint_field(reader, *limited, "position", length, position))
            return random_runner_error(reader, out);
        if (sequence == 0) return random_runner_error(kZeroLimitSequence, out);
        if (!totals.time_limited || sequence < totals.limit_sequence) {
            totals.time_limited = true;
            totals.limit_sequence = sequence;
            totals.limit_position = position;
        }
    }
    for (const Json& entry : *field_value(segment, "ran"))
        if (!read_ran_entry(reader, entry, plan, thresholds, totals, problems, out)) return false;
    return true;
}

bool read_random_calls_segments(FieldReader& reader, const Json& measurements, const std::vector<OpenedRun>& runs,
                                const Thresholds& thresholds, RandomCallPlan& plan, bool& plan_set,
                                RandomCallTotals& totals, std::vector<RandomCallProblem>& problems,
                                std::uint64_t& segments, TestJudgement& out) {
    segments = 0;
    if (!field_value(measurements, "segments")) {
        segments = 1;
        return read_random_calls_segment(reader, measurements, runs.at(0), thresholds, plan, plan_set, totals,
                                         problems, out);
    }
    if (!read_array_field(reader, measurements, "segments", kSegmentsLimit)) return random_runner_error(reader, out);
    for (const Json& segment : *field_value(measurements, "segments")) {
        ++segments;
        if (!read_random_calls_segment(reader, segment, runs.at(segments - 1), thresholds, plan, plan_set, totals,
                                       problems, out))
            return false;
    }
    return true;
}

namespace {
bool Reading::read(const Json& measurements, const std::vector<OpenedRun>& runs, const Thresholds& thresholds) {
    return read_random_calls_segments(reader, measurements, runs, thresholds, plan, plan_set, totals, problems,
                                      segments, out);
}
}  // namespace

static TestJudgement deep_random_calls_judged(const Json& measurements, const AudioRecord& audio,
                                             const Thresholds& thresholds, std::string_view class_id) {
    Reading r;
    r.plan.class_id = std::string(class_id);
    if (!r.read(measurements, audio.segments, thresholds)) return r.out;
    const RandomCallPlan& plan = r.plan;
    const RandomCallTotals& totals = r.totals;
    const std::vector<RandomCallProblem>& problems = r.problems;
    if (!r.plan_set) return make_judgement(Verdict::not_run, "all_stopped", "どの並びも、途中で止まった");
    std::string summary = "でたらめな順番の呼び出し（" + random_number(plan.sequences) + " 本 × " + random_number(plan.length) + " 回。乱数の種 " +
                          random_number(plan.seed) + "。" + describe_random_call_caps(plan.caps) + "）を、" +
                          random_number(totals.sequences_run) + " 本・合わせて " + random_number(totals.calls) + " 回呼んだ";
    if (!totals.caps_given)
        summary += "（並びの材料が監視役から届かなかったので、実行役がパラメーターから決めた）";
    if (!totals.refused.empty()) {
        std::vector<std::string> items;
        for (const auto& [name, count] : totals.refused) {
            const auto kind = find_random_call_step_kind(name);
            items.push_back((kind ? std::string(random_call_step_label(*kind)) : name) + " " + random_number(count) + " 回");
        }
        summary += "。プラグインが「できない」と答えた呼び出し（断るのは仕様の内なので、数えるだけ）: " +
                   join_limited_list(items, 6);
    }
    if (totals.double_unsupported > 0)
        summary += "。64 ビットに対応していないので、64 ビットでの準備 " + random_number(totals.double_unsupported) +
                   " 回は 32 ビットで準備した";
    if (totals.mismatched > 0)
        summary += "。監視役がスキャンで決めたパラメーターが、このインスタンスになかったので、" + random_number(totals.mismatched) +
                   " 回は渡していない";
    summary += left_out_text(totals.editor_left_out, totals.editor_left_out_call);
    if (!problems.empty()) {
        const RandomCallProblem& first = problems.front();
        std::string m = summary + "。問題: " + describe_random_call_position(plan, first.sequence, first.position) +
                        "で、" + first.message;
        const auto recent = recent_random_call_steps(plan, first.sequence, first.position, kRecentCount);
        if (recent.size() >= 2) {
            m += "。その前の " + random_number(recent.size() - 1) + " 個（古い順）: ";
            for (std::size_t i = 0; i + 1 < recent.size(); ++i) m += (i ? " → " : "") + recent[i];
        }
        m += "。再現のしかた: " + random_calls_repro_command(plan);
        if (problems.size() > 1) {
            std::vector<std::string> items;
            for (std::size_t i = 1; i < problems.size(); ++i)
                items.push_back(random_number(problems[i].sequence) + " 本めの " + random_number(problems[i].position) + " 番め（" +
                                before_problem(problems[i].message) + "）");
            m += "。ほかに: " + join_limited_list(items, 4);
        }
        return make_judgement(Verdict::fail, first.code, std::move(m));
    }
    if (!totals.time_limited)
        return make_judgement(Verdict::pass, "ok",
                              summary + "。落ちず、固まらず、NaN・inf・過大な音・process の失敗・出力の書き忘れもなかった");
    return make_judgement(Verdict::warn, "time_limited",
                          summary + "。時間の予算（" + random_number(totals.budget_ms / 1000) + " 秒）を過ぎたので、" +
                              random_number(totals.limit_sequence) + " 本めの " +
                              (totals.limit_position > 0 ? random_number(totals.limit_position) + " 番め" : std::string("初め")) +
                              "から先は呼んでいない");
}
const JudgeRegistration judge_deep_random_calls{test_id::kDeepRandomCalls,
    [](const JudgeInput& in) { return deep_random_calls_judged(in.m, in.audio, in.th, in.result.class_id); },
    {.segment_runs = AudioOpening::prepared}};

std::vector<RandomCallProblem> read_random_calls_measurements(std::string_view measurements,
                                                              const Thresholds& thresholds) {
    if (measurements.size() > kMeasurementsLimit || !core::is_valid_utf8(measurements) ||
        !protocol::json_depth_within(measurements, kDepthLimit))
        return {};
    std::optional<Json> parsed;
    try {
        parsed = json::parse(measurements);
    } catch (...) {
        return {};
    }
    if (!parsed || !parsed->is_object()) return {};
    // The same runs the judge is handed: what the dispatcher reads of each.
    Reading r;
    if (!r.read(*parsed, open_segment_runs(*parsed, AudioOpening::prepared), thresholds)) return {};
    return r.problems;
}

std::string random_calls_left_out_note(std::string_view measurements) {
    const auto parsed = json::parse(measurements);
    if (!parsed || !parsed->is_object()) return {};
    std::vector<const Json*> segments;
    if (const Json* list = field_value(*parsed, "segments"); list != nullptr && list->is_array()) {
        for (const Json& segment : *list) segments.push_back(&segment);
    } else {
        segments.push_back(&*parsed);
    }
    std::uint64_t openings = 0;
    std::string call;
    for (const Json* segment : segments) {
        const Json* left_out = segment->is_object() ? field_value(*segment, "editor_left_out") : nullptr;
        if (left_out == nullptr || !left_out->is_object()) continue;
        if (const auto n = json::get_int64(*left_out, "open_editor"); n && *n > 0) openings += static_cast<std::uint64_t>(*n);
        if (const Json* c = field_value(*left_out, "call"); call.empty() && c != nullptr && c->is_string())
            call = clip_for_message(c->get_ref<const std::string&>(), 256);
    }
    return left_out_text(openings, call);
}

}  // namespace quarnel::core
