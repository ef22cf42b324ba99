#include "core/run_model/run_stop.h"

namespace quarnel::core::run_model {
namespace {

struct CauseRow {
    RunStopCause cause;
    std::string_view code;  // what the stop gives the tests it leaves unrun
    std::string_view name;
    std::string_view word;
    std::string_view lead;
};

constexpr CauseRow kCauses[] = {
    {RunStopCause::user, "cancelled", "user", "途中で止めた", "使う人が途中で止めた実行です"},
    {RunStopCause::time_limit, "time_limit", "time_limit", "時間切れで止まった",
     "1 回の実行の時間の上限で、途中で止まった実行です"},
    {RunStopCause::memory, "system_memory_low", "memory", "メモリ不足で止まった",
     "PC の空きメモリが歯止めを切ったので、途中で止まった実行です"},
    {RunStopCause::copy_changed, "copy_changed", "copy_changed", "写しが変わり止めた",
     "プラグインの写しが変わったので、途中で止めた実行です"},
};

const CauseRow* row_of(RunStopCause cause) {
    for (const CauseRow& row : kCauses)
        if (row.cause == cause) return &row;
    return nullptr;
}

}  // namespace

std::string_view run_stop_code(RunStopCause cause) {
    const CauseRow* row = row_of(cause);
    return row ? row->code : std::string_view();
}

RunStopCause run_stop_cause_of_code(std::string_view code) {
    for (const CauseRow& row : kCauses)
        if (row.code == code) return row.cause;
    return RunStopCause::none;
}

RunStopCause run_stop_cause_of_scan(std::string_view kind, std::string_view code) {
    if (kind == "cancelled") return RunStopCause::user;
    return run_stop_cause_of_code(code);
}

RunStop run_stop_of(std::string_view test_code, std::string_view test_reason, std::int64_t left) {
    RunStop stop;
    stop.cause = run_stop_cause_of_code(test_code);
    if (!stop.stopped()) return stop;
    stop.code = test_code;
    stop.reason = test_reason;
    stop.left = left;
    return stop;
}

RunStop run_stop_of_scan(std::string_view kind, std::string_view code, std::string_view message) {
    RunStop stop;
    stop.cause = run_stop_cause_of_scan(kind, code);
    if (!stop.stopped()) return stop;
    stop.code = code;
    stop.reason = message;
    return stop;
}

RunStop run_stop(const Document& document) {
    const Test* first = nullptr;
    std::int64_t left = 0;
    for (const Test& t : document.tests) {
        if (t.stop || run_stop_cause_of_code(t.code) == RunStopCause::none) continue;
        if (!first) first = &t;
        if (t.code == first->code) ++left;
    }
    if (first) return run_stop_of(first->code, first->message, left);
    if (document.tests.empty() && document.facts.outcome) {
        const Stop& scan = *document.facts.outcome;
        if (RunStop stop = run_stop_of_scan(scan.kind, scan.code, scan.message); stop.stopped()) return stop;
    }
    const json::Json* error = document.scan.is_object() && document.scan.contains("error") ? &document.scan["error"] : nullptr;
    if (!document.plan.planned || error == nullptr || !error->is_string()) return {};
    return run_stop_of_text(error->get<std::string>());
}

RunStop run_stop_of_text(std::string_view text) {
    for (const CauseRow& row : kCauses) {
        const std::string lead = std::string(row.lead) + "。";
        if (!text.starts_with(lead)) continue;
        RunStop stop;
        stop.cause = row.cause;
        stop.code = row.code;
        std::string_view rest = text.substr(lead.size());
        // The count of tests left unrun closes the sentence where there were any.
        constexpr std::string_view kLeft = "残りの ";
        if (const std::size_t at = rest.rfind(kLeft); at != std::string_view::npos && rest.ends_with(" 件は「未実施」です。")) {
            for (std::size_t i = at + kLeft.size(); i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
                stop.left = stop.left * 10 + (rest[i] - '0');
            rest = rest.substr(0, at);
        }
        if (rest.ends_with("。")) rest.remove_suffix(std::string_view("。").size());
        stop.reason = rest;
        return stop;
    }
    return {};
}

std::string_view run_stop_cause_name(RunStopCause cause) {
    const CauseRow* row = row_of(cause);
    return row ? row->name : std::string_view();
}

RunStopCause run_stop_cause_named(std::string_view name) {
    for (const CauseRow& row : kCauses)
        if (row.name == name) return row.cause;
    return RunStopCause::none;
}

std::string_view run_stop_word(RunStopCause cause) {
    const CauseRow* row = row_of(cause);
    return row ? row->word : std::string_view();
}

std::string run_stop_text(const RunStop& stop) {
    const CauseRow* row = row_of(stop.cause);
    if (!row) return {};
    std::string text = std::string(row->lead) + "。";
    // The user's stop says all of itself; the others give the record's words.
    if (stop.cause != RunStopCause::user && !stop.reason.empty()) {
        text += stop.reason;
        if (!stop.reason.ends_with("。")) text += "。";
    }
    if (stop.left > 0) text += "残りの " + std::to_string(stop.left) + " 件は「未実施」です。";
    return text;
}

}  // namespace quarnel::core::run_model
