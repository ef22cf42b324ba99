#include "core/run/run_document.h"

#include <cstdio>
#include <map>

#include "core/catalogue/profile.h"
#include "core/catalogue/strictness.h"
#include "core/protocol/crash_record.h"
#include "core/protocol/vm_profile.h"
#include "core/run/run_profile.h"
#include "core/run/window_seen.h"
#include "core/run_model/run_reader.h"
#include "core/run_model/run_stop.h"
#include "core/run_model/run_writer.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {

using json::Json;

namespace {

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

std::vector<run_model::KindDecision> kind_records(const std::vector<PluginKindDecision>& kinds) {
    std::vector<run_model::KindDecision> out;
    out.reserve(kinds.size());
    for (const PluginKindDecision& d : kinds) {
        run_model::KindDecision k;
        k.class_id = d.class_id;
        k.class_name = d.class_name;
        k.sub_categories = d.sub_categories;
        k.source = d.source;
        k.kinds = d.kinds;
        for (const KindAdjustment& a : d.adjustments) k.adjustments.push_back({a.kind, a.test, a.sheet_id, a.change});
        out.push_back(std::move(k));
    }
    return out;
}

run_model::Plan plan_record(const PluginRunReport& r) {
    run_model::Plan plan;
    plan.preset = std::string(preset_name(r.selection.preset));
    plan.strictness = std::string(strictness_key(r.strictness));
    plan.only = r.selection.only;
    plan.class_id = ascii_upper(r.selection.class_id);
    plan.seed = static_cast<std::int64_t>(r.seed);
    plan.errors = r.errors;
    plan.planned = r.planned;
    plan.compare = r.compare;
    plan.baseline = r.baseline;
    plan.plugin_kind = plugin_kind_option_text(r.selection.plugin_kind);
    plan.kinds = kind_records(r.kinds);
    return plan;
}

std::vector<run_model::Evidence> evidence_records(const std::vector<EvidenceFile>& files) {
    std::vector<run_model::Evidence> out;
    out.reserve(files.size());
    for (const EvidenceFile& f : files)
        out.push_back({f.file, static_cast<std::int64_t>(f.bytes), f.sha256, run_model::artifact_kind(f.file),
                       run_model::is_hazardous_artifact(f.file)});
    return out;
}

// The compact text of the object the document holds for a test's
// measurement or timing text: an object read off the wire as it came (its
// text is that value's compact form), text in compact form as it stands,
// other text that opens an object as its parse (null when it does not
// parse), anything else as its object or else {}.
json::ObjectText measured_text(const json::ObjectText& measured) {
    if (measured.value() != nullptr && measured.value()->is_object()) return measured;
    const std::string& text = measured.text();
    if (text.size() >= 2 && text.front() == '{' && text != "{}") {
        if (json::is_compact_text(text)) return measured;
        auto parsed = json::parse(text);
        return json::ObjectText(parsed ? json::write_compact(*parsed) : std::string("null"));
    }
    return json::ObjectText(json::write_compact(object_from_json_text(text)));
}

run_model::Test test_record(const TestResult& t) {
    const TestDefinition& d = *t.definition;
    run_model::Test e;
    e.test = d.id;
    e.title = d.title;
    e.group = std::string(group_code(d.group));
    e.sheet_ids = d.sheet_ids;
    e.class_id = t.class_id;
    e.class_name = t.class_name;
    e.verdict = std::string(verdict_name(t.verdict));
    e.code = t.code;
    e.message = t.message;
    e.reference = d.reference;
    e.limit_ms = t.limit_ms != 0 ? t.limit_ms : d.limit_ms;
    e.session = t.session;
    e.measurements = measured_text(t.measurements);
    e.evidence = evidence_records(t.evidence);
    run_model::read_pictures(e);
    if (t.has_stop) e.stop = stop_record(t.stop);
    e.sources = d.sources;
    for (const SheetVerdict& v : t.sheet_verdicts)
        e.sheet_verdicts.push_back({v.sheet_id, std::string(verdict_name(v.verdict)), v.code, v.message});
    e.duration_ms = t.duration_ms;
    e.timings = measured_text(t.timings);
    if (!t.checkpoints.empty()) {
        auto parsed = json::parse(t.checkpoints);
        e.checkpoints = parsed ? json::write_compact(*parsed) : std::string("[]");
    }
    return e;
}

std::vector<run_model::SheetResult> result_records(const std::vector<RunSheetResult>& results) {
    std::vector<run_model::SheetResult> out;
    out.reserve(results.size());
    for (const RunSheetResult& r : results) {
        run_model::SheetResult e;
        e.sheet_id = r.sheet_id;
        e.verdict = std::string(verdict_name(r.verdict));
        e.code = r.code;
        e.message = r.message;
        e.sources = r.sources;
        for (const SheetContribution& c : r.from) e.from.push_back({c.source, std::string(verdict_name(c.verdict))});
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<run_model::Older> older_record(const PluginRunReport& r) {
    if (r.older.empty()) return std::nullopt;
    run_model::Older o;
    const auto& i = r.older_inspection;
    o.input = i ? i->path : r.older;
    o.accepted = i && i->accepted && i->error.empty();
    if (i) o.hash = i->plugin_sha256;
    o.recorded = r.recorded;
    o.baseline_run = r.baseline_run;
    return o;
}

std::vector<run_model::Session> session_records(const PluginRunReport& r) {
    std::vector<run_model::Session> out;
    out.reserve(r.sessions.size());
    for (std::size_t i = 0; i < r.sessions.size(); ++i) {
        const SessionResult& s = r.sessions[i];
        run_model::Session e;
        e.number = static_cast<std::int64_t>(i + 1);
        if (i < r.session_tests.size())
            for (std::uint64_t index : r.session_tests[i])
                if (index < r.tests.size() && r.tests[index].definition) e.tests.push_back(r.tests[index].definition->id);
        e.plugin = i < r.session_plugins.size() ? r.session_plugins[i] : std::string("current");
        e.outcome = outcome_name(s.outcome);
        e.outcome_code = s.outcome == SessionOutcome::completed ? std::string() : s.code;
        e.processes_created = s.processes_created;
        e.processes_left = s.processes_left;
        e.all_exited = s.all_exited;
        e.duration_ms = static_cast<std::int64_t>(s.duration_ms);
        out.push_back(std::move(e));
    }
    return out;
}

void fill_scan_part(const PluginRunReport& r, run_model::Document& d) {
    d.schema = std::string(run_model::kSchema);
    d.mode = "run";
    d.scan = scan_report_json(r.scan);
    // The machine's desktop check said a desktop was there; a run that could
    // make no window on it says what it saw.
    if (const std::string unmade = no_window_made_reason(r); !unmade.empty())
        if (Json* env = d.scan.is_object() && d.scan.contains("environment") ? &d.scan["environment"] : nullptr;
            env != nullptr && env->is_object())
            (*env)["desktop"] = Json::object({{"available", false}, {"reason", unmade}});
    std::string ignored;
    run_model::read_scan_facts(d.scan, d.facts, ignored, run_model::lenient_reading());
}

}  // namespace

Json object_from_json_text(std::string_view text) {
    if (text.empty() || text == "{}") return Json::object();
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return Json::object();
    return *parsed;
}

std::string hex64_text(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

run_model::Stop stop_record(const TestStop& s) {
    run_model::Stop o;
    o.kind = outcome_name(s.kind);
    o.code = s.code;
    o.message = s.message;
    o.phase = s.phase;
    o.call = s.call;
    o.limit = s.limit;
    o.observed = s.observed;
    if (s.kind != SessionOutcome::crashed) return o;
    run_model::Crash& c = o.crash.emplace();
    if (s.exception_code != 0) c.exception = hex32_text(s.exception_code);
    if (s.exception_address != 0) c.exception_address = hex64_text(s.exception_address);
    c.location = s.location;
    c.module = s.module;
    switch (s.access) {
    case 1: c.access = "read"; break;
    case 2: c.access = "write"; break;
    case 3: c.access = "execute"; break;
    default: break;
    }
    if (s.access != 0) c.access_address = hex64_text(s.access_address);
    if (s.buffer_side != 0) c.buffer = protocol::describe_buffer_location(s.buffer_side, s.buffer_tag);
    c.dump = s.dump;
    c.dump_error = s.dump_error;
    return o;
}

void set_comparisons(run_model::Document& d, const PluginRunReport& r) {
    d.comparison = r.comparison.empty() ? Json(nullptr) : object_from_json_text(r.comparison);
    d.run.comparison = r.timing_comparison.empty() ? Json(nullptr) : object_from_json_text(r.timing_comparison);
}

// A run asked to be kept that is not ends as a tool failure: the exit code
// follows the save.
void set_save_outcome(run_model::Document& d, const PluginRunReport& r) {
    d.run.saved = r.saved;
    d.run.save_error = r.save_error;
    d.exit_code = run_exit_code(r);
}

// A run that stopped says so in its document's error (the scan's error, null
// in any run that got to its tests): the stop its tests carry, or one that
// came after the last test was given to a runner and left none to carry it
// (our copy found changed as the last session ended, the user's stop).
void set_stop_error(run_model::Document& d, const PluginRunReport& r) {
    if (!d.scan.is_object() || (d.scan.contains("error") && !d.scan["error"].is_null())) return;
    run_model::RunStop stop = run_model::run_stop(d);
    if (!stop.stopped()) {
        const std::string& copy = r.copy_problem.empty() ? r.scan.copy_problem : r.copy_problem;
        if (!copy.empty()) {
            stop.cause = run_model::RunStopCause::copy_changed;
            stop.reason = copy;
        } else if (r.stopped) {
            stop.cause = run_model::RunStopCause::user;
        }
        stop.code = run_model::run_stop_code(stop.cause);
    }
    if (stop.stopped()) d.scan["error"] = run_model::run_stop_text(stop);
}

run_model::Document scan_part_of(const PluginRunReport& r) {
    run_model::Document d;
    fill_scan_part(r, d);
    d.plan = plan_record(r);
    return d;
}

run_model::Document run_document_of(const PluginRunReport& r) {
    run_model::Document d;
    fill_scan_part(r, d);
    d.plan = plan_record(r);
    for (const ThresholdKey& key : threshold_key_table()) {
        d.thresholds[std::string(key.key)] = key_member_value(r.thresholds, key);
        for (const std::string& written : r.threshold_sources)
            if (written == key.key) {
                d.threshold_sources.emplace_back(key.key);
                break;
            }
    }
    d.tests.reserve(r.tests.size());
    for (const TestResult& t : r.tests)
        if (t.definition) d.tests.push_back(test_record(t));
    d.sessions = session_records(r);
    d.results = result_records(r.sheet_results);
    set_comparisons(d, r);
    d.older = older_record(r);
    run_model::Profile& profile = d.profile.emplace();
    profile.name = r.profile_name;
    profile.file_sha256 = r.profile_sha256;
    if (!r.profile_values.empty()) profile.values = object_from_json_text(r.profile_values);
    if (r.planned) {
        d.snapshot = run_model::Snapshot{r.snapshot_recorded, r.snapshot_problems};
        std::vector<Json>& tools = d.external_tools.emplace();
        for (const ExternalToolRun& t : r.external_tools) tools.push_back(object_from_json_text(write_tool_evidence(t)));
        d.pluginval_criteria = object_from_json_text(pluginval_levels_json(run_pluginval_estimate(r)));
    }
    d.run.started_at = r.started_at;
    d.run.duration_ms = static_cast<std::int64_t>(r.duration_ms);
    d.run.id = r.run_id;
    set_save_outcome(d, r);
    d.run.observation = observation_json(r.observation);
    d.run.vm = vm_json(r);
    set_stop_error(d, r);
    return d;
}

std::string run_report_json(const PluginRunReport& report) {
    return run_model::write_run_document(run_document_of(report));
}

Json observation_json(const Observation& o) {
    Json out = Json::object();
    out["depth"] = "standard";
    out["polls"] = o.polls;
    out["poll_failures"] = o.poll_failures;
    Json processes = Json::array();
    for (const ObservedProcess& p : o.processes) {
        Json e = Json::object();
        e["session"] = p.session;
        e["process_id"] = p.process_id;
        e["parent_process_id"] = p.parent_process_id == 0 ? Json(nullptr) : Json(p.parent_process_id);
        e["name"] = text_or_null(p.name);
        e["path"] = text_or_null(p.path);
        e["started_ms"] = p.started_ms;
        e["ended_ms"] = p.ended_ms ? Json(*p.ended_ms) : Json(nullptr);
        e["exit_code"] = p.exit_code ? Json(*p.exit_code) : Json(nullptr);
        e["left"] = p.left;
        e["during"] = p.during;
        processes.push_back(std::move(e));
    }
    out["processes"] = std::move(processes);
    out["processes_dropped"] = o.processes_dropped;
    Json connections = Json::array();
    for (const ObservedConnection& c : o.connections) {
        Json e = Json::object();
        e["session"] = c.session;
        e["protocol"] = c.protocol;
        e["listening"] = c.listening;
        e["local_address"] = c.local_address;
        e["local_port"] = c.local_port;
        e["remote_address"] = text_or_null(c.remote_address);
        e["remote_port"] = c.listening ? Json(nullptr) : Json(c.remote_port);
        e["state"] = text_or_null(c.state);
        e["loopback"] = c.loopback;
        e["process"] = text_or_null(c.process);
        e["first_ms"] = c.first_ms;
        e["during"] = c.during;
        e["seen"] = c.seen;
        connections.push_back(std::move(e));
    }
    out["connections"] = std::move(connections);
    out["connections_dropped"] = o.connections_dropped;
    return out;
}

Json vm_json(const PluginRunReport& r) {
    if (!r.vm_listed) return nullptr;
    const bool onedrive = r.scan.pseudo_user && r.scan.pseudo_user->onedrive;
    Json files = Json::array();
    for (const VmFileEntry& f : r.vm_files) {
        Json e = Json::object();
        e["path"] = f.path;
        e["directory"] = f.directory;
        e["link"] = f.link;
        e["bytes"] = f.bytes;
        e["sha256"] = text_or_null(f.sha256);
        e["location"] = protocol::write_location_name(protocol::classify_write_location(f.path, onedrive));
        files.push_back(std::move(e));
    }
    Json out = Json::object();
    out["files"] = std::move(files);
    out["dropped"] = r.vm_dropped;
    out["kept"] = r.vm_kept;
    return out;
}

PluginvalLevelEstimate run_pluginval_estimate(const PluginRunReport& report) {
    std::vector<PluginvalEvidence> list;
    for (const TestResult& t : report.tests)
        if (t.definition) list.push_back(PluginvalEvidence{t.definition->id, t.verdict, t.code, t.message});
    // A sheet id only a reference verdict decided counts for no aspect: the
    // estimate rests on what was judged.
    for (const RunSheetResult& r : report.sheet_results)
        if (r.verdict != Verdict::reference) list.push_back(PluginvalEvidence{r.sheet_id, r.verdict, r.code, r.message});
    return estimate_pluginval_levels(list);
}

std::string external_tool_measurements(const ExternalToolRun& run) {
    Json o = Json::object();
    o["tool"] = run.tool;
    o["version"] = text_or_null(run.version);
    o["strictness_level"] = 10;
    o["exit_code"] = run.exit_code ? Json(*run.exit_code) : Json(nullptr);
    o["stop"] = run.stop;
    o["app_container"] = run.app_container;
    return json::write_compact(o);
}

}  // namespace quarnel::core
