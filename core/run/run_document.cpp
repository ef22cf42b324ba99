#include "core/run/run_document.h"

#include <cstdio>
#include <map>

#include "core/catalogue/profile.h"
#include "core/catalogue/strictness.h"
#include "core/protocol/crash_record.h"
#include "core/protocol/vm_profile.h"
#include "core/run/run_profile.h"
#include "core/store/run_record.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {

using json::Json;

namespace {

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json strings(const std::vector<std::string>& list) {
    Json out = Json::array();
    for (const std::string& s : list) out.push_back(s);
    return out;
}


Json kinds_json(const std::vector<PluginKindDecision>& kinds) {
    Json out = Json::array();
    for (const PluginKindDecision& d : kinds) {
        Json k = Json::object();
        k["class"] = d.class_id;
        k["class_name"] = d.class_name;
        k["sub_categories"] = d.sub_categories;
        k["source"] = d.source;
        k["kinds"] = strings(d.kinds);
        Json adjustments = Json::array();
        for (const KindAdjustment& a : d.adjustments)
            adjustments.push_back(
                Json::object({{"kind", a.kind}, {"test", a.test}, {"sheet_id", a.sheet_id}, {"change", a.change}}));
        k["adjustments"] = adjustments;
        out.push_back(std::move(k));
    }
    return out;
}

Json plan_json(const PluginRunReport& r) {
    Json plan = Json::object();
    plan["preset"] = std::string(preset_name(r.selection.preset));
    plan["strictness"] = std::string(strictness_key(r.strictness));
    plan["only"] = strings(r.selection.only);
    plan["class"] = text_or_null(ascii_upper(r.selection.class_id));
    plan["seed"] = r.seed;
    plan["errors"] = strings(r.errors);
    plan["planned"] = r.planned;
    plan["compare"] = r.compare;
    plan["baseline"] = text_or_null(r.baseline);
    plan["plugin_kind"] = plugin_kind_option_text(r.selection.plugin_kind);
    plan["kinds"] = kinds_json(r.kinds);
    return plan;
}

Json evidence_json(const std::vector<EvidenceFile>& files) {
    Json out = Json::array();
    for (const EvidenceFile& f : files) {
        Json e = Json::object();
        e["file"] = f.file;
        e["bytes"] = f.bytes;
        e["sha256"] = f.sha256;
        e["kind"] = artifact_kind(f.file);
        e["hazardous"] = is_hazardous_artifact(f.file);
        out.push_back(std::move(e));
    }
    return out;
}

// Each test's catalogue sources, written once per run for all its classes.
using SourcesCache = std::map<const TestDefinition*, Json>;

const Json& definition_sources(const TestDefinition& d, SourcesCache& cache) {
    auto it = cache.find(&d);
    if (it != cache.end()) return it->second;
    return cache.emplace(&d, sources_json(d.sources)).first->second;
}

// A measurement or timing object of a test, kept as the compact JSON text it
// came as. When the tree is only written, the text is carried over unparsed.
Json measured_object(const std::string& text, bool only_written) {
    if (only_written && text.size() >= 2 && text.front() == '{' && text != "{}") return json::json_text(text);
    return object_from_json_text(text);
}

Json test_json(const TestResult& t, SourcesCache& cache, bool only_written) {
    const TestDefinition& d = *t.definition;
    Json e = Json::object();
    e["test"] = d.id;
    e["title"] = d.title;
    e["group"] = std::string(group_code(d.group));
    e["sheet_ids"] = strings(d.sheet_ids);
    e["class"] = text_or_null(t.class_id);
    e["class_name"] = text_or_null(t.class_name);
    e["verdict"] = std::string(verdict_name(t.verdict));
    e["code"] = t.code;
    e["message"] = t.message;
    e["reference"] = d.reference;
    e["limit_ms"] = t.limit_ms != 0 ? t.limit_ms : d.limit_ms;
    e["session"] = t.session == 0 ? Json(nullptr) : Json(t.session);
    e["measurements"] = measured_object(t.measurements, only_written);
    e["evidence"] = evidence_json(t.evidence);
    e["stop"] = t.has_stop ? crash_json(t.stop) : Json(nullptr);
    e["sources"] = definition_sources(d, cache);
    if (!t.sheet_verdicts.empty()) {
        Json list = Json::array();
        for (const SheetVerdict& v : t.sheet_verdicts)
            list.push_back(Json::object({{"sheet_id", v.sheet_id},
                                         {"verdict", std::string(verdict_name(v.verdict))},
                                         {"code", v.code},
                                         {"message", v.message}}));
        e["sheet_verdicts"] = std::move(list);
    }
    return e;
}

Json test_timing_json(const TestResult& t, bool only_written) {
    Json e = Json::object();
    e["test"] = t.definition->id;
    e["class"] = text_or_null(t.class_id);
    e["duration_ms"] = t.duration_ms;
    e["timings"] = measured_object(t.timings, only_written);
    if (!t.checkpoints.empty()) {
        auto parsed = json::parse(t.checkpoints);
        e["checkpoints"] = parsed ? *parsed : Json::array();
    }
    return e;
}

Json results_json(const std::vector<RunSheetResult>& results) {
    Json out = Json::array();
    for (const RunSheetResult& r : results) {
        Json e = Json::object();
        e["sheet_id"] = r.sheet_id;
        e["verdict"] = std::string(verdict_name(r.verdict));
        e["code"] = r.code;
        e["message"] = r.message;
        e["sources"] = sources_json(r.sources);
        Json from = Json::array();
        for (const SheetContribution& c : r.from)
            from.push_back(Json::object({{"source", c.source}, {"verdict", std::string(verdict_name(c.verdict))}}));
        e["from"] = std::move(from);
        out.push_back(std::move(e));
    }
    return out;
}

Json older_json(const PluginRunReport& r) {
    if (r.older.empty()) return nullptr;
    Json o = Json::object();
    const auto& i = r.older_inspection;
    o["input"] = i ? i->path : r.older;
    o["accepted"] = i && i->accepted && i->error.empty();
    o["hash"] = i ? text_or_null(i->plugin_sha256) : Json(nullptr);
    o["recorded"] = r.recorded ? Json(*r.recorded) : Json(nullptr);
    o["baseline_run"] = text_or_null(r.baseline_run);
    return o;
}

}  // namespace

