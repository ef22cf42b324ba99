#include "core/store/run_record.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "core/json/kept_members.h"
#include "core/json/member_reader.h"
#include "core/platform/text.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kUnreadableJson = "結果の JSON を読めない: ";
constexpr const char* kNotObject = "結果の JSON のいちばん外側が、オブジェクトではない";
constexpr const char* kWrongSchema = "結果の形の名前（schema）が quarnel.run/1 ではない";
constexpr const char* kNotPlanned = "計画まで進んでいない実行は、保存しない";
constexpr const char* kNoRunId = "作業フォルダーがない（実行の ID を決められない）";
constexpr const char* kNoHash = "プラグインのハッシュがない（どのビルドかを決められない）";

using json::Json;

const Json* array_view(const Json* value, std::string_view name) {
    const Json* v = member_view(value, name);
    return v != nullptr && v->is_array() ? v : nullptr;
}

const Json* element(const Json* array, std::size_t i) {
    if (array == nullptr || !array->is_array() || i >= array->size()) return nullptr;
    return &(*array)[i];
}

std::string object_text_or_empty(const Json* value) {
    return value != nullptr && value->is_object() ? json::write_compact(*value) : "{}";
}

std::int64_t integer_value(const Json* v) {
    if (v == nullptr || !v->is_number_integer()) return 0;
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    return v->get<std::int64_t>();
}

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

std::string artifact_kind(std::string_view file_name) {
    if (ends_with_ignoring_case(file_name, ".wav")) return "audio";
    if (ends_with_ignoring_case(file_name, ".bin")) return "state";
    if (ends_with_ignoring_case(file_name, ".vstpreset")) return "preset";
    if (ends_with_ignoring_case(file_name, ".dmp")) return "dump";
    if (ends_with_ignoring_case(file_name, ".png")) return "image";
    return "other";
}

bool is_hazardous_artifact(std::string_view file_name) { return artifact_kind(file_name) == "state"; }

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

void add_dump_artifact(RunRecord& record, const Json* crash, std::string_view test, std::string_view class_id) {
    const std::string dump = string_member(crash, "dump");
    if (dump.empty()) return;
    RecordedEvidence e;
    e.test = std::string(test);
    e.class_id = std::string(class_id);
    e.kind = "dump";
    e.file = relative_to_folder(dump, record.work_folder);
    record.evidence.push_back(std::move(e));
}

