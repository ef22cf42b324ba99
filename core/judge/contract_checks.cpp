// The checks the VST 3 contract judges share, and the readers of the
// documents of resumable tests (one session's or several sessions' merge).
#include <cmath>

#include "core/judge/audio_run.h"
#include "core/judge/contract_judges.h"

namespace quarnel::core {
namespace {

// Which sheet speaks for a contract judgement: a question apart from which
// verdict is worse. A finding (warn, fail) speaks by the one order; below the
// findings a reference note speaks before a sheet that showed nothing (a pass
// and one not measured alike), so a note is not hidden behind "no problem".
int speaking_sheet_rank(Verdict v) {
    if (v == Verdict::warn || v == Verdict::fail) return 1 + verdict_severity(v);
    return v == Verdict::reference ? 1 : 0;
}

}  // namespace

bool within_scale_tolerance(const Thresholds& thresholds, std::int64_t measured, double expected) {
    const double limit = static_cast<double>(thresholds.editor_scale_tolerance_pct) * expected / 100.0 + 1.0;
    return std::fabs(static_cast<double>(measured) - expected) <= limit;
}

std::string arrangement_display_name(std::string_view hex_text) {
    if (hex_text.empty()) return "なし";
    if (hex_text == "0x80000") return "モノ";
    if (hex_text == "0x3") return "ステレオ";
    if (hex_text == "0x7") return "LCR";
    return std::string(hex_text);
}

std::string audio_run_problem_text(FieldReader& reader, const Json& object) {
    std::uint64_t failures = 0, unwritten = 0, non_finite = 0;
    if (!read_uint_field(reader, object, "process_failures", kCountBound, failures) ||
        !read_uint_field(reader, object, "unwritten_samples", kCountBound, unwritten) ||
        !read_uint_field(reader, object, "non_finite_samples", kCountBound, non_finite))
        return {};
    if (non_finite > 0) return "出力に NaN・inf が " + std::to_string(non_finite) + " サンプル出た";
    if (failures > 0) return "process が " + std::to_string(failures) + " 回、失敗を返した";
    if (unwritten > 0) return "出力の書き忘れが " + std::to_string(unwritten) + " サンプルあった";
    return {};
}

TestJudgement judgement_from_sheet_verdicts(std::vector<SheetVerdict>&& sheets, const std::string& pass_message) {
    TestJudgement j;
    std::size_t kept = 0;
    for (std::size_t i = 1; i < sheets.size(); ++i)
        if (speaking_sheet_rank(sheets[i].verdict) > speaking_sheet_rank(sheets[kept].verdict)) kept = i;
    if (!sheets.empty()) {
        j.verdict = sheets[kept].verdict;
        j.code = sheets[kept].code;
        j.message = sheets[kept].verdict == Verdict::pass ? pass_message : sheets[kept].message;
    }
    j.sheet_verdicts = std::move(sheets);
    sheets.clear();
    return j;
}

bool check_create_failure(FieldReader& reader, const Json& m, TestJudgement& out) {
    CallFailure failure;
    if (!read_failure_field(reader, m, false, failure)) {
        out = make_runner_error_judgement(reader.problem);
        return false;
    }
    if (!failure.present) return true;
    out = make_judgement(Verdict::fail, "create_failed", "作成・初期化ができなかった: " + describe_call_failure(failure));
    return false;
}

bool read_result_segments(FieldReader& reader, const Json& document, std::uint64_t max_total, ResultSegments& out,
                          TestJudgement& error) {
    out = ResultSegments{};
    const Json* segments = field_value(document, "segments");
    if (segments == nullptr) {
        if (!read_uint_field(reader, document, "total", max_total, out.total)) {
            error = make_runner_error_judgement(reader.problem);
            return false;
        }
        out.segments.push_back(&document);
        return true;
    }
    if (!read_uint_field(reader, document, "total", max_total, out.total) ||
        !read_array_field(reader, document, "segments", 256) || !read_array_field(reader, document, "stopped", 256) ||
        field_value(document, "abandoned_from") == nullptr) {
        error = make_runner_error_judgement(reader.ok ? std::string("「abandoned_from」がない") : reader.problem);
        return false;
    }
    out.not_measured = field_value(document, "stopped")->size();
    const Json& abandoned = *field_value(document, "abandoned_from");
    if (!abandoned.is_null()) {
        if (!is_json_int64(abandoned) || abandoned.get<std::int64_t>() < 1 ||
            static_cast<std::uint64_t>(abandoned.get<std::int64_t>()) > out.total) {
            error = make_runner_error_judgement("「abandoned_from」が範囲の外");
            return false;
        }
        out.not_measured += out.total - static_cast<std::uint64_t>(abandoned.get<std::int64_t>()) + 1;
    }
    for (const Json& s : *segments) out.segments.push_back(&s);
    return true;
}

bool check_result_segment(FieldReader& reader, const Json& segment, const OpenedRun& opened, std::uint64_t total,
                          std::uint64_t max_total, TestJudgement& error) {
    if (!opened.may_go_on) {
        error = opened.decision;
        return false;
    }
    std::uint64_t violations = 0, segment_total = 0;
    if (!read_uint_field(reader, segment, "thread_violations", kCountBound, violations) ||
        !read_uint_field(reader, segment, "total", max_total, segment_total) ||
        !read_array_field(reader, segment, "items", 64)) {
        error = make_runner_error_judgement(reader.problem);
        return false;
    }
    if (violations != 0) {
        error = make_thread_rule_judgement();
        return false;
    }
    if (segment_total != total) {
        error = make_runner_error_judgement("小分けの数が、途中で変わった");
        return false;
    }
    return true;
}

}  // namespace quarnel::core
