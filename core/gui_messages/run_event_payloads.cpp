#include "core/gui_messages/run_event_payloads.h"

#include <algorithm>

#include "core/catalogue/strictness.h"
#include "core/run/run_profile.h"
#include "core/run/sheet_results.h"
#include "core/gui_messages/message_envelope.h"
#include "core/gui_messages/run_payloads.h"

namespace quarnel::core::gui_messages {
namespace {

using json::Json;

std::string_view shown_verdict(Verdict v) {
    switch (v) {
    case Verdict::pass:
    case Verdict::fail:
    case Verdict::warn:
    case Verdict::reference:
    case Verdict::not_run:
    case Verdict::crashed: return verdict_name(v);
    }
    return "not_run";
}

Json string_list(const std::vector<std::string>& items) {
    Json list = Json::array();
    for (const std::string& s : items) list.push_back(s);
    return list;
}

Json session_outcome(const RunEvent& e) {
    if (e.type != RunEventType::runner_finished || !e.report || e.session < 1 ||
        e.session > e.report->sessions.size())
        return nullptr;
    return outcome_name(e.report->sessions[e.session - 1].outcome);
}

// The report keeps no flag of its own for a cancel: a cancelled run marks
// what it did not do "cancelled"; a run stopped before it had a plan has no
// tests to mark. (A run stopped by its time limit marks "time_limit".)
bool was_cancelled(const PluginRunReport& report) {
    for (const TestResult& t : report.tests)
        if (t.code == "cancelled") return true;
    return report.stopped && report.tests.empty();
}

// Verdicts counted by the six words the screens show; any other value
// counts as not run.
struct VerdictCounts {
    std::uint64_t pass = 0, fail = 0, crashed = 0, warn = 0, reference = 0, not_run = 0;

