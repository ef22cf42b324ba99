// Saves a run of 10,000 test results (with sheet results, evidence and a
// 12 MB result document) into fresh history databases and prints the median
// time of the save (its one transaction, rows and commit) and of the import
// before it, beside a plain write of the same document and rows in the same
// rounds: their bytes in one new file, written and flushed once with its
// folder, what a save must at least do to hold them durably. It also writes
// the same rows as one SQL script (one transaction) with an empty database
// beside it, so run.sh can time the sqlite3 CLI on exactly the same work.
//   bench_store_save <folder>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/plain_write.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/store/history_db.h"
#include "core/store/history_sql.h"
#include "core/store/run_record.h"

using namespace quarnel;
using json::Json;

namespace {

constexpr int kTests = 10000;
constexpr int kSheets = 1000;
constexpr int kSessions = 50;

std::string make_document() {
    Json tests = Json::array();
    Json timings = Json::array();
    const std::string padding(880, 'm');
    for (int i = 0; i < kTests; ++i) {
        Json evidence = Json::array();
        if (i % 5 == 0)
            evidence.push_back(Json{{"kind", "audio"}, {"file", "evidence/t" + std::to_string(i) + ".wav"},
                                    {"sha256", std::string(64, 'b')}, {"bytes", 19200}});
        tests.push_back(Json{{"test", "t." + std::to_string(i)}, {"group", "G02"},
                             {"class", "0123456789ABCDEF0123456789ABCDEF"}, {"class_name", "Gain"},
                             {"verdict", i % 7 == 0 ? "fail" : "pass"}, {"code", "ok"}, {"message", "判定の理由"},
                             {"reference", false}, {"session", 1 + i % kSessions},
                             {"sheet_ids", Json::array({"S-" + std::to_string(i % kSheets)})},
                             {"measurements", Json{{"peak_cdb", -600}, {"note", padding}}}, {"evidence", evidence}});
        timings.push_back(Json{{"duration_ms", 3}, {"timings", Json{{"total_ms", 3}}}});
    }
    Json results = Json::array();
    for (int i = 0; i < kSheets; ++i)
        results.push_back(Json{{"sheet_id", "S-" + std::to_string(i)}, {"verdict", "pass"}, {"code", "ok"},
                               {"message", "m"}, {"from", Json::array({Json{{"source", "t"}, {"verdict", "pass"}}})}});
    Json sessions = Json::array();
    for (int i = 1; i <= kSessions; ++i)
        sessions.push_back(Json{{"number", i}, {"tests", Json::array()}, {"outcome", "completed"},
                                {"outcome_code", "completed"}, {"processes_created", 1}, {"processes_left", 0},
                                {"all_exited", true}});
    Json doc = {{"schema", "quarnel.run/1"},
                {"quarnel", {{"version", "1.0.0"}}},
                {"input", {{"name", "Gain.vst3"}, {"shape", "bundle"}}},
                {"scan", {{"classes", Json::array({{{"category", "Audio Module Class"},
                                                    {"cid", "0123456789ABCDEF0123456789ABCDEF"},
                                                    {"name", "Gain"}, {"vendor", "V"}}})}}},
                {"hashes", {{"plugin", std::string(64, 'a')}}},
                {"work_folder", {{"path", "C:\\data\\runs\\20240101-000000-abcdef"}}},
                {"environment", {{"os_name", "Windows"}}},
                {"plan", {{"planned", true}, {"preset", "deep"}}},
                {"run", {{"started_at", "2024-01-01T00:00:00"}, {"tests", timings}}},
                {"tests", tests},
                {"results", results},
                {"sessions", sessions}};
    return json::write_compact(doc);
}

std::string literal(std::string_view text) {
    std::string s = "'";
    for (char c : text) {
        if (c == '\'') s += '\'';
        s += c;
    }
    return s + "'";
}

std::string literal_or_null(std::string_view text) { return text.empty() ? "NULL" : literal(text); }

// The rows a save writes, as one script in one transaction.
std::string sql_script(const core::RunRecord& r, const std::string& document) {
    const std::string env_hash = *platform::sha256_hex(r.environment_document);
    std::string s = "BEGIN IMMEDIATE;\n";
    s += "INSERT INTO plugin (id, name, vendor, created_at) VALUES (1, " + literal(r.name) + ", " + literal(r.vendor) +
         ", " + literal(r.started_at) + ");\n";
    s += "INSERT INTO build (id, plugin_id, hash, version, format, shape, architecture, signature, file_name, "
         "file_key, linked_by, link_matches, first_run) VALUES (1, 1, " + literal(r.hash) + ", " + literal(r.version) +
         ", " + literal(r.format) + ", " + literal(r.shape) + ", " + literal(r.architecture) + ", " +
         literal(r.signature) + ", " + literal(r.file_name) + ", " + literal(r.file_key) + ", 'new', 0, " +
         literal(r.started_at) + ");\n";
    for (const auto& c : r.classes)
        s += "INSERT INTO plugin_class VALUES (1, " + literal(c.cid) + ", " + literal(c.name) + ", " +
             literal(c.vendor) + ", " + literal(c.category) + ", " + literal(r.started_at) + ", " +
             literal(r.started_at) + ");\n";
    s += "INSERT INTO environment VALUES (1, " + literal(env_hash) + ", " + literal(r.os_name) + ", " +
         literal(r.os_version) + ", " + literal(r.cpu) + ", 0, 0, " + literal(r.environment_document) + ");\n";
    s += "INSERT INTO run (id, build_id, environment_id, started_at, duration_ms, preset, filtered, seed, "
         "quarnel_version, result_schema, exit_code, containment, observation, conditions, count_pass, count_fail, "
         "count_crashed, count_warn, count_not_run, work_folder, summary, document, plugin_name, plugin_vendor) "
         "VALUES (" +
         literal(r.run_id) + ", 1, 1, " + literal(r.started_at) + ", 0, " + literal(r.preset) + ", 0, 0, " +
         literal(r.quarnel_version) + ", " + literal(r.result_schema) + ", 0, " + literal(r.containment) + ", " +
         literal(r.observation) + ", " + literal(r.conditions) + ", " + std::to_string(r.count_pass) +
         ", 0, 0, 0, 0, " + literal(r.work_folder) + ", 'summary', " + literal(document) + ", " + literal(r.name) +
         ", " + literal(r.vendor) + ");\n";
    // The rows come from the run's typed record, as the save takes them.
    const core::run_model::Document& lists = *r.document;
    int ordinal = 0;
    for (const core::run_model::Test& t : lists.tests) {
        const core::RecordedTest rows = core::recorded_test(t);
        s += "INSERT INTO test_result (run_id, ordinal, test, class, class_name, grp, sheet_ids, verdict, code, "
             "message, reference, session, measurements, timings, stop) VALUES (" +
             literal(r.run_id) + ", " + std::to_string(ordinal++) + ", " + literal(t.test) + ", " +
             literal(t.class_id) + ", " + literal(t.class_name) + ", " + literal(t.group) + ", " +
             literal(rows.sheet_ids) + ", " + literal(t.verdict) + ", " + literal(t.code) + ", " +
             literal(t.message) + ", " + (t.reference ? "1" : "0") + ", " +
             (t.session < 1 ? std::string("NULL") : std::to_string(t.session)) + ", " + literal(rows.measurements) +
             ", " + literal(rows.timings) + ", " + literal_or_null(rows.stop) + ");\n";
    }
    for (const core::run_model::SheetResult& x : lists.results) {
        if (x.sheet_id.empty()) continue;
        s += "INSERT INTO sheet_result (run_id, sheet_id, verdict, code, message, origin) VALUES (" +
             literal(r.run_id) + ", " + literal(x.sheet_id) + ", " + literal(x.verdict) + ", " + literal(x.code) +
             ", " + literal(x.message) + ", " + literal(core::recorded_sheet_result(x).origin) + ");\n";
    }
    for (const core::run_model::Session& x : lists.sessions)
        s += "INSERT INTO session (run_id, number, tests, outcome, outcome_code, processes_created, "
             "processes_left, all_exited, duration_ms) VALUES (" +
             literal(r.run_id) + ", " + std::to_string(x.number) + ", " + literal(core::recorded_session(x).tests) +
             ", " + literal(x.outcome) + ", " + literal(x.outcome_code) + ", " + std::to_string(x.processes_created) +
             ", " + std::to_string(x.processes_left) + ", " + (x.all_exited ? "1" : "0") + ", " +
             std::to_string(x.duration_ms) + ");\n";
    for (const auto& e : r.evidence)
        s += "INSERT OR IGNORE INTO evidence VALUES (" + literal(r.run_id) + ", " + literal(e.test) + ", " +
             literal(e.class_id) + ", " + literal(e.kind) + ", " + literal(e.file) + ", " +
             (e.bytes ? std::to_string(*e.bytes) : "NULL") + ", " + literal_or_null(e.sha256) + ", 0);\n";
    return s + "COMMIT;\n";
}

// The texts of every row the save writes, one after another, the document
// first: the same bytes, made the same way (the rows' texts from the record).
std::string plain_bytes(const core::RunRecord& r, const std::string& document) {
    std::string out = document;
    const auto add = [&out](std::string_view text) {
        out += text;
        out += '\t';
    };
    for (const core::RecordedClass& c : r.classes) {
        add(c.cid);
        add(c.name);
        add(c.vendor);
        add(c.category);
    }
    add(r.environment_document);
    add(r.observation);
    add(r.conditions);
    add("summary");
    bench::append_row_texts(*r.document, out);
    for (const core::RecordedEvidence& e : r.evidence) {
        add(e.test);
        add(e.class_id);
        add(e.kind);
        add(e.file);
        add(e.sha256);
        out += '\n';
    }
    return out;
}

// Negative when the file cannot be written.
double time_plain_write(const std::string& path, const core::RunRecord& record, const std::string& document) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!bench::write_durably(path, plain_bytes(record, document))) return -1;
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - t0;
    return elapsed.count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const auto args = platform::utf8_arguments(argc, argv);
    if (args.size() < 2 || args.size() > 3) return 3;
    const std::string folder = args[1];
    const std::string document = make_document();
    std::string error;
    core::RunRecord record;
    std::vector<double> imports, saves, plains;
    const int rounds = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 3;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!core::import_run_result(document, record, error)) {
            std::printf("error: %s\n", error.c_str());
            return 3;
        }
        imports.push_back(since(t0));
        core::HistoryError open_error;
        auto db = core::open_history_db(core::join_path(folder, "save" + std::to_string(round) + ".db"),
                                        core::HistoryOpenMode::create, core::history_migrations(), open_error);
        if (!db) {
            std::printf("error: %s\n", open_error.message.c_str());
            return 3;
        }
        core::HistorySaveResult result;
        const auto t1 = std::chrono::steady_clock::now();
        if (!db->save_run_to_history(record, document, "summary", result, error)) {
            std::printf("error: %s\n", error.c_str());
            return 3;
        }
        saves.push_back(since(t1));
        const double plain = time_plain_write(core::join_path(folder, "plain" + std::to_string(round) + ".bin"),
                                              record, document);
        if (plain < 0) {
            std::printf("error: the plain write failed\n");
            return 3;
        }
        plains.push_back(plain);
    }
    core::HistoryError open_error;
    { auto empty = core::open_history_db(core::join_path(folder, "schema.db"), core::HistoryOpenMode::create,
                                         core::history_migrations(), open_error); }
    if (!platform::write_file(core::join_path(folder, "rows.sql"), sql_script(record, document), error)) {
        std::printf("error: %s\n", error.c_str());
        return 3;
    }
    std::printf("document_bytes=%zu tests=%zu sheet_results=%zu evidence=%zu\n", document.size(),
                record.document->tests.size(), record.document->results.size(), record.evidence.size());
    std::printf("save_ms=%.1f import_ms=%.1f plain_ms=%.1f\n", median(saves), median(imports), median(plains));
    return 0;
}
