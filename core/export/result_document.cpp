#include "core/export/result_document.h"

#include <exception>

#include "core/json/member_reader.h"

namespace quarnel::core {
namespace {

using json::Json;

// A member that exists: the parent is an object holding the key with a value
// other than null.
json::MemberReader result_reader(const Json* parent) {
    static const Json none;
    return json::MemberReader(parent != nullptr ? *parent : none, json::NullMember::missing);
}

const Json* present_member(const Json* parent, std::string_view key) { return result_reader(parent).find(key); }

bool fail(std::string& error, std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
}

std::string element_path(std::string_view path, std::string_view key, std::size_t index) {
    std::string p = result_member_path(path, key);
    p += '[';
    p += std::to_string(index);
    p += ']';
    return p;
}

bool read_test(std::string& error, const Json& element, const std::string& path, const Json* run_tests,
               std::size_t index, ResultTest& test) {
    if (!element.is_object()) return fail(error, path + " がオブジェクトではない");
    const Json* e = &element;
    const Json* sheet_ids = nullptr;
    const Json* evidence = nullptr;
    const Json* sources = nullptr;
    if (!read_result_string(error, e, "test", test.test, path, false) ||
        !read_result_string(error, e, "title", test.title, path, false) ||
        !read_result_string(error, e, "group", test.group, path, false) ||
        !read_result_string(error, e, "class", test.class_id, path, true) ||
        !read_result_string(error, e, "class_name", test.class_name, path, true) ||
        !read_result_string(error, e, "verdict", test.verdict, path, false) ||
        !read_result_string(error, e, "code", test.code, path, false) ||
        !read_result_string(error, e, "message", test.message, path, false) ||
        !read_result_bool(error, e, "reference", test.reference, path) ||
        !read_result_array(error, e, "sheet_ids", kResultMaxPerEntry, sheet_ids, path, false) ||
        !read_result_array(error, e, "evidence", kResultMaxPerEntry, evidence, path, false) ||
        !read_result_array(error, e, "sources", kResultMaxPerEntry, sources, path, true))
        return false;
    if (test.test.empty() || !is_verdict_word(test.verdict))
        return fail(error, path + " のテストの ID か判定が、決まりに合わない");
    std::size_t j = 0;
    for (const Json& id : *sheet_ids) {
        if (!id.is_string() || id.get_ref<const std::string&>().size() > kResultStringMaxBytes)
            return fail(error, path + ".sheet_ids[" + std::to_string(j) + "] が文字列ではない");
        test.sheet_ids.push_back(id.get<std::string>());
        ++j;
    }
    std::size_t k = 0;
    for (const Json& item : *evidence) {
        std::string file;
        if (!read_result_string(error, &item, "file", file, element_path(path, "evidence", k), false)) return false;
        test.evidence.push_back(std::move(file));
        ++k;
    }
    if (sources != nullptr) {
        std::size_t m = 0;
        for (const Json& item : *sources) {
            const std::string p = element_path(path, "sources", m);
            ResultSource source;
            if (!read_result_string(error, &item, "title", source.title, p, false) ||
                !read_result_string(error, &item, "url", source.url, p, false) ||
                !read_result_string(error, &item, "section", source.section, p, true) ||
                !read_result_string(error, &item, "checked_on", source.checked_on, p, true))
                return false;
            test.sources.push_back(std::move(source));
            ++m;
        }
    }
    read_result_stop(present_member(e, "stop"), test.stop);
    if (run_tests != nullptr && run_tests->is_array() && index < run_tests->size()) {
        const Json& timing = (*run_tests)[index];
        if (const Json* d = present_member(&timing, "duration_ms"); d != nullptr && json::is_integer(*d)) {
            if (d->is_number_unsigned()) {
                const std::uint64_t v = d->get<std::uint64_t>();
                if (v > 0 && v <= static_cast<std::uint64_t>(INT64_MAX)) test.duration_ms = static_cast<std::int64_t>(v);
            } else if (const std::int64_t v = d->get<std::int64_t>(); v > 0) {
                test.duration_ms = v;
            }
        }
    }
    return true;
}

bool read_sheet_verdict(std::string& error, const Json& element, const std::string& path, ResultSheetVerdict& out) {
    if (!element.is_object()) return fail(error, path + " がオブジェクトではない");
    const Json* e = &element;
    const Json* from = nullptr;
    if (!read_result_string(error, e, "sheet_id", out.sheet_id, path, false) ||
        !read_result_string(error, e, "verdict", out.verdict, path, false) ||
        !read_result_string(error, e, "code", out.code, path, false) ||
        !read_result_string(error, e, "message", out.message, path, false) ||
        !read_result_array(error, e, "from", kResultMaxPerEntry, from, path, false))
        return false;
    if (out.sheet_id.empty() || !is_verdict_word(out.verdict))
        return fail(error, path + " のシートの ID か判定が、決まりに合わない");
    std::size_t q = 0;
    for (const Json& item : *from) {
        const std::string p = element_path(path, "from", q);
        ResultVerdictSource source;
        if (!read_result_string(error, &item, "source", source.source, p, false) ||
            !read_result_string(error, &item, "verdict", source.verdict, p, false))
            return false;
        out.from.push_back(std::move(source));
        ++q;
    }
    return true;
}

bool read_parsed(const Json& root, ResultDocument& document, std::string& error) {
    // The lists are read below, strictly; the record's own copies of them
    // would only be thrown away.
    if (!import_parsed_run_result(root, document.record, error)) return false;
    const Json* r = &root;
    if (const Json* scan = present_member(r, "scan"); scan != nullptr && scan->is_object()) {
        if (const Json* outcome = present_member(scan, "outcome"); outcome != nullptr && outcome->is_object()) {
            read_result_stop(outcome, document.scan_outcome);
            if (const Json* crash = present_member(scan, "crash"); crash != nullptr && crash->is_object()) {
                document.scan_outcome.location = result_string_or_empty(crash, "location");
                document.scan_outcome.module = result_string_or_empty(crash, "module");
                document.scan_outcome.dump = result_string_or_empty(crash, "dump");
            }
        }
    }
    const Json* tests = nullptr;
    const Json* run_tests = nullptr;
    if (!read_result_array(error, r, "tests", kResultMaxTests, tests, "", false) ||
        !read_result_array(error, present_member(r, "run"), "tests", kResultMaxTests, run_tests, "run", true))
        return false;
    document.tests.reserve(tests->size());
    std::size_t i = 0;
    for (const Json& element : *tests) {
        ResultTest test;
        if (!read_test(error, element, element_path("", "tests", i), run_tests, i, test)) return false;
        document.tests.push_back(std::move(test));
        ++i;
    }
    const Json* results = nullptr;
    if (!read_result_array(error, r, "results", kResultMaxSheetResults, results, "", false)) return false;
    document.results.reserve(results->size());
    std::size_t n = 0;
    for (const Json& element : *results) {
        ResultSheetVerdict verdict;
        if (!read_sheet_verdict(error, element, element_path("", "results", n), verdict)) return false;
        document.results.push_back(std::move(verdict));
        ++n;
    }
    return true;
}

}  // namespace

std::string result_member_path(std::string_view path, std::string_view key) {
    std::string p(path);
    if (!p.empty()) p += '.';
    p += key;
    return p;
}

bool is_verdict_word(std::string_view text) {
    return text == "pass" || text == "fail" || text == "crashed" || text == "warn" || text == "not_run" ||
           text == "reference";
}

bool read_result_string(std::string& error, const Json* parent, std::string_view key, std::string& out,
                        std::string_view path, bool allow_missing) {
    json::MemberReader read = result_reader(parent);
    const std::string* text = nullptr;
    const bool read_ok = allow_missing ? read.read_optional_string(key, kResultStringMaxBytes, text)
                                       : (text = read.read_string(key, 0, kResultStringMaxBytes)) != nullptr;
    if (!read_ok) {
        const bool too_long = read.last_problem().kind == json::MemberProblemKind::too_long;
        return fail(error, result_member_path(path, key) + (too_long ? " が長すぎる" : " が文字列ではない"));
    }
    if (text == nullptr)
        out.clear();
    else
        out = *text;
    return true;
}

bool read_result_bool(std::string& error, const Json* parent, std::string_view key, bool& out, std::string_view path) {
    json::MemberReader read = result_reader(parent);
    const std::optional<bool> value = read.read_bool(key);
    if (!value) return fail(error, result_member_path(path, key) + " が真偽ではない");
    out = *value;
    return true;
}

bool read_result_array(std::string& error, const Json* parent, std::string_view key, std::uint32_t max_count,
                       const Json*& out, std::string_view path, bool allow_missing) {
    // `out` is the member even when it is refused, as the callers have always had it.
    json::MemberReader read = result_reader(parent);
    out = read.find(key);
    if (out == nullptr && allow_missing) return true;
    if (read.read_array(key, max_count) != nullptr) return true;
    if (read.last_problem().kind == json::MemberProblemKind::too_many)
        return fail(error, result_member_path(path, key) + " の数が多すぎる（" + std::to_string(out->size()) + "）");
    return fail(error, result_member_path(path, key) + " が配列ではない");
}

std::string result_string_or_empty(const Json* parent, std::string_view key) {
    json::MemberReader read = result_reader(parent);
    const std::string* text = read.read_string(key, 0, kResultStringMaxBytes);
    return text != nullptr ? *text : std::string();
}

void read_result_stop(const Json* stop, ResultStop& out) {
    if (stop == nullptr || !stop->is_object()) return;
    out.present = true;
    out.kind = result_string_or_empty(stop, "kind");
    out.phase = result_string_or_empty(stop, "phase");
    out.call = result_string_or_empty(stop, "call");
    const Json* crash = present_member(stop, "crash");
    const bool has_crash = crash != nullptr && crash->is_object();
    out.location = has_crash ? result_string_or_empty(crash, "location") : std::string();
    out.module = has_crash ? result_string_or_empty(crash, "module") : std::string();
    out.dump = has_crash ? result_string_or_empty(crash, "dump") : std::string();
}

bool read_result_document(std::string_view text, ResultDocument& document, std::string& error, json::Json* tree) {
    document = ResultDocument{};
    error.clear();
    if (text.size() > kResultDocumentMaxBytes) {
        error = "結果の JSON が大きすぎる（" + std::to_string(text.size()) + " バイト）";
        return false;
    }
    // One parse serves the import and this reader; the import's own text
    // reports a document that is not JSON, exactly as a second parse would.
    std::string parse_error;
    std::optional<Json> root;
    try {
        root = parse_run_document(text, parse_error);
    } catch (const std::exception& e) {
        parse_error = e.what();
    }
    if (!root) {
        error = "結果の JSON を読めない: " + parse_error;
        return false;
    }
    if (!read_parsed(*root, document, error)) return false;
    if (tree) *tree = std::move(*root);
    return true;
}

}  // namespace quarnel::core
