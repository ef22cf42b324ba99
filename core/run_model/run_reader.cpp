#include "core/run_model/run_reader.h"

#include <exception>

#include "core/platform/text.h"
#include "core/run_model/member_rules.h"
#include "core/words/run_folder.h"

namespace quarnel::core::run_model {
namespace {

using json::Json;
using namespace rules;

constexpr const char* kUnreadableJson = "結果の JSON を読めない: ";
constexpr const char* kNotObjectTop = "結果の JSON のいちばん外側が、オブジェクトではない";
constexpr const char* kWrongSchema = "結果の形の名前（schema）が quarnel.run/1 ではない";
constexpr const char* kNotPlanned = "計画まで進んでいない実行は、保存しない";
constexpr const char* kNoRunId = "作業フォルダーがない（実行の ID を決められない）";
constexpr const char* kNoHash = "プラグインのハッシュがない（どのビルドかを決められない）";

std::string too_large(std::size_t bytes) { return "結果の JSON が大きすぎる（" + std::to_string(bytes) + " バイト）"; }

// The scan document's members, which the run document carries in their
// order; the four the run writes itself stand in `Document::scan` as null.
constexpr std::string_view kScanMembers[] = {"schema", "quarnel", "mode",      "input",       "folder",
                                             "hashes", "work_folder", "static", "results", "error",
                                             "exit_code", "environment", "scan"};
constexpr std::string_view kRunOwnScanMembers[] = {"schema", "mode", "results", "exit_code"};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

std::vector<SheetSource> read_sources(const Json* list) {
    std::vector<SheetSource> out;
    if (list == nullptr || !list->is_array()) return out;
    for (const Json& s : *list)
        out.push_back(SheetSource{text_at(&s, "title"), text_at(&s, "url"), text_at(&s, "section"),
                                  text_at(&s, "checked_on")});
    return out;
}

Evidence read_evidence(const Json& e) {
    Evidence out;
    out.file = text_at(&e, "file");
    out.bytes = json::get_int64(e, "bytes");
    out.sha256 = text_at(&e, "sha256");
    out.kind = text_at(&e, "kind");
    out.hazardous = bool_at(&e, "hazardous");
    return out;
}

// The image records of a measurement tree, named by their file, the first
// of a name kept. The tree is the runner's, bounded in depth by its parse.
void collect_pictures(const Json& value, std::vector<std::pair<std::string, Picture>>& out, int depth) {
    if (depth > 16) return;
    if (value.is_array()) {
        for (const Json& e : value) collect_pictures(e, out, depth + 1);
        return;
    }
    if (!value.is_object()) return;
    const Json* file = member(&value, "file");
    const Json* blank = member(&value, "blank");
    if (file != nullptr && file->is_string() && blank != nullptr && blank->is_boolean()) {
        Picture p;
        p.blank = blank->get<bool>();
        p.unseen = bool_at(&value, "unseen");
        p.unseen_reason = text_at(&value, "unseen_reason");
        p.method = text_at(&value, "method");
        p.fallback_reason = text_at(&value, "fallback_reason");
        const std::string name = file->get<std::string>();
        bool known = false;
        for (const auto& [n, _] : out) known = known || n == name;
        if (!known) out.emplace_back(name, std::move(p));
    }
    for (const auto& [key, child] : value.items())
        if (child.is_object() || child.is_array()) collect_pictures(child, out, depth + 1);
}

Test read_test(const Json& element, const Json* timing) {
    const Json* t = &element;
    Test out;
    out.test = text_at(t, "test");
    out.title = text_at(t, "title");
    out.group = text_at(t, "group");
    out.sheet_ids = texts_at(t, "sheet_ids");
    out.sheet_ids_written = written_at(t, "sheet_ids");
    out.class_id = text_at(t, "class");
    out.class_name = text_at(t, "class_name");
    out.verdict = text_at(t, "verdict");
    out.code = text_at(t, "code");
    out.message = text_at(t, "message");
    out.reference = bool_at(t, "reference");
    out.limit_ms = int_at(t, "limit_ms");
    out.session = int_at(t, "session");
    out.measurements.set_text(written_at(t, "measurements"));
    if (const Json* evidence = array_member(t, "evidence"))
        for (const Json& e : *evidence) out.evidence.push_back(read_evidence(e));
    read_pictures(out);
    if (const Json* stop = object_member(t, "stop")) {
        out.stop = read_stop(*stop, member(stop, "crash"));
        out.stop_written = json::write_compact(*stop);
    }
    out.sources = read_sources(member(t, "sources"));
    if (const Json* verdicts = array_member(t, "sheet_verdicts"))
        for (const Json& v : *verdicts)
            out.sheet_verdicts.push_back(
                SheetVerdict{text_at(&v, "sheet_id"), text_at(&v, "verdict"), text_at(&v, "code"), text_at(&v, "message")});

    if (const Json* d = member(timing, "duration_ms"); d != nullptr && d->is_number_integer()) {
        if (d->is_number_unsigned()) out.duration_ms = d->get<std::uint64_t>();
        else if (const std::int64_t v = d->get<std::int64_t>(); v > 0) out.duration_ms = static_cast<std::uint64_t>(v);
    }
    out.timings.set_text(written_at(timing, "timings"));
    out.checkpoints = written_at(timing, "checkpoints");
    return out;
}

SheetResult read_sheet_result(const Json& element) {
    const Json* r = &element;
    SheetResult out;
    out.sheet_id = text_at(r, "sheet_id");
    out.verdict = text_at(r, "verdict");
    out.code = text_at(r, "code");
    out.message = text_at(r, "message");
    out.sources = read_sources(member(r, "sources"));
    if (const Json* from = array_member(r, "from"))
        for (const Json& f : *from) out.from.push_back(Contribution{text_at(&f, "source"), text_at(&f, "verdict")});
    out.from_written = written_at(r, "from");
    return out;
}

Session read_session(const Json& element, const Json* duration) {
    const Json* s = &element;
    Session out;
    out.number = int_at(s, "number");
    out.tests = texts_at(s, "tests");
    out.tests_written = written_at(s, "tests");
    out.plugin = text_at(s, "plugin");
    out.outcome = text_at(s, "outcome");
    out.outcome_code = text_at(s, "outcome_code");
    out.processes_created = int_at(s, "processes_created");
    out.processes_left = int_at(s, "processes_left");
    out.all_exited = bool_at(s, "all_exited");
    out.duration_ms = int_value(duration);
    return out;
}

KindDecision read_kind_decision(const Json& element) {
    const Json* k = &element;
    KindDecision out;
    out.class_id = text_at(k, "class");
    out.class_name = text_at(k, "class_name");
    out.sub_categories = text_at(k, "sub_categories");
    out.source = text_at(k, "source");
    // Only names count: the history joins the names of a decision and passes
    // over anything else in the list.
    if (const Json* kinds = array_member(k, "kinds"))
        for (const Json& n : *kinds)
            if (n.is_string()) out.kinds.push_back(n.get<std::string>());
    if (const Json* adjustments = array_member(k, "adjustments"))
        for (const Json& a : *adjustments)
            out.adjustments.push_back(
                KindAdjustment{text_at(&a, "kind"), text_at(&a, "test"), text_at(&a, "sheet_id"), text_at(&a, "change")});
    out.written = json::write_compact(element);
    return out;
}

Plan read_plan(const Json* top) {
    const Json* p = member(top, "plan");
    Plan out;
    out.preset = text_at(p, "preset");
    out.strictness = text_at(p, "strictness");
    out.only = texts_at(p, "only");
    out.class_id = text_at(p, "class");
    out.seed = int_at(p, "seed");
    out.errors = texts_at(p, "errors");
    out.planned = bool_at(p, "planned");
    out.compare = bool_at(p, "compare");
    out.baseline = text_at(p, "baseline");
    out.plugin_kind = text_at(p, "plugin_kind");
    if (const Json* kinds = array_member(p, "kinds"))
        for (const Json& k : *kinds) out.kinds.push_back(read_kind_decision(k));
    out.written = written_at(top, "plan");
    return out;
}

RunSection read_run_section(const Json* run) {
    RunSection out;
    out.started_at = text_at(run, "started_at");
    out.duration_ms = int_at(run, "duration_ms");
    out.comparison = tree_at(run, "comparison");
    out.id = text_at(run, "id");
    out.saved = bool_at(run, "saved");
    out.save_error = text_at(run, "save_error");
    out.observation = tree_at(run, "observation");
    out.vm = tree_at(run, "vm");
    return out;
}

// Every member, leniently.
void fill_document(const Json& top_value, Document& d) {
    const Json* top = &top_value;
    d.schema = text_at(top, "schema");
    d.mode = text_at(top, "mode");
    d.scan = Json::object();
    for (auto it = top_value.begin(); it != top_value.end(); ++it) {
        if (!is_one_of(it.key(), kScanMembers)) continue;
        d.scan[it.key()] = is_one_of(it.key(), kRunOwnScanMembers) ? Json() : it.value();
    }
    d.plan = read_plan(top);
    d.thresholds = tree_at(top, "thresholds");
    if (const Json* sources = object_member(top, "threshold_sources"))
        for (auto it = sources->begin(); it != sources->end(); ++it) d.threshold_sources.push_back(it.key());

    const Json* run = member(top, "run");
    const Json* run_tests = array_member(run, "tests");
    if (const Json* tests = array_member(top, "tests")) {
        d.tests.reserve(tests->size());
        for (std::size_t i = 0; i < tests->size(); ++i) {
            const Json* timing = run_tests != nullptr && i < run_tests->size() ? &(*run_tests)[i] : nullptr;
            d.tests.push_back(read_test((*tests)[i], timing));
        }
    }
    const Json* durations = array_member(run, "session_duration_ms");
    if (const Json* sessions = array_member(top, "sessions"))
        for (std::size_t k = 0; k < sessions->size(); ++k) {
            const Json* duration = durations != nullptr && k < durations->size() ? &(*durations)[k] : nullptr;
            d.sessions.push_back(read_session((*sessions)[k], duration));
        }
    if (const Json* results = array_member(top, "results")) {
        d.results.reserve(results->size());
        for (const Json& r : *results) d.results.push_back(read_sheet_result(r));
    }
    d.comparison = tree_at(top, "comparison");
    if (const Json* older = object_member(top, "older"))
        d.older = Older{text_at(older, "input"), bool_at(older, "accepted"), text_at(older, "hash"),
                        json::get_bool(*older, "recorded"), text_at(older, "baseline_run")};
    if (const Json* profile = object_member(top, "profile"))
        d.profile = Profile{text_at(profile, "name"), text_at(profile, "file_sha256"), tree_at(profile, "values"),
                            json::write_compact(*profile)};
    if (const Json* snapshot = object_member(top, "snapshot"))
        d.snapshot = Snapshot{texts_at(snapshot, "recorded"), texts_at(snapshot, "problems")};
    if (const Json* tools = array_member(top, "external_tools"))
        d.external_tools = std::vector<Json>(tools->begin(), tools->end());
    d.pluginval_criteria = tree_at(top, "pluginval_criteria");
    d.exit_code = int_at(top, "exit_code");
    d.run = read_run_section(run);
}

// ---- the lists as the exports and the comparison check them ----

bool check_test(Faults& f, const Json& element, const std::string& path, ListCheck lists) {
    if (!element.is_object()) return f.fail(path + kNotObject);
    const Json* e = &element;
    const bool exports = lists == ListCheck::exports;
    const Json* sheet_ids = nullptr;
    const Json* evidence = nullptr;
    const Json* sources = nullptr;
    if (!strict_string(f, e, "test", path, false) || (exports && !strict_string(f, e, "title", path, false)) ||
        (exports && !strict_string(f, e, "group", path, false)) || !strict_string(f, e, "class", path, true) ||
        !strict_string(f, e, "class_name", path, true) || !strict_string(f, e, "verdict", path, false) ||
        !strict_string(f, e, "code", path, false) || !strict_string(f, e, "message", path, false) ||
        !strict_bool(f, e, "reference", path))
        return false;
    if (exports && (!strict_array(f, e, "sheet_ids", kMaxPerEntry, path, false, sheet_ids) ||
                    !strict_array(f, e, "evidence", kMaxPerEntry, path, false, evidence) ||
                    !strict_array(f, e, "sources", kMaxPerEntry, path, true, sources)))
        return false;
    if (text_at(e, "test").empty() || !is_verdict_word(text_at(e, "verdict"))) return f.fail(path + kBadTest);
    if (!exports) return true;
    for (std::size_t j = 0; j < sheet_ids->size(); ++j) {
        const Json& id = (*sheet_ids)[j];
        if (!id.is_string() || id.get_ref<const std::string&>().size() > kMaxStringBytes)
            return f.fail(element_path(path, "sheet_ids", j) + kNotString);
    }
    for (std::size_t k = 0; k < evidence->size(); ++k)
        if (!strict_string(f, &(*evidence)[k], "file", element_path(path, "evidence", k), false)) return false;
    for (std::size_t m = 0; sources != nullptr && m < sources->size(); ++m) {
        const Json* s = &(*sources)[m];
        const std::string p = element_path(path, "sources", m);
        if (!strict_string(f, s, "title", p, false) || !strict_string(f, s, "url", p, false) ||
            !strict_string(f, s, "section", p, true) || !strict_string(f, s, "checked_on", p, true))
            return false;
    }
    return true;
}

bool check_sheet_result(Faults& f, const Json& element, const std::string& path, ListCheck lists) {
    if (!element.is_object()) return f.fail(path + kNotObject);
    const Json* e = &element;
    const Json* from = nullptr;
    if (!strict_string(f, e, "sheet_id", path, false) || !strict_string(f, e, "verdict", path, false) ||
        !strict_string(f, e, "code", path, false) || !strict_string(f, e, "message", path, false) ||
        !strict_array(f, e, "from", kMaxPerEntry, path, false, from))
        return false;
    if (text_at(e, "sheet_id").empty() || !is_verdict_word(text_at(e, "verdict"))) return f.fail(path + kBadSheet);
    for (std::size_t q = 0; q < from->size(); ++q) {
        const Json* item = &(*from)[q];
        const std::string p = element_path(path, "from", q);
        if (!strict_string(f, item, "source", p, false)) return false;
        // The comparison takes only where a verdict came from.
        if (lists == ListCheck::exports && !strict_string(f, item, "verdict", p, false)) return false;
    }
    return true;
}

bool check_lists(const Json& top, ListCheck lists, std::string& error) {
    Faults f;
    const Json* tests = nullptr;
    const Json* run_tests = nullptr;
    const Json* results = nullptr;
    bool ok = strict_array(f, &top, "tests", kMaxTests, "", false, tests) &&
              strict_array(f, present(&top, "run"), "tests", kMaxTests, "run", true, run_tests);
    for (std::size_t i = 0; ok && i < tests->size(); ++i)
        ok = check_test(f, (*tests)[i], element_path("", "tests", i), lists);
    ok = ok && strict_array(f, &top, "results", kMaxSheetResults, "", false, results);
    for (std::size_t n = 0; ok && n < results->size(); ++n)
        ok = check_sheet_result(f, (*results)[n], element_path("", "results", n), lists);
    if (!ok) error = f.error;
    return ok;
}

std::string run_id_in(std::string_view work_folder) {
    return std::string(file_name_of(strip_long_path_prefix(work_folder)));
}

// A document that stands as a stored run: the checks before the record is
// read.
bool check_stored_before(const Json& top, std::string& error) {
    if (!top.is_object()) {
        error = kNotObjectTop;
        return false;
    }
    if (text_at(&top, "schema") != kSchema) {
        error = kWrongSchema;
        return false;
    }
    if (!bool_at(member(&top, "plan"), "planned")) {
        error = kNotPlanned;
        return false;
    }
    return true;
}

// And after it: the run id and the build it names.
bool check_stored_after(const ScanFacts& facts, std::string& error) {
    if (!is_run_id(run_id_in(facts.work_folder))) {
        error = kNoRunId;
        return false;
    }
    if (facts.plugin_hash.empty()) {
        error = kNoHash;
        return false;
    }
    return true;
}

bool read_tree(const Json& top, Document& document, std::string& error, const ReadOptions& options) {
    document = Document{};
    if (options.stored_run && !check_stored_before(top, error)) return false;
    if (!top.is_object()) return true;  // nothing to read, and nothing refused
    fill_document(top, document);
    std::string facts_error;
    const bool facts_read = read_scan_facts(document.scan, document.facts, facts_error, options);
    if (options.stored_run && !check_stored_after(document.facts, error)) return false;
    if (!facts_read) {
        error = std::move(facts_error);
        return false;
    }
    return options.lists == ListCheck::lenient || check_lists(top, options.lists, error);
}

// ---- a record the run filled ----

bool check_filled_test(Faults& f, const Test& t, const std::string& path, ListCheck lists) {
    const bool exports = lists == ListCheck::exports;
    if (!length_ok(f, t.test, path, "test") || (exports && !length_ok(f, t.title, path, "title")) ||
        (exports && !length_ok(f, t.group, path, "group")) || !length_ok(f, t.class_id, path, "class") ||
        !length_ok(f, t.class_name, path, "class_name") || !length_ok(f, t.verdict, path, "verdict") ||
        !length_ok(f, t.code, path, "code") || !length_ok(f, t.message, path, "message"))
        return false;
    if (exports) {
        if (t.sheet_ids.size() > kMaxPerEntry) return f.fail(too_many(path_of(path, "sheet_ids"), t.sheet_ids.size()));
        if (t.evidence.size() > kMaxPerEntry) return f.fail(too_many(path_of(path, "evidence"), t.evidence.size()));
        if (t.sources.size() > kMaxPerEntry) return f.fail(too_many(path_of(path, "sources"), t.sources.size()));
    }
    if (t.test.empty() || !is_verdict_word(t.verdict)) return f.fail(path + kBadTest);
    if (!exports) return true;
    for (std::size_t j = 0; j < t.sheet_ids.size(); ++j)
        if (t.sheet_ids[j].size() > kMaxStringBytes) return f.fail(element_path(path, "sheet_ids", j) + kNotString);
    for (std::size_t k = 0; k < t.evidence.size(); ++k)
        if (!length_ok(f, t.evidence[k].file, element_path(path, "evidence", k), "file")) return false;
    for (std::size_t m = 0; m < t.sources.size(); ++m) {
        const SheetSource& s = t.sources[m];
        const std::string p = element_path(path, "sources", m);
        if (!length_ok(f, s.title, p, "title") || !length_ok(f, s.url, p, "url") ||
            !length_ok(f, s.section, p, "section") || !length_ok(f, s.checked_on, p, "checked_on"))
            return false;
    }
    return true;
}

bool check_filled_result(Faults& f, const SheetResult& r, const std::string& path, ListCheck lists) {
    if (!length_ok(f, r.sheet_id, path, "sheet_id") || !length_ok(f, r.verdict, path, "verdict") ||
        !length_ok(f, r.code, path, "code") || !length_ok(f, r.message, path, "message"))
        return false;
    if (r.from.size() > kMaxPerEntry) return f.fail(too_many(path_of(path, "from"), r.from.size()));
    if (r.sheet_id.empty() || !is_verdict_word(r.verdict)) return f.fail(path + kBadSheet);
    for (std::size_t q = 0; q < r.from.size(); ++q) {
        const std::string p = element_path(path, "from", q);
        if (!length_ok(f, r.from[q].source, p, "source")) return false;
        if (lists == ListCheck::exports && !length_ok(f, r.from[q].verdict, p, "verdict")) return false;
    }
    return true;
}

bool check_filled_lists(const Document& d, ListCheck lists, std::string& error) {
    Faults f;
    // "run"."tests" is written with one entry per test, so its count is
    // never the one refused.
    bool ok = d.tests.size() <= kMaxTests || f.fail(too_many("tests", d.tests.size()));
    for (std::size_t i = 0; ok && i < d.tests.size(); ++i)
        ok = check_filled_test(f, d.tests[i], element_path("", "tests", i), lists);
    ok = ok && (d.results.size() <= kMaxSheetResults || f.fail(too_many("results", d.results.size())));
    for (std::size_t n = 0; ok && n < d.results.size(); ++n)
        ok = check_filled_result(f, d.results[n], element_path("", "results", n), lists);
    if (!ok) error = f.error;
    return ok;
}

}  // namespace

void read_pictures(Test& test) {
    constexpr std::string_view kFolder = "evidence/";
    bool images = false;
    for (const Evidence& e : test.evidence) images = images || (e.kind == "image" && e.file.starts_with(kFolder));
    if (!images || test.measurements.empty()) return;
    std::optional<Json> parsed;
    const Json* tree = json::value_of(test.measurements, parsed);
    if (!tree) return;
    std::vector<std::pair<std::string, Picture>> pictures;
    collect_pictures(*tree, pictures, 0);
    for (Evidence& e : test.evidence) {
        if (e.kind != "image" || !e.file.starts_with(kFolder)) continue;
        const std::string_view name = std::string_view(e.file).substr(kFolder.size());
        for (const auto& [n, p] : pictures)
            if (n == name) {
                e.picture = p;
                break;
            }
    }
}

ReadOptions stored_reading() { return ReadOptions{}; }

ReadOptions export_reading() {
    ReadOptions o;
    o.max_bytes = kMaxDocumentBytes;
    o.lists = ListCheck::exports;
    return o;
}

ReadOptions compare_reading() {
    ReadOptions o;
    o.max_bytes = kMaxDocumentBytes;
    o.lists = ListCheck::compare;
    o.classes = true;
    return o;
}

ReadOptions lenient_reading() {
    ReadOptions o;
    o.stored_run = false;
    return o;
}

bool read_run_document(std::string_view text, Document& document, std::string& error, const ReadOptions& options) {
    document = Document{};
    error.clear();
    if (options.max_bytes > 0 && text.size() > options.max_bytes) {
        error = too_large(text.size());
        return false;
    }
    try {
        json::ParseError parse_error;
        json::ParseOptions parse_options;
        parse_options.max_depth = kMaxDepth;
        const std::optional<Json> top = json::parse(text, &parse_error, parse_options);
        if (!top) {
            error = kUnreadableJson + parse_error.message;
            if (parse_error.byte_offset > 0) error += "（" + std::to_string(parse_error.byte_offset) + " バイト目）";
            return false;
        }
        return read_tree(*top, document, error, options);
    } catch (const std::exception& e) {
        document = Document{};
        error = std::string(kUnreadableJson) + e.what();
        return false;
    }
}

bool read_run_document(const Json& tree, Document& document, std::string& error, const ReadOptions& options) {
    error.clear();
    try {
        return read_tree(tree, document, error, options);
    } catch (const std::exception& e) {
        document = Document{};
        error = std::string(kUnreadableJson) + e.what();
        return false;
    }
}

bool check_run_document(const Document& document, std::string& error, const ReadOptions& options) {
    error.clear();
    if (options.stored_run) {
        if (document.schema != kSchema) {
            error = kWrongSchema;
            return false;
        }
        if (!document.plan.planned) {
            error = kNotPlanned;
            return false;
        }
    }
    // The scan part is written as it stands, so its facts are what reading
    // the text would find.
    ScanFacts facts;
    std::string facts_error;
    const bool facts_read = read_scan_facts(document.scan, facts, facts_error, options);
    if (options.stored_run && !check_stored_after(facts, error)) return false;
    if (!facts_read) {
        error = std::move(facts_error);
        return false;
    }
    return options.lists == ListCheck::lenient || check_filled_lists(document, options.lists, error);
}

std::string run_id_of(const Document& document) { return run_id_in(document.facts.work_folder); }

std::string artifact_kind(std::string_view file_name) {
    if (ends_with_ignoring_case(file_name, ".wav")) return "audio";
    if (ends_with_ignoring_case(file_name, ".bin")) return "state";
    if (ends_with_ignoring_case(file_name, ".vstpreset")) return "preset";
    if (ends_with_ignoring_case(file_name, ".dmp")) return "dump";
    if (ends_with_ignoring_case(file_name, ".png")) return "image";
    return "other";
}

// A saved plug-in state can carry whatever the plug-in put in it.
bool is_hazardous_artifact(std::string_view file_name) { return artifact_kind(file_name) == "state"; }

}  // namespace quarnel::core::run_model
