#include "core/compare/compare_input.h"

#include <algorithm>
#include <exception>

#include "core/export/result_readers.h"
#include "core/store/run_record.h"

namespace quarnel::core {
namespace {

using json::Json;

bool is_json_integer(const Json* v) { return v != nullptr && (v->is_number_integer()); }

std::int64_t integer_of(const Json& v) {
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

bool set_error(std::string& error, std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
}

bool read_optional_int64(const Json& object, std::string_view path, std::string& error, std::string_view key,
                         std::optional<std::int64_t>& out) {
    const Json* v = member_view(&object, key);
    if (v == nullptr || v->is_null()) return true;
    if (!is_json_integer(v)) return set_error(error, std::string(path) + "." + std::string(key) + " が数ではない");
    out = integer_of(*v);
    return true;
}

bool byte_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

std::string value_json_text(const Json* value) { return value == nullptr ? "null" : json::write_compact(*value); }

bool read_class_detail(const Json& entry, CompareClass& d, std::string_view path, std::string& error) {
    if (!entry.is_object()) return set_error(error, std::string(path) + " がオブジェクトではない");
    if (!read_result_string(error, entry, "cid", d.cid, path, false) ||
        !read_result_string(error, entry, "name", d.name, path, false) ||
        !read_result_string(error, entry, "category", d.category, path, false) ||
        !read_result_string(error, entry, "vendor", d.vendor, path, true) ||
        !read_result_string(error, entry, "sub_categories", d.sub_categories, path, true))
        return false;
    d.is_audio = d.category == "Audio Module Class";
    const Json* detail = member_view(&entry, "detail");
    if (detail == nullptr || detail->is_null()) return true;
    if (!detail->is_object()) return set_error(error, std::string(path) + ".detail がオブジェクトではない");
    const std::string dp = std::string(path) + ".detail";
    if (!read_result_bool(error, *detail, "ok", d.detail_ok, dp)) return false;
    if (!read_optional_int64(*detail, dp, error, "latency_samples", d.latency_samples) ||
        !read_optional_int64(*detail, dp, error, "tail_samples", d.tail_samples))
        return false;
    const Json* count = member_view(detail, "parameter_count");
    if (count != nullptr && !count->is_null()) {
        if (!is_json_integer(count) || integer_of(*count) < 0)
            return set_error(error, dp + ".parameter_count が数ではない");
        d.parameter_count = integer_of(*count);
    }
    const Json* truncated = member_view(detail, "parameters_truncated");
    d.parameters_truncated = truncated != nullptr && truncated->is_boolean() && truncated->get<bool>();
    const Json* buses = nullptr;
    const Json* parameters = nullptr;
    if (!read_result_array(error, *detail, "buses", 4096, buses, dp, true) ||
        !read_result_array(error, *detail, "parameters", 100000, parameters, dp, true))
        return false;
    if (buses) {
        for (std::size_t i = 0; i < buses->size(); ++i) {
            const Json& b = (*buses)[i];
            const std::string bp = dp + ".buses[" + std::to_string(i) + "]";
            CompareBus bus;
            if (!read_result_string(error, b, "media", bus.media, bp, false) ||
                !read_result_string(error, b, "direction", bus.direction, bp, false) ||
                !read_result_string(error, b, "type", bus.type, bp, false))
                return false;
            const Json* channels = member_view(&b, "channels");
            if (!is_json_integer(channels) || integer_of(*channels) < 0)
                return set_error(error, bp + ".channels が数ではない");
            const std::int64_t c = integer_of(*channels);
            bus.channels = c > 4294967295LL ? 4294967295u : static_cast<std::uint32_t>(c);
            d.buses.push_back(std::move(bus));
        }
    }
    if (parameters) {
        for (std::size_t i = 0; i < parameters->size(); ++i) {
            const Json& p = (*parameters)[i];
            const std::string pp = dp + ".parameters[" + std::to_string(i) + "]";
            CompareParameter parameter;
            const Json* id = member_view(&p, "id");
            if (!is_json_integer(id) || integer_of(*id) < 0 || integer_of(*id) > 4294967295LL)
                return set_error(error, pp + ".id が数ではない");
            parameter.id = static_cast<std::uint32_t>(integer_of(*id));
            const Json* steps = member_view(&p, "step_count");
            if (!is_json_integer(steps)) return set_error(error, pp + ".step_count が数ではない");
            parameter.step_count = integer_of(*steps);
            if (!read_result_string(error, p, "title", parameter.title, pp, false) ||
                !read_result_string(error, p, "short_title", parameter.short_title, pp, true) ||
                !read_result_string(error, p, "units", parameter.units, pp, true) ||
                !read_result_bool(error, p, "can_automate", parameter.can_automate, pp) ||
                !read_result_bool(error, p, "read_only", parameter.read_only, pp) ||
                !read_result_bool(error, p, "is_hidden", parameter.is_hidden, pp) ||
                !read_result_bool(error, p, "is_program_change", parameter.is_program_change, pp) ||
                !read_result_bool(error, p, "is_bypass", parameter.is_bypass, pp))
                return false;
            const Json* dn = member_view(&p, "default_normalized");
            if (dn != nullptr && !dn->is_null()) {
                if (!dn->is_number()) return set_error(error, pp + ".default_normalized が数ではない");
                parameter.default_normalized = dn->get<double>();
            }
            d.parameters.push_back(std::move(parameter));
        }
    }
    return true;
}

bool parse_run_for_compare(std::string_view text, CompareInput& r, std::string& error) {
    if (text.size() > kMaxCompareDocumentBytes)
        return set_error(error, "結果の JSON が大きすぎる（" + std::to_string(text.size()) + " バイト）");
    RunRecord record;
    std::string import_error;
    if (!import_run_result(text, record, import_error)) return set_error(error, import_error);
    r.run_id = record.run_id;
    r.started_at = record.started_at;
    r.quarnel_version = record.quarnel_version;
    r.plugin_name = record.name;
    r.plugin_version = record.version;
    r.plugin_hash = record.hash;
    r.preset = record.preset;
    r.filtered = record.filtered;
    r.seed = record.seed;
    r.duration_ms = record.duration_ms < 0 ? 0 : record.duration_ms;
    r.environment = record.environment_document;
    std::string parse_error;
    auto parsed = parse_run_document(text, parse_error);
    if (!parsed) return set_error(error, "結果の JSON を読めない: " + parse_error);
    const Json& root = *parsed;
    r.thresholds = value_json_text(member_view(&root, "thresholds"));
    const Json* plan = member_view(&root, "plan");
    if (const Json* s = member_view(plan, "strictness"); s && s->is_string() && !s->get_ref<const std::string&>().empty())
        r.strictness = s->get<std::string>();
    if (const Json* k = member_view(plan, "plugin_kind"); k && k->is_string() && !k->get_ref<const std::string&>().empty())
        r.plugin_kind = k->get<std::string>();
    if (const Json* kinds = member_view(plan, "kinds"); kinds && kinds->is_array()) {
        Json kept = Json::array();
        for (const Json& entry : *kinds) {
            const Json* adjustments = member_view(&entry, "adjustments");
            if (!adjustments || !adjustments->is_array() || adjustments->empty()) continue;
            kept.push_back(entry);
            for (const Json& a : *adjustments)
                if (const Json* t = member_view(&a, "test"); t && t->is_string()) r.adjusted_tests.push_back(t->get<std::string>());
        }
        if (!kept.empty()) r.kind_adjustments = json::write_compact(kept);
    }
    if (const Json* tol = member_view(member_view(&root, "thresholds"), "value_tolerance_n9"); is_json_integer(tol) && integer_of(*tol) >= 0)
        r.value_tolerance_n9 = integer_of(*tol);
    if (const Json* profile = member_view(&root, "profile"); profile && profile->is_object()) {
        const Json* name = member_view(profile, "name");
        r.profile_name = name && name->is_string() ? name->get<std::string>() : std::string();
        const Json* sha = member_view(profile, "file_sha256");
        r.profile_sha256 = sha && sha->is_string() ? sha->get<std::string>() : std::string();
        r.profile_counts = value_json_text(member_view(member_view(profile, "values"), "counts"));
    }
    if (const Json* summary = member_view(member_view(member_view(&root, "static"), "frameworks"), "summary");
        summary && summary->is_string() && summary->get_ref<const std::string&>().size() <= 300)
        r.frameworks = summary->get<std::string>();
    const Json* scan = member_view(&root, "scan");
    if (scan == nullptr) {
        r.scan_limits = "null";
    } else if (!scan->is_object()) {
        return set_error(error, "scan がオブジェクトではない");
    } else {
        r.scan_limits = value_json_text(member_view(scan, "limits"));
        const Json* kind = member_view(member_view(scan, "outcome"), "kind");
        r.scan_completed = kind && kind->is_string() && kind->get_ref<const std::string&>() == "completed";
        const Json* classes = nullptr;
        if (!read_result_array(error, *scan, "classes", 1024, classes, "scan", true)) return false;
        if (classes) {
            for (std::size_t i = 0; i < classes->size(); ++i) {
                CompareClass c;
                if (!read_class_detail((*classes)[i], c, "scan.classes[" + std::to_string(i) + "]", error)) return false;
                r.classes.push_back(std::move(c));
            }
        }
    }
    const Json* tests = nullptr;
    if (!read_result_array(error, root, "tests", 100000, tests, "", false)) return false;
    const Json* run_tests = nullptr;
    if (const Json* run = member_view(&root, "run"); run && run->is_object())
        if (!read_result_array(error, *run, "tests", 100000, run_tests, "run", true)) return false;
    for (std::size_t i = 0; i < tests->size(); ++i) {
        const Json& t = (*tests)[i];
        const std::string path = "tests[" + std::to_string(i) + "]";
        if (!t.is_object()) return set_error(error, path + " がオブジェクトではない");
        CompareTestRow row;
        if (!read_result_string(error, t, "test", row.test, path, false) ||
            !read_result_string(error, t, "class", row.class_id, path, true) ||
            !read_result_string(error, t, "class_name", row.class_name, path, true) ||
            !read_result_string(error, t, "verdict", row.verdict, path, false) ||
            !read_result_string(error, t, "code", row.code, path, false) ||
            !read_result_string(error, t, "message", row.message, path, false) ||
            !read_result_bool(error, t, "reference", row.reference, path))
            return false;
        if (row.test.empty() || !is_verdict_word(row.verdict))
            return set_error(error, path + " のテストの ID か判定が、決まりに合わない");
        row.measurements = value_json_text(member_view(&t, "measurements"));
        if (run_tests && i < run_tests->size()) {
            const Json& rt = (*run_tests)[i];
            const Json* d = member_view(&rt, "duration_ms");
            row.duration_ms = is_json_integer(d) && integer_of(*d) > 0 ? integer_of(*d) : 0;
            row.timings = value_json_text(member_view(&rt, "timings"));
        } else {
            row.timings = "null";
        }
        r.tests.push_back(std::move(row));
    }
    const Json* results = nullptr;
    if (!read_result_array(error, root, "results", 10000, results, "", false)) return false;
    for (std::size_t i = 0; i < results->size(); ++i) {
        const Json& s = (*results)[i];
        const std::string path = "results[" + std::to_string(i) + "]";
        if (!s.is_object()) return set_error(error, path + " がオブジェクトではない");
        CompareSheetRow row;
        const Json* from = nullptr;
        if (!read_result_string(error, s, "sheet_id", row.sheet_id, path, false) ||
            !read_result_string(error, s, "verdict", row.verdict, path, false) ||
            !read_result_string(error, s, "code", row.code, path, false) ||
            !read_result_string(error, s, "message", row.message, path, false) ||
            !read_result_array(error, s, "from", 1000, from, path, false))
            return false;
        if (row.sheet_id.empty() || !is_verdict_word(row.verdict))
            return set_error(error, path + " のシートの ID か判定が、決まりに合わない");
        for (std::size_t k = 0; k < from->size(); ++k) {
            std::string source;
            if (!read_result_string(error, (*from)[k], "source", source, path + ".from[" + std::to_string(k) + "]", false))
                return false;
            row.sources.push_back(std::move(source));
        }
        std::sort(row.sources.begin(), row.sources.end(), byte_less);
        r.sheets.push_back(std::move(row));
    }
    return true;
}

bool load_run_for_compare(std::string_view text, CompareInput& record, std::string& error) {
    record = CompareInput{};
    error.clear();
    try {
        return parse_run_for_compare(text, record, error);
    } catch (const std::exception& e) {
        error = std::string("結果の JSON を読めない: ") + e.what();
        return false;
    }
}

const CompareTestRow* find_test_row(const CompareInput& record, std::string_view test, std::string_view class_id) {
    for (const CompareTestRow& row : record.tests)
        if (row.test == test && row.class_id == class_id) return &row;
    return nullptr;
}

}  // namespace quarnel::core
