#include "core/export_writers/junit.h"

#include "core/export_writers/export_text.h"
#include "core/export_writers/sheet_rows.h"

namespace quarnel::core {
namespace {

void count_scan_row(JunitCounts& counts, std::string_view verdict) {
    ++counts.tests;
    if (verdict == "fail") ++counts.failures;
    else if (verdict == "crashed") ++counts.errors;
    else if (verdict == "not_run" || verdict == "reference") ++counts.skipped;
}

void count_test(JunitCounts& counts, const run_model::Test& test) {
    ++counts.tests;
    counts.time_ms += shown_duration_ms(test);
    if (test.reference || test.verdict == "reference" || test.verdict == "not_run") ++counts.skipped;
    else if (test.verdict == "fail") ++counts.failures;
    else if (test.verdict == "crashed") ++counts.errors;
}

void add(JunitCounts& total, const JunitCounts& c) {
    total.tests += c.tests;
    total.failures += c.failures;
    total.errors += c.errors;
    total.skipped += c.skipped;
}

void append_line(std::string& out, std::string_view label, std::string_view value) {
    if (value.empty()) return;
    out += label;
    out += value;
    out += '\n';
}

}  // namespace

std::string seconds_text(std::uint64_t milliseconds) {
    std::string fraction = std::to_string(milliseconds % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(milliseconds / 1000) + "." + fraction;
}

std::string stop_lines_text(const run_model::Stop* stop) {
    std::string out;
    if (stop == nullptr) return out;
    append_line(out, "止まった所: ", shown_text(stop->phase));
    append_line(out, "呼んでいたもの: ", shown_text(stop->call));
    if (const std::optional<run_model::Crash>& crash = stop->crash) {
        append_line(out, "落ちた場所: ", shown_text(crash->location));
        append_line(out, "モジュール: ", shown_text(crash->module));
        append_line(out, "ダンプ: ", shown_text(crash->dump));
    }
    return out;
}

namespace {

void append_detail_text(std::string& out, std::string_view message, const run_model::Stop* stop,
                        const std::vector<run_model::Evidence>& evidence, const std::vector<SheetSource>& sources) {
    out += message;
    out += '\n';
    out += stop_lines_text(stop);
    for (const run_model::Evidence& e : evidence) {
        out += "証跡: ";
        out += e.file;
        out += '\n';
    }
    for (const SheetSource& s : sources) {
        out += "出典: " + s.title + " " + s.url;
        if (!s.section.empty() || !s.checked_on.empty()) {
            out += "（" + s.section;
            if (!s.section.empty() && !s.checked_on.empty()) out += "。";
            if (!s.checked_on.empty()) out += "確認日 " + s.checked_on;
            out += "）";
        }
        out += '\n';
    }
}

}  // namespace

std::string junit_detail_text(std::string_view message, const run_model::Stop* stop,
                              const std::vector<run_model::Evidence>& evidence, const std::vector<SheetSource>& sources) {
    std::string out;
    append_detail_text(out, message, stop, evidence, sources);
    return out;
}

std::string junit_testcase_name(const run_model::Test& test, std::size_t class_count) {
    std::string name = test.test;
    if (!test.sheet_ids.empty()) name += " [" + join_list(test.sheet_ids, ", ") + "]";
    if (class_count >= 2 && !test.class_name.empty()) name += " (" + test.class_name + ")";
    return name;
}

namespace {

// The writer appends everything to one output: a run of 20,000 tests makes a
// file of tens of megabytes, which per-element strings would copy over and
// over again.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_xml_attribute(out, value, true);
    out += '"';
}

void append_count(std::string& out, std::string_view name, std::uint64_t value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += std::to_string(value);
    out += '"';
}

void append_counts(std::string& out, const JunitCounts& counts, std::uint64_t time_ms) {
    append_count(out, "tests", counts.tests);
    append_count(out, "failures", counts.failures);
    append_count(out, "errors", counts.errors);
    append_count(out, "skipped", counts.skipped);
    out += " time=\"";
    out += seconds_text(time_ms);
    out += '"';
}

void append_property(std::string& out, std::string_view name, std::string_view value) {
    out += "      <property";
    append_attribute(out, "name", name);
    append_attribute(out, "value", value);
    out += "/>\n";
}

std::string properties_block(const ResultDocument& document) {
    const RunRecord& r = document.record;
    std::string out = "    <properties>\n";
    append_property(out, "quarnel.version", r.quarnel_version);
    append_property(out, "quarnel.run_id", r.run_id);
    append_property(out, "quarnel.hash", r.hash);
    append_property(out, "quarnel.preset", r.preset);
    append_property(out, "quarnel.strictness", r.strictness);
    if (r.plugin_kind != "auto" || !r.kinds.empty()) {
        append_property(out, "quarnel.plugin_kind", r.plugin_kind);
        append_property(out, "quarnel.kinds", r.kinds);
    }
    append_property(out, "quarnel.seed", std::to_string(r.seed));
    out += "    </properties>\n";
    return out;
}

void append_suite_start(std::string& out, const ResultDocument& document, std::string_view name,
                        const JunitCounts& counts, std::string_view properties) {
    out += "  <testsuite";
    append_attribute(out, "name", name);
    append_counts(out, counts, counts.time_ms);
    append_attribute(out, "timestamp", document.record.started_at);
    out += ">\n";
    out += properties;
}

// One testcase; `detail` is scratch space reused from call to call.
void append_testcase(std::string& out, std::string& detail, std::string_view classname, std::string_view name,
                     std::string_view verdict, bool reference, std::string_view code, std::string_view message,
                     const run_model::Stop* stop, const std::vector<run_model::Evidence>& evidence,
                     const std::vector<SheetSource>& sources, std::uint64_t duration_ms) {
    out += "    <testcase";
    append_attribute(out, "classname", classname);
    append_attribute(out, "name", name);
    out += " time=\"";
    out += seconds_text(duration_ms);
    out += '"';
    if (reference || verdict == "reference") {
        out += ">\n      <skipped message=\"";
        append_xml_attribute(out, "参考（合否に入れない）: ", true);
        append_xml_attribute(out, message, true);
        out += "\"/>\n    </testcase>\n";
    } else if (verdict == "not_run") {
        out += ">\n      <skipped";
        append_attribute(out, "message", message);
        out += "/>\n    </testcase>\n";
    } else if (verdict == "fail" || verdict == "crashed") {
        const bool crashed = verdict == "crashed";
        const std::string_view element = crashed ? "error" : "failure";
        const std::string_view kind = stop != nullptr ? std::string_view(shown_text(stop->kind)) : std::string_view();
        const std::string_view type = crashed && !kind.empty() ? kind : code;
        out += ">\n      <";
        out += element;
        append_attribute(out, "type", type);
        append_attribute(out, "message", message);
        out += '>';
        detail.clear();
        append_detail_text(detail, message, stop, evidence, sources);
        append_xml_attribute(out, detail, false);
        out += "</";
        out += element;
        out += ">\n    </testcase>\n";
    } else if (verdict == "warn") {
        out += ">\n      <system-out>";
        detail = "警告: ";
        append_detail_text(detail, message, nullptr, evidence, sources);
        append_xml_attribute(out, detail, false);
        out += "</system-out>\n    </testcase>\n";
    } else {
        out += "/>\n";
    }
}

struct GroupCases {
    std::string group;
    JunitCounts counts;
};

}  // namespace

std::string write_junit(const ResultDocument& document) {
    const RunRecord& r = document.record;
    // The counts come first in the file, so they are taken before anything
    // is written.
    const std::vector<ScanVerdictRow> scan_rows = collect_scan_verdicts(document);
    JunitCounts scan_counts;
    for (const ScanVerdictRow& row : scan_rows) count_scan_row(scan_counts, row.verdict);
    JunitCounts total = scan_counts;
    std::vector<GroupCases> groups;
    const std::vector<run_model::Test>& tests = document.run().tests;
    for (const run_model::Test& test : tests) {
        GroupCases* here = nullptr;
        for (GroupCases& g : groups) {
            if (g.group == test.group) {
                here = &g;
                break;
            }
        }
        if (here == nullptr) here = &groups.emplace_back(GroupCases{test.group, {}});
        count_test(here->counts, test);
    }
    for (const GroupCases& g : groups) add(total, g.counts);

    std::size_t text_bytes = 0;
    for (const run_model::Test& test : tests) text_bytes += 2 * test.message.size() + test.test.size();
    std::string out;
    out.reserve(4096 + 400 * (tests.size() + scan_rows.size()) + text_bytes);
    std::string root_name = "Plugin Quarnel: " + r.name;
    if (!r.version.empty()) root_name += " " + r.version;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    append_attribute(out, "name", root_name);
    append_counts(out, total, r.duration_ms < 1 ? 0 : static_cast<std::uint64_t>(r.duration_ms));
    out += ">\n";

    const std::string properties = properties_block(document);
    std::string detail;
    append_suite_start(out, document, "静的チェックとスキャン", scan_counts, properties);
    // The scan's row of LOAD-01 tells how the scan's runner session stopped.
    const std::optional<run_model::Stop>& scan_outcome = document.run().facts.outcome;
    for (const ScanVerdictRow& row : scan_rows) {
        const bool scan_crash = row.sheet_id == "LOAD-01" && row.verdict == "crashed" && scan_outcome;
        append_testcase(out, detail, "quarnel.scan", "scan [" + row.sheet_id + "]", row.verdict, false, row.code,
                        row.message, scan_crash ? &*scan_outcome : nullptr, {}, {}, 0);
    }
    out += "  </testsuite>\n";
    for (const GroupCases& g : groups) {
        append_suite_start(out, document, group_display_name(g.group), g.counts, properties);
        const std::string classname = "quarnel." + g.group;
        for (const run_model::Test& test : tests) {
            if (test.group != g.group) continue;
            append_testcase(out, detail, classname, junit_testcase_name(test, r.classes.size()), test.verdict,
                            test.reference, test.code, test.message, test.stop ? &*test.stop : nullptr, test.evidence,
                            test.sources, shown_duration_ms(test));
        }
        out += "  </testsuite>\n";
    }
    out += "</testsuites>\n";
    return out;
}

}  // namespace quarnel::core