Json object_from_json_text(std::string_view text) {
    if (text.empty() || text == "{}") return Json::object();
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return Json::object();
    return *parsed;
}

Json sources_json(const std::vector<SheetSource>& sources) {
    Json out = Json::array();
    for (const SheetSource& s : sources)
        out.push_back(
            Json::object({{"title", s.title}, {"url", s.url}, {"section", s.section}, {"checked_on", s.checked_on}}));
    return out;
}

std::string hex64_text(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

Json crash_json(const TestStop& s) {
    Json o = Json::object();
    o["kind"] = outcome_name(s.kind);
    o["code"] = s.code;
    o["message"] = s.message;
    o["phase"] = s.phase;
    o["call"] = text_or_null(s.call);
    o["limit"] = s.limit;
    o["observed"] = s.observed;
    if (s.kind != SessionOutcome::crashed) {
        o["crash"] = nullptr;
        return o;
    }
    Json c = Json::object();
    c["exception_code"] = s.exception_code == 0 ? Json(nullptr) : Json(hex32_text(s.exception_code));
    c["exception_address"] = s.exception_address == 0 ? Json(nullptr) : Json(hex64_text(s.exception_address));
    c["location"] = s.location;
    c["module"] = text_or_null(s.module);
    switch (s.access) {
    case 1: c["access"] = "read"; break;
    case 2: c["access"] = "write"; break;
    case 3: c["access"] = "execute"; break;
    default: c["access"] = nullptr; break;
    }
    c["access_address"] = s.access == 0 ? Json(nullptr) : Json(hex64_text(s.access_address));
    c["buffer"] = s.buffer_side == 0 ? Json(nullptr) : Json(protocol::describe_buffer_location(s.buffer_side, s.buffer_tag));
    c["dump"] = text_or_null(s.dump);
    c["dump_error"] = text_or_null(s.dump_error);
    o["crash"] = std::move(c);
    return o;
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
        if (t.definition) list.push_back(PluginvalEvidence{t.definition->id, t.verdict, t.code});
    for (const RunSheetResult& r : report.sheet_results) list.push_back(PluginvalEvidence{r.sheet_id, r.verdict, r.code});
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

namespace {

// The document; `only_written` lets the tests' measurement texts stand in the
// tree unparsed (json::json_text), for a tree that is written and dropped.
Json document_value(const PluginRunReport& r, bool with_tests, bool only_written) {
    Json doc = scan_report_json(r.scan);
    doc["schema"] = "quarnel.run/1";
    doc["mode"] = "run";
    doc["plan"] = plan_json(r);
    Json thresholds = Json::object();
    Json sources = Json::object();
    for (const ThresholdKey& key : threshold_key_table()) {
        thresholds[std::string(key.key)] = key_member_value(r.thresholds, key);
        for (const std::string& written : r.threshold_sources)
            if (written == key.key) {
                sources[std::string(key.key)] = "profile";
                break;
            }
    }
    doc["thresholds"] = std::move(thresholds);
    doc["threshold_sources"] = std::move(sources);
    Json tests = Json::array();
    Json timings = Json::array();
    SourcesCache sources_cache;
    for (const TestResult& t : r.tests) {
        if (!with_tests) break;
        if (!t.definition) continue;
        tests.push_back(test_json(t, sources_cache, only_written));
        timings.push_back(test_timing_json(t, only_written));
    }
    doc["tests"] = std::move(tests);
    Json sessions = Json::array();
    Json durations = Json::array();
    for (std::size_t i = 0; i < r.sessions.size(); ++i) {
        const SessionResult& s = r.sessions[i];
        Json e = Json::object();
        e["number"] = i + 1;
        Json ids = Json::array();
        if (i < r.session_tests.size())
            for (std::uint64_t index : r.session_tests[i])
                if (index < r.tests.size() && r.tests[index].definition) ids.push_back(r.tests[index].definition->id);
        e["tests"] = std::move(ids);
        e["plugin"] = i < r.session_plugins.size() ? r.session_plugins[i] : std::string("current");
        e["outcome"] = outcome_name(s.outcome);
        e["outcome_code"] = s.outcome == SessionOutcome::completed ? std::string() : s.code;
        e["processes_created"] = s.processes_created;
        e["processes_left"] = s.processes_left;
        e["all_exited"] = s.all_exited;
        sessions.push_back(std::move(e));
        durations.push_back(s.duration_ms);
    }
    doc["sessions"] = std::move(sessions);
    doc["results"] = results_json(r.sheet_results);
    doc["comparison"] = r.comparison.empty() ? Json(nullptr) : object_from_json_text(r.comparison);
    doc["older"] = older_json(r);
    Json profile = Json::object();
    profile["name"] = r.profile_name;
    profile["file_sha256"] = text_or_null(r.profile_sha256);
    profile["values"] = r.profile_values.empty() ? Json(nullptr) : object_from_json_text(r.profile_values);
    doc["profile"] = std::move(profile);
    if (r.planned) {
        doc["snapshot"] = Json::object({{"recorded", strings(r.snapshot_recorded)}, {"problems", strings(r.snapshot_problems)}});
        Json tools = Json::array();
        for (const ExternalToolRun& t : r.external_tools) tools.push_back(object_from_json_text(write_tool_evidence(t)));
        doc["external_tools"] = std::move(tools);
        doc["pluginval_criteria"] = object_from_json_text(pluginval_levels_json(run_pluginval_estimate(r)));
    } else {
        doc["snapshot"] = nullptr;
        doc["external_tools"] = nullptr;
        doc["pluginval_criteria"] = nullptr;
    }
    doc["exit_code"] = run_exit_code(r);
    Json run = Json::object();
    run["started_at"] = r.started_at;
    run["duration_ms"] = r.duration_ms;
    run["session_duration_ms"] = std::move(durations);
    run["tests"] = std::move(timings);
    run["comparison"] = r.timing_comparison.empty() ? Json(nullptr) : object_from_json_text(r.timing_comparison);
    run["id"] = text_or_null(r.run_id);
    run["saved"] = r.saved;
    run["save_error"] = text_or_null(r.save_error);
    run["observation"] = observation_json(r.observation);
    run["vm"] = vm_json(r);
    doc["run"] = std::move(run);
    return doc;
}

}  // namespace

Json run_report_value(const PluginRunReport& r, bool with_tests) { return document_value(r, with_tests, false); }

std::string run_report_json(const PluginRunReport& report) {
    return json::write_indented(document_value(report, true, true)) + "\n";
}

}  // namespace quarnel::core