void read_run_record(const Json& top_value, RunRecord& record, RecordScope scope) {
    const Json* top = &top_value;
    const Json* scan = member_view(top, "scan");
    const Json* moduleinfo = member_view(scan, "moduleinfo");
    const Json* factory = member_view(scan, "factory");
    const Json* input = member_view(top, "input");
    const Json* plan = member_view(top, "plan");
    const Json* run = member_view(top, "run");
    const Json* environment = member_view(top, "environment");

    const std::string work_path = string_member(member_view(top, "work_folder"), "path");
    record.run_id = std::string(file_name_of(strip_long_path_prefix(work_path)));
    record.hash = string_member(member_view(top, "hashes"), "plugin");

    // Classes come first: the names fall back on the first accepted one.
    const std::string factory_vendor = string_member(factory, "vendor");
    std::string first_class_version;
    const Json* classes = array_view(scan, "classes");
    for (std::size_t i = 0; i < array_size(classes); ++i) {
        const Json* c = element(classes, i);
        if (string_member(c, "category") != "Audio Module Class") continue;
        RecordedClass rc;
        rc.cid = string_member(c, "cid");
        if (rc.cid.empty()) continue;
        rc.name = string_member(c, "name");
        rc.vendor = string_member(c, "vendor");
        if (rc.vendor.empty()) rc.vendor = factory_vendor;
        rc.category = "Audio Module Class";
        if (record.classes.empty()) first_class_version = string_member(c, "version");
        record.classes.push_back(std::move(rc));
    }
    const bool parsed = bool_member(moduleinfo, "parsed");
    record.version = parsed ? string_member(moduleinfo, "version") : std::string();
    if (record.version.empty()) record.version = first_class_version;
    record.shape = string_member(input, "shape");
    record.architecture = string_member(member_view(member_view(member_view(top, "static"), "module"), "pe"), "architecture");
    record.signature = string_member(member_view(member_view(top, "static"), "signature"), "status");
    record.file_name = string_member(input, "name");
    record.file_key = to_lower_ascii(file_stem(record.file_name));
    record.name = parsed ? string_member(moduleinfo, "name") : std::string();
    if (record.name.empty() && !record.classes.empty()) record.name = record.classes.front().name;
    if (record.name.empty()) record.name = file_stem(record.file_name);
    record.vendor = factory_vendor;
    // With no factory vendor, the first class's vendor is its own.
    if (record.vendor.empty() && !record.classes.empty()) record.vendor = record.classes.front().vendor;

    record.environment_document = json_text_or(environment, "{}");
    record.os_name = string_member(environment, "os_name");
    record.os_version = string_member(environment, "os_version");
    record.cpu = string_member(environment, "cpu");
    record.total_memory_bytes = int_member(environment, "total_memory_bytes");
    record.is_admin = bool_member(environment, "is_admin");
    record.started_at = string_member(run, "started_at");
    record.duration_ms = int_member(run, "duration_ms");
    record.preset = string_member(plan, "preset");
    if (std::string s = string_member(plan, "strictness"); !s.empty()) record.strictness = s;
    if (std::string s = string_member(plan, "plugin_kind"); !s.empty()) record.plugin_kind = s;

    // Kinds: only entries that carried an adjustment, each joined text once.
    std::vector<std::string> kinds;
    const Json* plan_kinds = array_view(plan, "kinds");
    for (std::size_t i = 0; i < array_size(plan_kinds); ++i) {
        const Json* k = element(plan_kinds, i);
        if (array_size(array_view(k, "adjustments")) == 0) continue;
        std::string joined;
        const Json* names = array_view(k, "kinds");
        for (std::size_t j = 0; j < array_size(names); ++j) {
            const Json* n = element(names, j);
            if (!n->is_string()) continue;
            if (!joined.empty()) joined += "・";
            joined += n->get<std::string>();
        }
        if (!joined.empty() && std::find(kinds.begin(), kinds.end(), joined) == kinds.end()) kinds.push_back(joined);
    }
    for (const std::string& k : kinds) {
        if (!record.kinds.empty()) record.kinds += "／";
        record.kinds += k;
    }
    const Json* class_member = member_view(plan, "class");
    record.filtered = array_size(array_view(plan, "only")) > 0 || (class_member != nullptr && class_member->is_string());
    record.seed = int_member(plan, "seed");
    record.quarnel_version = string_member(member_view(top, "quarnel"), "version");
    record.result_schema = string_member(top, "schema");
    record.exit_code = int_member(top, "exit_code");

    std::string conditions = "{\"plan\":";
    conditions += object_text_or_empty(plan);
    conditions += ",\"thresholds\":";
    conditions += object_text_or_empty(member_view(top, "thresholds"));
    conditions += ",\"limits\":";
    conditions += object_text_or_empty(member_view(scan, "limits"));
    conditions += ",\"profile\":";
    conditions += object_text_or_empty(member_view(top, "profile"));
    conditions += "}";
    record.conditions = std::move(conditions);
    record.work_folder = strip_long_path_prefix(work_path);
    if (scope == RecordScope::run_facts) return;

    const Json* tests = array_view(top, "tests");
    const Json* run_tests = array_view(run, "tests");
    for (std::size_t i = 0; i < array_size(tests); ++i) {
        const Json* t = element(tests, i);
        RecordedTest rt;
        rt.test = string_member(t, "test");
        rt.class_id = string_member(t, "class");
        rt.class_name = string_member(t, "class_name");
        rt.group = string_member(t, "group");
        rt.sheet_ids = json_text_or(member_view(t, "sheet_ids"), "[]");
        rt.verdict = string_member(t, "verdict");
        rt.code = string_member(t, "code");
        rt.message = string_member(t, "message");
        rt.reference = bool_member(t, "reference");
        rt.session = int_member(t, "session");
        rt.measurements = json_text_or(member_view(t, "measurements"), "{}");
        rt.timings = json_text_or(member_view(element(run_tests, i), "timings"), "{}");
        const Json* stop = member_view(t, "stop");
        if (stop != nullptr && stop->is_object()) rt.stop = json::write_compact(*stop);
        const Json* evidence = array_view(t, "evidence");
        for (std::size_t j = 0; j < array_size(evidence); ++j) {
            const Json* e = element(evidence, j);
            RecordedEvidence re;
            re.file = string_member(e, "file");
            if (re.file.empty()) continue;
            re.test = rt.test;
            re.class_id = rt.class_id;
            re.kind = artifact_kind(re.file);
            re.hazardous = is_hazardous_artifact(re.file);
            if (e->is_object()) re.bytes = json::get_int64(*e, "bytes");
            re.sha256 = string_member(e, "sha256");
            record.evidence.push_back(std::move(re));
        }
        if (stop != nullptr && stop->is_object()) add_dump_artifact(record, member_view(stop, "crash"), rt.test, rt.class_id);
        record.tests.push_back(std::move(rt));
    }
    add_dump_artifact(record, member_view(scan, "crash"), "scan", "");

    const Json* results = array_view(top, "results");
    for (std::size_t i = 0; i < array_size(results); ++i) {
        const Json* r = element(results, i);
        RecordedSheetResult rs;
        rs.sheet_id = string_member(r, "sheet_id");
        if (rs.sheet_id.empty()) continue;
        rs.verdict = string_member(r, "verdict");
        rs.code = string_member(r, "code");
        rs.message = string_member(r, "message");
        rs.origin = json_text_or(member_view(r, "from"), "[]");
        if (rs.verdict == "pass") ++record.count_pass;
        else if (rs.verdict == "fail") ++record.count_fail;
        else if (rs.verdict == "crashed") ++record.count_crashed;
        else if (rs.verdict == "warn") ++record.count_warn;
        else if (rs.verdict == "not_run") ++record.count_not_run;
        record.sheet_results.push_back(std::move(rs));
    }

    const Json* sessions = array_view(top, "sessions");
    const Json* durations = array_view(run, "session_duration_ms");
    for (std::size_t k = 0; k < array_size(sessions); ++k) {
        const Json* s = element(sessions, k);
        RecordedSession rs;
        rs.number = int_member(s, "number");
        rs.tests = json_text_or(member_view(s, "tests"), "[]");
        rs.outcome = string_member(s, "outcome");
        rs.outcome_code = string_member(s, "outcome_code");
        rs.processes_created = int_member(s, "processes_created");
        rs.processes_left = int_member(s, "processes_left");
        rs.all_exited = bool_member(s, "all_exited");
        rs.duration_ms = integer_value(element(durations, k));
        record.sessions.push_back(std::move(rs));
    }

    const Json* tools = array_view(top, "external_tools");
    for (std::size_t i = 0; i < array_size(tools); ++i) {
        const Json* t = element(tools, i);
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

namespace {

using Kept = json::KeptMember;

// What read_run_record reads: the rest of a run document (the tests'
// sources and titles, the comparison, the observation and most of the scan
// and static inspection) is read and checked, but never built. The values it
// only stores as compact text are kept as that text.
constexpr Kept kScanKept[] = {{"moduleinfo", {}}, {"factory", {}}, {"classes", {}}, {"limits", {}}, {"crash", {}}};
constexpr Kept kStaticModuleKept[] = {{"pe", {}}};
constexpr Kept kStaticKept[] = {{"module", kStaticModuleKept}, {"signature", {}}};
constexpr Kept kRunTestKept[] = {{"timings", {}, true}};
constexpr Kept kRunKept[] = {{"started_at", {}}, {"duration_ms", {}}, {"tests", kRunTestKept}, {"session_duration_ms", {}}};
constexpr Kept kTestKept[] = {{"test", {}},      {"class", {}},        {"class_name", {}}, {"group", {}},
                              {"sheet_ids", {}, true}, {"verdict", {}},      {"code", {}},       {"message", {}},
                              {"reference", {}}, {"session", {}},      {"measurements", {}, true}, {"stop", {}},
                              {"evidence", {}}};
constexpr Kept kResultKept[] = {{"sheet_id", {}}, {"verdict", {}}, {"code", {}}, {"message", {}}, {"from", {}, true}};
constexpr Kept kSessionKept[] = {{"number", {}},          {"tests", {}, true},          {"outcome", {}},
                                 {"outcome_code", {}},    {"processes_created", {}}, {"processes_left", {}},
                                 {"all_exited", {}}};
constexpr Kept kRecordKept[] = {{"schema", {}},      {"plan", {}},        {"scan", kScanKept},
                                {"input", {}},       {"static", kStaticKept}, {"work_folder", {}},
                                {"hashes", {}},      {"environment", {}}, {"run", kRunKept},
                                {"quarnel", {}},     {"exit_code", {}},   {"thresholds", {}},
                                {"profile", {}},     {"tests", kTestKept}, {"results", kResultKept},
                                {"sessions", kSessionKept}, {"external_tools", {}}};

// The whole document, or only the members kept.
std::optional<Json> parse_run_text(std::string_view text, const json::KeptMembers* kept, std::string& error) {
    json::ParseError parse_error;
    json::ParseOptions options;
    options.max_depth = kRunDocumentMaxDepth;
    auto value = kept != nullptr ? json::parse_kept(text, *kept, &parse_error, options)
                                 : json::parse(text, &parse_error, options);
    if (!value) {
        error = parse_error.message;
        if (parse_error.byte_offset > 0) error += "（" + std::to_string(parse_error.byte_offset) + " バイト目）";
    }
    return value;
}

}  // namespace

std::optional<Json> parse_run_document(std::string_view text, std::string& error) {
    return parse_run_text(text, nullptr, error);
}

bool import_run_result(std::string_view document, RunRecord& record, std::string& error) {
    record = RunRecord{};
    std::string parse_error;
    // Only what the record takes is built: the same checks and refusals as
    // parse_run_document, at a fraction of its cost on a large run.
    static const json::KeptMembers kept(kRecordKept);
    const auto top = parse_run_text(document, &kept, parse_error);
    if (!top) {
        error = kUnreadableJson + parse_error;
        return false;
    }
    return import_parsed_run_result(*top, record, error);
}

bool import_parsed_run_result(const Json& top, RunRecord& record, std::string& error, RecordScope scope) {
    record = RunRecord{};
    if (!top.is_object()) {
        error = kNotObject;
        return false;
    }
    if (string_member(&top, "schema") != "quarnel.run/1") {
        error = kWrongSchema;
        return false;
    }
    if (!bool_member(member_view(&top, "plan"), "planned")) {
        error = kNotPlanned;
        return false;
    }
    read_run_record(top, record, scope);
    if (!is_run_id(record.run_id)) {
        error = kNoRunId;
        return false;
    }
    if (record.hash.empty()) {
        error = kNoHash;
        return false;
    }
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
