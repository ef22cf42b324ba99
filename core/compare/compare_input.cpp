#include "core/compare/compare_input.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/run_model/run_writer.h"
#include "core/store/run_record.h"

namespace quarnel::core {
namespace {

using json::Json;

bool byte_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// An integer beyond the signed range stands at its largest value.
std::int64_t capped(const Json& v) {
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

// The kind decisions that adjusted a test, as one compact list: two runs
// whose lists differ were judged with different adjustments.
void read_kind_adjustments(const run_model::Plan& plan, CompareInput& r) {
    std::string kept;
    for (const run_model::KindDecision& k : plan.kinds) {
        if (k.adjustments.empty()) continue;
        kept += kept.empty() ? "[" : ",";
        kept += k.written.empty() ? run_model::compact_text(k, run_model::emit_kind_decision) : k.written;
        // A test id is never empty, so an adjustment without one names none.
        for (const run_model::KindAdjustment& a : k.adjustments)
            if (!a.test.empty()) r.adjusted_tests.push_back(a.test);
    }
    if (!kept.empty()) r.kind_adjustments = kept + "]";
}

// Everything but the classes, from a record that passed the comparison's
// checks. The identity is the history's: the same names a stored run is
// listed under.
void read_record(std::shared_ptr<const run_model::Document> document, CompareInput& r) {
    const run_model::Document& d = *document;
    RunRecord record;
    std::string ignored;
    record_of_run(document, record, ignored);
    r.run_id = record.run_id;
    r.started_at = record.started_at;
    r.quarnel_version = record.quarnel_version;
    r.plugin_name = record.name;
    r.plugin_version = record.version;
    r.plugin_hash = record.hash;
    r.preset = record.preset;
    r.strictness = record.strictness;
    r.plugin_kind = record.plugin_kind;
    r.filtered = record.filtered;
    r.seed = record.seed;
    r.duration_ms = record.duration_ms < 0 ? 0 : record.duration_ms;
    r.environment = std::move(record.environment_document);
    read_kind_adjustments(d.plan, r);

    r.thresholds = json::write_compact(d.thresholds);
    if (const Json* tolerance = json::find(d.thresholds, "value_tolerance_n9");
        tolerance != nullptr && tolerance->is_number_integer() && capped(*tolerance) >= 0)
        r.value_tolerance_n9 = capped(*tolerance);
    if (d.profile) {
        r.profile_name = d.profile->name;
        r.profile_sha256 = d.profile->file_sha256;
        r.profile_counts = value_json_text(member_view(&d.profile->values, "counts"));
    }
    // A longer summary is not one the comparison can show beside another.
    if (d.facts.frameworks_summary.size() <= 300) r.frameworks = d.facts.frameworks_summary;
    const Json* scan = member_view(&d.scan, "scan");
    r.scan_limits = value_json_text(member_view(scan, "limits"));
    r.scan_completed = d.facts.outcome && d.facts.outcome->kind == "completed";

    r.sheets.reserve(d.results.size());
    for (const run_model::SheetResult& s : d.results) {
        CompareSheetRow row{&s, {}};
        row.sources.reserve(s.from.size());
        for (const run_model::Contribution& c : s.from) row.sources.push_back(c.source);
        std::sort(row.sources.begin(), row.sources.end(), byte_less);
        r.sheets.push_back(std::move(row));
    }
    r.document = std::move(document);
}

// Nothing of an earlier run stays in `record`, whatever refused this one.
template <typename Read>
bool read_guarded(CompareInput& record, std::string& error, Read read) {
    record = CompareInput{};
    error.clear();
    try {
        if (read()) return true;
    } catch (const std::exception& e) {
        error = std::string("結果の JSON を読めない: ") + e.what();
    }
    record = CompareInput{};
    return false;
}

}  // namespace

bool load_run_for_compare(std::string_view text, CompareInput& record, std::string& error) {
    return read_guarded(record, error, [&] {
        auto document = std::make_shared<run_model::Document>();
        if (!run_model::read_run_document(text, *document, error, run_model::compare_reading())) return false;
        // The reader checked the classes as the comparison reads them.
        record.classes = document->facts.classes;
        read_record(std::move(document), record);
        return true;
    });
}

bool compare_input_of(std::shared_ptr<const run_model::Document> document, CompareInput& record, std::string& error) {
    return read_guarded(record, error, [&] {
        if (!run_model::check_run_document(*document, error, run_model::compare_reading())) return false;
        // The record's own facts were read leniently when it was filled; the
        // comparison's reading of its classes is the strict one.
        run_model::ScanFacts facts;
        if (!run_model::read_scan_facts(document->scan, facts, error, run_model::compare_reading())) return false;
        record.classes = std::move(facts.classes);
        read_record(std::move(document), record);
        return true;
    });
}

const std::vector<run_model::Test>& CompareInput::tests() const {
    static const std::vector<run_model::Test> none;
    return document ? document->tests : none;
}

std::string value_json_text(const Json* value) { return value == nullptr ? "null" : json::write_compact(*value); }

const run_model::Test* find_test_row(const CompareInput& record, std::string_view test, std::string_view class_id) {
    for (const run_model::Test& row : record.tests())
        if (row.test == test && row.class_id == class_id) return &row;
    return nullptr;
}

std::int64_t duration_of(const run_model::Test& test) {
    return test.duration_ms > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                     : static_cast<std::int64_t>(test.duration_ms);
}

std::string_view measurements_of(const run_model::Test& test) {
    return test.measurements.empty() ? std::string_view("null") : std::string_view(test.measurements.text());
}

std::string_view timings_of(const run_model::Test& test) {
    return test.timings.empty() ? std::string_view("null") : std::string_view(test.timings.text());
}

}  // namespace quarnel::core
