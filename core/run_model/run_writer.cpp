#include "core/run_model/run_writer.h"

namespace quarnel::core::run_model {
namespace {

using json::StreamWriter;

void emit_evidence(StreamWriter& w, const std::vector<Evidence>& files) {
    w.begin_array();
    for (const Evidence& f : files) {
        w.begin_object();
        w.member("file", f.file);
        w.member("bytes", f.bytes.value_or(0));
        w.member("sha256", f.sha256);
        w.member("kind", f.kind);
        w.member("hazardous", f.hazardous);
        w.end_object();
    }
    w.end_array();
}

void emit_crash(StreamWriter& w, const Crash& c) {
    w.begin_object();
    w.member_or_null("exception_code", c.exception);
    w.member_or_null("exception_address", c.exception_address);
    w.member("location", c.location);
    w.member_or_null("module", c.module);
    w.member_or_null("access", c.access);
    w.member_or_null("access_address", c.access_address);
    w.member_or_null("buffer", c.buffer);
    w.member_or_null("dump", c.dump);
    w.member_or_null("dump_error", c.dump_error);
    w.end_object();
}

// A test's measurement or timing object: the value read with it, else its
// compact text, in its place.
void emit_measured(StreamWriter& w, std::string_view name, const json::ObjectText& text) {
    w.key(name);
    if (text.empty()) w.null();
    else if (const json::Json* value = text.value()) w.tree(*value);
    else w.text(text.text());
}

void emit_test(StreamWriter& w, const Test& t) {
    w.begin_object();
    w.member("test", t.test);
    w.member("title", t.title);
    w.member("group", t.group);
    w.strings("sheet_ids", t.sheet_ids);
    w.member_or_null("class", t.class_id);
    w.member_or_null("class_name", t.class_name);
    w.member("verdict", t.verdict);
    w.member("code", t.code);
    w.member("message", t.message);
    w.member("reference", t.reference);
    w.member("limit_ms", t.limit_ms);
    w.key("session");
    if (t.session == 0) w.null();
    else w.integer(t.session);
    emit_measured(w, "measurements", t.measurements);
    w.key("evidence");
    emit_evidence(w, t.evidence);
    w.key("stop");
    if (t.stop) emit_stop(w, *t.stop);
    else w.null();
    w.key("sources");
    emit_sources(w, t.sources);
    if (!t.sheet_verdicts.empty()) {
        w.key("sheet_verdicts");
        w.begin_array();
        for (const SheetVerdict& v : t.sheet_verdicts) {
            w.begin_object();
            w.member("sheet_id", v.sheet_id);
            w.member("verdict", v.verdict);
            w.member("code", v.code);
            w.member("message", v.message);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
}

void emit_test_timing(StreamWriter& w, const Test& t) {
    w.begin_object();
    w.member("test", t.test);
    w.member_or_null("class", t.class_id);
    w.member("duration_ms", t.duration_ms);
    emit_measured(w, "timings", t.timings);
    if (!t.checkpoints.empty()) {
        w.key("checkpoints");
        w.text(t.checkpoints);
    }
    w.end_object();
}

void emit_session(StreamWriter& w, const Session& s) {
    w.begin_object();
    w.member("number", s.number);
    w.strings("tests", s.tests);
    w.member("plugin", s.plugin);
    w.member("outcome", s.outcome);
    w.member("outcome_code", s.outcome_code);
    w.member("processes_created", s.processes_created);
    w.member("processes_left", s.processes_left);
    w.member("all_exited", s.all_exited);
    w.end_object();
}

void emit_results(StreamWriter& w, const std::vector<SheetResult>& results) {
    w.begin_array();
    for (const SheetResult& r : results) {
        w.begin_object();
        w.member("sheet_id", r.sheet_id);
        w.member("verdict", r.verdict);
        w.member("code", r.code);
        w.member("message", r.message);
        w.key("sources");
        emit_sources(w, r.sources);
        w.key("from");
        emit_contributions(w, r.from);
        w.end_object();
    }
    w.end_array();
}

void emit_older(StreamWriter& w, const std::optional<Older>& older) {
    if (!older) {
        w.null();
        return;
    }
    w.begin_object();
    w.member("input", older->input);
    w.member("accepted", older->accepted);
    w.member_or_null("hash", older->hash);
    w.key("recorded");
    if (older->recorded) w.boolean(*older->recorded);
    else w.null();
    w.member_or_null("baseline_run", older->baseline_run);
    w.end_object();
}

void emit_run_section(StreamWriter& w, const Document& d) {
    const RunSection& r = d.run;
    w.begin_object();
    w.member("started_at", r.started_at);
    w.member("duration_ms", r.duration_ms);
    w.key("session_duration_ms");
    w.begin_array();
    for (const Session& s : d.sessions) w.integer(s.duration_ms);
    w.end_array();
    w.key("tests");
    w.begin_array();
    for (const Test& t : d.tests) emit_test_timing(w, t);
    w.end_array();
    w.key("comparison");
    w.tree(r.comparison);
    w.member_or_null("id", r.id);
    w.member("saved", r.saved);
    w.member_or_null("save_error", r.save_error);
    w.key("observation");
    w.tree(r.observation);
    w.key("vm");
    w.tree(r.vm);
    w.end_object();
}

// The scan's members in their order, the run's own four in their places.
void emit_scan_part(StreamWriter& w, const Document& d) {
    for (auto it = d.scan.begin(); it != d.scan.end(); ++it) {
        const std::string& name = it.key();
        if (name == "schema") {
            w.member("schema", d.schema);
        } else if (name == "mode") {
            w.member("mode", d.mode);
        } else if (name == "results") {
            w.key("results");
            emit_results(w, d.results);
        } else if (name == "exit_code") {
            w.member("exit_code", d.exit_code);
        } else {
            w.key(name);
            w.tree(it.value());
        }
    }
}

}  // namespace

void emit_sources(StreamWriter& w, const std::vector<SheetSource>& sources) {
    w.begin_array();
    for (const SheetSource& s : sources) {
        w.begin_object();
        w.member("title", s.title);
        w.member("url", s.url);
        w.member("section", s.section);
        w.member("checked_on", s.checked_on);
        w.end_object();
    }
    w.end_array();
}

void emit_contributions(StreamWriter& w, const std::vector<Contribution>& from) {
    w.begin_array();
    for (const Contribution& c : from) {
        w.begin_object();
        w.member("source", c.source);
        w.member("verdict", c.verdict);
        w.end_object();
    }
    w.end_array();
}

void emit_stop(StreamWriter& w, const Stop& s) {
    w.begin_object();
    w.member("kind", s.kind);
    w.member("code", s.code);
    w.member("message", s.message);
    w.member("phase", s.phase);
    w.member_or_null("call", s.call);
    w.member("limit", s.limit);
    w.member("observed", s.observed);
    w.key("crash");
    if (s.crash) emit_crash(w, *s.crash);
    else w.null();
    w.end_object();
}

void emit_kind_decision(StreamWriter& w, const KindDecision& k) {
    w.begin_object();
    w.member("class", k.class_id);
    w.member("class_name", k.class_name);
    w.member("sub_categories", k.sub_categories);
    w.member("source", k.source);
    w.strings("kinds", k.kinds);
    w.key("adjustments");
    w.begin_array();
    for (const KindAdjustment& a : k.adjustments) {
        w.begin_object();
        w.member("kind", a.kind);
        w.member("test", a.test);
        w.member("sheet_id", a.sheet_id);
        w.member("change", a.change);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

void emit_plan(StreamWriter& w, const Plan& p) {
    w.begin_object();
    w.member("preset", p.preset);
    w.member("strictness", p.strictness);
    w.strings("only", p.only);
    w.member_or_null("class", p.class_id);
    w.member("seed", p.seed);
    w.strings("errors", p.errors);
    w.member("planned", p.planned);
    w.member("compare", p.compare);
    w.member_or_null("baseline", p.baseline);
    w.member("plugin_kind", p.plugin_kind);
    w.key("kinds");
    w.begin_array();
    for (const KindDecision& k : p.kinds) emit_kind_decision(w, k);
    w.end_array();
    w.end_object();
}

void emit_profile(StreamWriter& w, const Profile& p) {
    w.begin_object();
    w.member("name", p.name);
    w.member_or_null("file_sha256", p.file_sha256);
    w.key("values");
    w.tree(p.values);
    w.end_object();
}

std::string compact_strings(const std::vector<std::string>& list) {
    std::string out;
    StreamWriter w(out, 0);
    w.begin_array();
    for (const std::string& s : list) w.string(s);
    w.end_array();
    return out;
}

std::string write_run_document(const Document& d) {
    std::string out;
    out.reserve(d.tests.size() * 1536 + 65536);
    StreamWriter w(out);
    w.begin_object();
    emit_scan_part(w, d);
    w.key("plan");
    emit_plan(w, d.plan);
    w.key("thresholds");
    w.tree(d.thresholds);
    w.key("threshold_sources");
    w.begin_object();
    for (const std::string& key : d.threshold_sources) w.member(key, "profile");
    w.end_object();
    w.key("tests");
    w.begin_array();
    for (const Test& t : d.tests) emit_test(w, t);
    w.end_array();
    w.key("sessions");
    w.begin_array();
    for (const Session& s : d.sessions) emit_session(w, s);
    w.end_array();
    w.key("comparison");
    w.tree(d.comparison);
    w.key("older");
    emit_older(w, d.older);
    w.key("profile");
    if (d.profile) emit_profile(w, *d.profile);
    else w.null();
    w.key("snapshot");
    if (d.snapshot) {
        w.begin_object();
        w.strings("recorded", d.snapshot->recorded);
        w.strings("problems", d.snapshot->problems);
        w.end_object();
    } else {
        w.null();
    }
    w.key("external_tools");
    if (d.external_tools) {
        w.begin_array();
        for (const json::Json& tool : *d.external_tools) w.tree(tool);
        w.end_array();
    } else {
        w.null();
    }
    w.key("pluginval_criteria");
    w.tree(d.pluginval_criteria);
    w.key("run");
    emit_run_section(w, d);
    w.end_object();
    out.push_back('\n');
    return out;
}

}  // namespace quarnel::core::run_model
