#include "core/store/run_record.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "core/run_model/headline.h"
#include "core/run_model/narrowed.h"
#include "core/run_model/run_reader.h"
#include "core/run_model/run_writer.h"
#include "core/json/member_reader.h"
#include "core/platform/text.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

using json::Json;

// The lenient readers below read what the shared reader accepts and drop its
// problems: a refused member reads as the default.
json::MemberReader record_reader(const Json* value) {
    static const Json none;
    return json::MemberReader(value != nullptr ? *value : none);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

const Json* member_view(const Json* value, std::string_view name) { return record_reader(value).find(name); }

std::string string_member(const Json* value, std::string_view name) {
    json::MemberReader read = record_reader(value);
    const std::string* text = read.read_string(name, 0, std::string::npos);
    return text != nullptr ? *text : std::string();
}

std::int64_t int_member(const Json* value, std::string_view name) {
    return record_reader(value)
        .read_int(name, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())
        .value_or(0);
}

bool bool_member(const Json* value, std::string_view name) { return record_reader(value).read_bool(name).value_or(false); }

std::string json_text_or(const Json* value, std::string_view default_text) {
    if (value == nullptr || value->is_null()) return std::string(default_text);
    return json::write_compact(*value);
}

std::size_t array_size(const Json* value) { return value != nullptr && value->is_array() ? value->size() : 0; }

std::string file_stem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string relative_to_folder(std::string_view path, std::string_view folder) {
    const std::string p = strip_long_path_prefix(path);
    const std::string f = strip_long_path_prefix(folder);
    if (!f.empty() && p.size() >= f.size() + 2 && equals_ignoring_case(std::string_view(p).substr(0, f.size()), f) &&
        is_separator(p[f.size()])) {
        std::string rest = p.substr(f.size() + 1);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return rest;
    }
    return p;
}

namespace {

void add_dump_artifact(RunRecord& record, const run_model::Crash* crash, std::string_view test,
                       std::string_view class_id) {
    if (crash == nullptr || crash->dump.empty()) return;
    RecordedEvidence e;
    e.test = std::string(test);
    e.class_id = std::string(class_id);
    e.kind = "dump";
    e.file = relative_to_folder(crash->dump, record.work_folder);
    record.evidence.push_back(std::move(e));
}

// Kinds: only entries that carried an adjustment, each joined text once.
std::string kinds_text(const run_model::Plan& plan) {
    std::vector<std::string> kinds;
    for (const run_model::KindDecision& k : plan.kinds) {
        if (k.adjustments.empty()) continue;
        std::string joined;
        for (const std::string& n : k.kinds) {
            if (!joined.empty()) joined += "・";
            joined += n;
        }
        if (!joined.empty() && std::find(kinds.begin(), kinds.end(), joined) == kinds.end()) kinds.push_back(joined);
    }
    std::string out;
    for (const std::string& k : kinds) {
        if (!out.empty()) out += "／";
        out += k;
    }
    return out;
}

std::string object_text_or_empty(const Json* value) {
    return value != nullptr && value->is_object() ? json::write_compact(*value) : "{}";
}

// A member's text as the document held it; a record the run filled holds no
// such text, and its member reads as the writer writes it.
template <typename T, typename Emit>
std::string as_written(const std::string& written, const T& part, Emit emit) {
    return written.empty() ? run_model::compact_text(part, emit) : written;
}

std::string conditions_text(const run_model::Document& d) {
    std::string conditions = "{\"plan\":";
    // A plan read back that was not an object is kept as no plan.
    const bool plan_object = d.plan.written.empty() || d.plan.written.front() == '{';
    conditions += plan_object ? as_written(d.plan.written, d.plan, run_model::emit_plan) : std::string("{}");
    conditions += ",\"thresholds\":";
    conditions += object_text_or_empty(&d.thresholds);
    conditions += ",\"limits\":";
    conditions += object_text_or_empty(member_view(member_view(&d.scan, "scan"), "limits"));
    conditions += ",\"profile\":";
    conditions += d.profile ? as_written(d.profile->written, *d.profile, run_model::emit_profile) : std::string("{}");
    conditions += "}";
    return conditions;
}

void read_record(const run_model::Document& d, RunRecord& record, RecordScope scope) {
    const run_model::ScanFacts& f = d.facts;
    record.work_folder = strip_long_path_prefix(f.work_folder);
    record.run_id = std::string(file_name_of(record.work_folder));
    record.hash = f.plugin_hash;

    // Classes come first: the names fall back on the first accepted one.
    std::string first_class_version;
    for (const run_model::ScanClass& c : f.classes) {
        if (c.category != "Audio Module Class" || c.cid.empty()) continue;
        RecordedClass rc;
        rc.cid = c.cid;
        rc.name = c.name;
        rc.vendor = c.vendor.empty() ? f.factory_vendor : c.vendor;
        rc.category = "Audio Module Class";
        if (record.classes.empty()) first_class_version = c.version;
        record.classes.push_back(std::move(rc));
    }
    record.version = f.moduleinfo_parsed ? f.moduleinfo_version : std::string();
    if (record.version.empty()) record.version = first_class_version;
    record.shape = f.input_shape;
    record.architecture = f.architecture;
    record.signature = f.signature_status;
    record.file_name = f.input_name;
    record.file_key = to_lower_ascii(file_stem(record.file_name));
    record.name = run_model::plugin_name_of(f);
    record.vendor = f.factory_vendor;
    // With no factory vendor, the first class's vendor is its own.
    if (record.vendor.empty() && !record.classes.empty()) record.vendor = record.classes.front().vendor;

    const Json* environment = member_view(&d.scan, "environment");
    record.environment_document = json_text_or(environment, "{}");
    record.os_name = string_member(environment, "os_name");
    record.os_version = string_member(environment, "os_version");
    record.cpu = string_member(environment, "cpu");
    record.total_memory_bytes = int_member(environment, "total_memory_bytes");
    record.is_admin = bool_member(environment, "is_admin");
    record.started_at = d.run.started_at;
    record.duration_ms = d.run.duration_ms;
    record.preset = d.plan.preset;
    if (!d.plan.strictness.empty()) record.strictness = d.plan.strictness;
    if (!d.plan.plugin_kind.empty()) record.plugin_kind = d.plan.plugin_kind;
    record.kinds = kinds_text(d.plan);
    record.filtered = run_model::plan_narrowed(d.plan);
    record.seed = d.plan.seed;
    record.quarnel_version = f.quarnel_version;
    record.result_schema = d.schema;
    record.exit_code = d.exit_code;
    record.conditions = conditions_text(d);

    // The run's headline counts, so the history's rows never leave out a
    // crash or a hang that no sheet id carries.
    const run_model::Headline headline = run_model::run_headline(d);
    record.count_pass = headline.counts.pass;
    record.count_fail = headline.counts.fail;
    record.count_crashed = headline.counts.crashed;
    record.count_warn = headline.counts.warn;
    record.count_not_run = headline.counts.not_run;
    if (scope == RecordScope::run_facts) return;

    for (const run_model::Test& t : d.tests) {
        for (const run_model::Evidence& e : t.evidence) {
            if (e.file.empty()) continue;
            RecordedEvidence re;
            re.file = e.file;
            re.test = t.test;
            re.class_id = t.class_id;
            re.kind = artifact_kind(re.file);
            re.hazardous = is_hazardous_artifact(re.file);
            re.bytes = e.bytes;
            re.sha256 = e.sha256;
            record.evidence.push_back(std::move(re));
        }
        if (t.stop && t.stop->crash) add_dump_artifact(record, &*t.stop->crash, t.test, t.class_id);
    }
    // The scan's crash record stands beside its outcome, which may be missing.
    const std::string scan_dump = string_member(member_view(member_view(&d.scan, "scan"), "crash"), "dump");
    if (!scan_dump.empty()) {
        run_model::Crash crash;
        crash.dump = scan_dump;
        add_dump_artifact(record, &crash, "scan", "");
    }

    if (d.external_tools)
        for (const Json& tool : *d.external_tools) {
            const Json* t = &tool;
            RecordedToolRun rt;
            rt.tool = string_member(t, "tool");
            if (rt.tool.empty()) continue;
            rt.test = string_member(t, "test");
            rt.version = string_member(t, "version");
            rt.file_name = string_member(t, "file_name");
            rt.bytes = int_member(t, "bytes");
            rt.sha256 = string_member(t, "sha256");
            rt.arguments = json_text_or(member_view(t, "arguments"), "[]");
            rt.launched = bool_member(t, "launched");
            if (t->is_object()) rt.exit_code = json::get_int64(*t, "exit_code");
            rt.stop = string_member(t, "stop");
            rt.log_file = string_member(member_view(t, "log"), "file");
            rt.log_sha256 = string_member(member_view(t, "log"), "sha256");
            rt.app_container = bool_member(member_view(t, "isolation"), "app_container");
            record.external_tools.push_back(std::move(rt));
        }
}

// A compact text that stands for a missing member or null reads as the default.
std::string text_or(const std::string& text, std::string_view default_text) {
    return text.empty() || text == "null" ? std::string(default_text) : text;
}

}  // namespace

RecordedTest recorded_test(const run_model::Test& t) {
    RecordedTest r;
    r.sheet_ids = t.sheet_ids_written.empty() ? run_model::compact_strings(t.sheet_ids) : t.sheet_ids_written;
    r.measurements = text_or(t.measurements.text(), "{}");
    r.timings = text_or(t.timings.text(), "{}");
    if (t.stop) r.stop = as_written(t.stop_written, *t.stop, run_model::emit_stop);
    return r;
}

RecordedSheetResult recorded_sheet_result(const run_model::SheetResult& result) {
    return RecordedSheetResult{as_written(result.from_written, result.from, run_model::emit_contributions)};
}

RecordedSession recorded_session(const run_model::Session& session) {
    return RecordedSession{session.tests_written.empty() ? run_model::compact_strings(session.tests)
                                                         : session.tests_written};
}

void record_of_checked_run(std::shared_ptr<const run_model::Document> document, RunRecord& record,
                           RecordScope scope) {
    record = RunRecord{};
    read_record(*document, record, scope);
    record.document = std::move(document);
}

bool record_of_run(std::shared_ptr<const run_model::Document> document, RunRecord& record, std::string& error) {
    record = RunRecord{};
    if (!run_model::check_run_document(*document, error, run_model::stored_reading())) return false;
    record_of_checked_run(std::move(document), record);
    return true;
}

bool import_run_result(std::string_view text, RunRecord& record, std::string& error) {
    record = RunRecord{};
    auto document = std::make_shared<run_model::Document>();
    if (!run_model::read_run_document(text, *document, error, run_model::stored_reading())) return false;
    record_of_checked_run(std::move(document), record);
    return true;
}

bool pick_plugin_candidate(std::vector<PluginCandidate> candidates, PluginMatch& match) {
    std::vector<PluginCandidate> kept;
    std::set<std::int64_t> seen;
    for (PluginCandidate& c : candidates) {
        if (c.plugin_id <= 0) continue;
        if (seen.insert(c.plugin_id).second) kept.push_back(std::move(c));
    }
    if (kept.empty()) return false;
    const PluginCandidate* best = &kept.front();
    for (const PluginCandidate& c : kept) {
        if (c.latest_run > best->latest_run || (c.latest_run == best->latest_run && c.plugin_id > best->plugin_id))
            best = &c;
    }
    match.plugin_id = best->plugin_id;
    match.link_matches = static_cast<std::int64_t>(kept.size());
    return true;
}

PluginMatch choose_plugin_match(PluginCandidates candidates) {
    PluginMatch match;
    if (candidates.build_plugin_id >= 1) {
        match.plugin_id = candidates.build_plugin_id;
        match.linked_by = "build";
        match.link_matches = 1;
        return match;
    }
    if (pick_plugin_candidate(std::move(candidates.by_class_id), match)) {
        match.linked_by = "class_id";
        return match;
    }
    if (pick_plugin_candidate(std::move(candidates.by_name), match)) {
        match.linked_by = "name";
        return match;
    }
    if (!candidates.has_classes && pick_plugin_candidate(std::move(candidates.by_file_key), match)) {
        match.linked_by = "file_name";
        return match;
    }
    match = PluginMatch{};
    match.linked_by = "new";
    return match;
}

}  // namespace quarnel::core