    void add(Verdict v) {
        switch (v) {
        case Verdict::pass: ++pass; break;
        case Verdict::fail: ++fail; break;
        case Verdict::crashed: ++crashed; break;
        case Verdict::warn: ++warn; break;
        case Verdict::reference: ++reference; break;
        default: ++not_run; break;
        }
    }
    Json json() const {
        Json c = Json::object();
        c["pass"] = capped(pass);
        c["fail"] = capped(fail);
        c["crashed"] = capped(crashed);
        c["warn"] = capped(warn);
        c["reference"] = capped(reference);
        c["not_run"] = capped(not_run);
        return c;
    }
};

// The sheet ids' verdicts so far, counted as the result counts them, so the
// running screen adds up what the finished run will show; "items" is the
// number of sheet ids decided so far.
Json sheet_counts_so_far(const PluginRunReport& report) {
    const std::vector<RunSheetResult> results = sheet_results_so_far(report.scan.results, report.tests);
    VerdictCounts counts;
    for (const RunSheetResult& r : results) counts.add(r.verdict);
    // A crash or a hang that no sheet id carries is counted all the same, so
    // the running count never leaves it out; "crashed_apart" says how many.
    std::uint64_t apart = 0;
    for (const TestResult& t : report.tests)
        if (crashed_apart(t)) ++apart;
    counts.crashed += apart;
    Json c = counts.json();
    c["items"] = capped(results.size());
    c["crashed_apart"] = capped(apart);
    return c;
}

// A verdict of the static checks or of the contained load that failed.
bool scan_sheet_failed(const PluginRunReport& report) {
    for (const SheetResult& r : report.scan.results)
        if (r.verdict == Verdict::fail || r.verdict == Verdict::crashed) return true;
    return false;
}

}  // namespace

std::string_view stage_name(RunStage stage) {
    const auto n = static_cast<std::int32_t>(stage);
    return n >= 0 && n <= static_cast<std::int32_t>(RunStage::judge) ? run_stage_word(stage) : "save";
}

Json test_entry_json(const TestResult& test, std::uint64_t index, bool finished) {
    const TestDefinition* d = test.definition;
    Json e = Json::object();
    e["index"] = capped(index);
    e["id"] = d ? d->id : std::string();
    e["title"] = d ? d->title : std::string();
    e["group"] = d ? std::string(group_code(d->group)) : std::string();
    e["sheet_ids"] = d ? string_list(d->sheet_ids) : Json::array();
    e["class_name"] = text_or_null(test.class_name);
    e["supervisor"] = d && d->supervisor;
    e["editor"] = d && (d->needs & needs_desktop) != 0;
    e["reference"] = d && d->reference;
    if (finished) {
        e["verdict"] = std::string(shown_verdict(test.verdict));
        e["code"] = test.code;
        e["message"] = test.message;
    } else {
        e["verdict"] = nullptr;
        e["code"] = nullptr;
        e["message"] = nullptr;
    }
    e["duration_ms"] = capped(test.duration_ms);
    return e;
}

Json verdict_counts_json(const PluginRunReport& report) {
    VerdictCounts counts;
    std::uint64_t cancelled = 0;
    for (const TestResult& t : report.tests) {
        counts.add(t.verdict);
        if (t.code == "cancelled") ++cancelled;
    }
    Json c = counts.json();
    c["cancelled"] = capped(cancelled);
    return c;
}

std::string run_plan_json(const PluginRunReport& report, const RunEstimate& estimate,
                          const std::vector<std::uint64_t>* own_reason) {
    Json tests = Json::array();
    for (std::size_t i = 0; i < report.tests.size(); ++i) {
        Json entry = test_entry_json(report.tests[i], i, !report.tests[i].code.empty());
        // A test the plan will not run for its own reason: a stop leaves it
        // with that reason, not the stop's.
        entry["will_not_run"] = own_reason && report.tests[i].code.empty() &&
                                std::find(own_reason->begin(), own_reason->end(), i) != own_reason->end();
        tests.push_back(std::move(entry));
    }
    Json kinds = Json::array();
    for (const PluginKindDecision& k : report.kinds) {
        Json o = Json::object();
        o["class"] = k.class_id;
        o["class_name"] = k.class_name;
        o["label"] = kind_source_label(k);
        Json adjustments = Json::array();
        for (const KindAdjustment& a : k.adjustments) adjustments.push_back(a.sheet_id + ": " + a.change);
        o["adjustments"] = std::move(adjustments);
        kinds.push_back(std::move(o));
    }
    Json p = Json::object();
    p["tests"] = std::move(tests);
    p["estimate"] = estimate_value(estimate, {});
    p["preset"] = std::string(preset_name(report.selection.preset));
    p["strictness"] = std::string(strictness_key(report.strictness));
    p["plugin_kind"] = plugin_kind_option_text(report.selection.plugin_kind);
    p["kinds"] = std::move(kinds);
    p["contained"] = report.scan.containment == "contained";
    p["sheet_counts"] = sheet_counts_so_far(report);
    p["scan_failed"] = scan_sheet_failed(report);
    return json::write_compact(p);
}

std::string run_event_json(const RunEvent& e, std::string& type) {
    Json p = Json::object();
    switch (e.type) {
    case RunEventType::stage_started:
    case RunEventType::stage_finished:
        type = "run_stage";
        p["stage"] = std::string(stage_name(e.stage));
        p["state"] = e.type == RunEventType::stage_started ? "started" : "finished";
        break;
    case RunEventType::plan_ready:
        type = "run_plan";
        return e.report && e.estimate ? run_plan_json(*e.report, *e.estimate, e.batch) : std::string("{}");
    case RunEventType::runner_started:
    case RunEventType::runner_finished:
        type = "run_runner";
        p["session"] = e.session;
        p["state"] = e.type == RunEventType::runner_started ? "started" : "finished";
        p["tests"] = capped(e.batch ? e.batch->size() : 0);
        p["outcome"] = session_outcome(e);
        break;
    case RunEventType::test_started:
    case RunEventType::test_finished: {
        type = "run_test";
        const bool finished = e.type == RunEventType::test_finished;
        p["state"] = finished ? "finished" : "started";
        p["session"] = e.session;
        if (e.report && e.test < e.report->tests.size())
            p["test"] = test_entry_json(e.report->tests[e.test], e.test, finished);
        else
            p["test"] = nullptr;
        if (finished && e.report) p["sheet_counts"] = sheet_counts_so_far(*e.report);
        break;
    }
    default: {
        // Watch samples, and any kind a later core adds.
        type = "run_watch";
        const SessionWatch w = e.watch ? *e.watch : SessionWatch{};
        p["session"] = e.session;
        p["job_memory_bytes"] = capped(w.job_memory_bytes);
        p["job_memory_max_bytes"] = capped(w.job_memory_max_bytes);
        p["processes"] = w.processes;
        p["max_processes"] = w.max_processes;
        p["available_bytes"] = capped(w.available_bytes);
        p["free_min_bytes"] = capped(w.free_min_bytes);
        break;
    }
    }
    return json::write_compact(p);
}

std::string run_finished_json(const PluginRunReport& report) {
    Json tests = Json::array();
    for (std::size_t i = 0; i < report.tests.size(); ++i) tests.push_back(test_entry_json(report.tests[i], i, true));
    Json sheets = Json::array();
    for (const RunSheetResult& s : report.sheet_results) {
        Json o = Json::object();
        o["sheet_id"] = s.sheet_id;
        o["verdict"] = std::string(shown_verdict(s.verdict));
        o["code"] = s.code;
        o["message"] = s.message;
        sheets.push_back(std::move(o));
    }
    Json p = Json::object();
    p["run_id"] = text_or_null(report.run_id);
    p["exit_code"] = run_exit_code(report);
    p["cancelled"] = was_cancelled(report);
    p["planned"] = report.planned;
    p["saved"] = report.saved;
    p["save_error"] = text_or_null(report.save_error);
    p["run_json"] = text_or_null(report.run_json_path);
    p["duration_ms"] = capped(report.duration_ms);
    p["contained"] = report.scan.containment == "contained";
    p["consent"] = text_or_null(report.scan.consent);
    p["errors"] = string_list(report.errors);
    p["counts"] = verdict_counts_json(report);
    // The tests unrun for a reason of their own that no runner took and no
    // time was spent on: a stopped run counts them among the tests left at
    // the stop, as its stored record does.
    std::uint64_t unrun_own = 0;
    for (const TestResult& t : report.tests)
        if (t.verdict == Verdict::not_run && t.code != "cancelled" && t.session == 0 && t.duration_ms == 0) ++unrun_own;
    p["unrun_own"] = capped(unrun_own);
    p["tests"] = std::move(tests);
    p["sheets"] = std::move(sheets);
    return json::write_compact(p);
}

}  // namespace quarnel::core::gui_messages

