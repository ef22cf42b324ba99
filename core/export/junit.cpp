#include "core/export/junit.h"

#include "core/export/export_text.h"
#include "core/export/sheet_rows.h"

namespace quarnel::core {
namespace {

std::string attr(std::string_view text) { return escape_xml_attribute(text, true); }

void count_scan_row(JunitCounts& counts, std::string_view verdict) {
    ++counts.tests;
    if (verdict == "fail") ++counts.failures;
    else if (verdict == "crashed") ++counts.errors;
    else if (verdict == "not_run" || verdict == "reference") ++counts.skipped;
}

void count_test(JunitCounts& counts, const ResultTest& test) {
    ++counts.tests;
    counts.time_ms += static_cast<std::uint64_t>(test.duration_ms);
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

std::string stop_lines_text(const ResultStop& stop) {
    std::string out;
    if (!stop.present) return out;
    append_line(out, "止まった所: ", stop.phase);
    append_line(out, "呼んでいたもの: ", stop.call);
    append_line(out, "落ちた場所: ", stop.location);
    append_line(out, "モジュール: ", stop.module);
    append_line(out, "ダンプ: ", stop.dump);
    return out;
}

std::string junit_detail_text(std::string_view message, const ResultStop& stop,
                              const std::vector<std::string>& evidence, const std::vector<ResultSource>& sources) {
    std::string out(message);
    out += '\n';
    out += stop_lines_text(stop);
    for (const std::string& file : evidence) {
        out += "証跡: ";
        out += file;
        out += '\n';
    }
    for (const ResultSource& s : sources) {
        out += "出典: " + s.title + " " + s.url;
        if (!s.section.empty() || !s.checked_on.empty()) {
            out += "（" + s.section;
            if (!s.section.empty() && !s.checked_on.empty()) out += "。";
            if (!s.checked_on.empty()) out += "確認日 " + s.checked_on;
            out += "）";
        }
        out += '\n';
    }
    return out;
}

std::string junit_testcase_name(const ResultTest& test, std::size_t class_count) {
    std::string name = test.test;
    if (!test.sheet_ids.empty()) name += " [" + join_list(test.sheet_ids, ", ") + "]";
    if (class_count >= 2 && !test.class_name.empty()) name += " (" + test.class_name + ")";
    return name;
}

void append_junit_property(std::string& out, std::string_view name, std::string_view value) {
    out += "      <property name=\"";
    out += attr(name);
    out += "\" value=\"";
    out += attr(value);
    out += "\"/>\n";
}

std::string write_junit_properties(const ResultDocument& document) {
    const RunRecord& r = document.record;
    std::string out = "    <properties>\n";
    append_junit_property(out, "quarnel.version", r.quarnel_version);
    append_junit_property(out, "quarnel.run_id", r.run_id);
    append_junit_property(out, "quarnel.hash", r.hash);
    append_junit_property(out, "quarnel.preset", r.preset);
    append_junit_property(out, "quarnel.strictness", r.strictness);
    if (r.plugin_kind != "auto" || !r.kinds.empty()) {
        append_junit_property(out, "quarnel.plugin_kind", r.plugin_kind);
        append_junit_property(out, "quarnel.kinds", r.kinds);
    }
    append_junit_property(out, "quarnel.seed", std::to_string(r.seed));
    out += "    </properties>\n";
    return out;
}

std::string write_junit_testsuite(const ResultDocument& document, std::string_view name, const JunitCounts& counts,
                                  std::string_view testcases) {
    std::string out = "  <testsuite name=\"" + attr(name) + "\" tests=\"" + std::to_string(counts.tests) +
                      "\" failures=\"" + std::to_string(counts.failures) + "\" errors=\"" +
                      std::to_string(counts.errors) + "\" skipped=\"" + std::to_string(counts.skipped) +
                      "\" time=\"" + seconds_text(counts.time_ms) + "\" timestamp=\"" +
                      attr(document.record.started_at) + "\">\n";
    out += write_junit_properties(document);
    out += testcases;
    out += "  </testsuite>\n";
    return out;
}

std::string write_junit_testcase(std::string_view classname, std::string_view name, std::string_view verdict,
                                 bool reference, std::string_view code, std::string_view message,
                                 const ResultStop& stop, const std::vector<std::string>& evidence,
                                 const std::vector<ResultSource>& sources, std::uint64_t duration_ms) {
    std::string out = "    <testcase classname=\"" + attr(classname) + "\" name=\"" + attr(name) + "\" time=\"" +
                      seconds_text(duration_ms) + "\"";
    if (reference || verdict == "reference") {
        out += ">\n      <skipped message=\"" + attr("参考（合否に入れない）: " + std::string(message)) +
               "\"/>\n    </testcase>\n";
    } else if (verdict == "not_run") {
        out += ">\n      <skipped message=\"" + attr(message) + "\"/>\n    </testcase>\n";
    } else if (verdict == "fail" || verdict == "crashed") {
        const bool crashed = verdict == "crashed";
        const std::string_view element = crashed ? "error" : "failure";
        const std::string_view type = crashed && stop.present && !stop.kind.empty() ? std::string_view(stop.kind) : code;
        out += ">\n      <";
        out += element;
        out += " type=\"" + attr(type) + "\" message=\"" + attr(message) + "\">";
        out += escape_xml_attribute(junit_detail_text(message, stop, evidence, sources), false);
        out += "</";
        out += element;
        out += ">\n    </testcase>\n";
    } else if (verdict == "warn") {
        out += ">\n      <system-out>";
        out += escape_xml_attribute(junit_detail_text("警告: " + std::string(message), ResultStop{}, evidence, sources),
                                    false);
        out += "</system-out>\n    </testcase>\n";
    } else {
        out += "/>\n";
    }
    return out;
}

std::string write_junit(const ResultDocument& document) {
    const RunRecord& r = document.record;
    JunitCounts total;
    std::string suites;
    {
        JunitCounts counts;
        std::string cases;
        for (const ScanVerdictRow& row : collect_scan_verdicts(document)) {
            const bool scan_crash = row.sheet_id == "LOAD-01" && row.verdict == "crashed";
            cases += write_junit_testcase("quarnel.scan", "scan [" + row.sheet_id + "]", row.verdict, false, row.code,
                                          row.message, scan_crash ? document.scan_outcome : ResultStop{}, {}, {}, 0);
            count_scan_row(counts, row.verdict);
        }
        suites += write_junit_testsuite(document, "静的チェックとスキャン", counts, cases);
        add(total, counts);
    }
    std::vector<std::string> groups;
    for (const ResultTest& test : document.tests) {
        bool seen = false;
        for (const std::string& g : groups) {
            if (g == test.group) {
                seen = true;
                break;
            }
        }
        if (!seen) groups.push_back(test.group);
    }
    for (const std::string& group : groups) {
        JunitCounts counts;
        std::string cases;
        const std::string classname = "quarnel." + group;
        for (const ResultTest& test : document.tests) {
            if (test.group != group) continue;
            cases += write_junit_testcase(classname, junit_testcase_name(test, r.classes.size()), test.verdict,
                                          test.reference, test.code, test.message, test.stop, test.evidence,
                                          test.sources, static_cast<std::uint64_t>(test.duration_ms));
            count_test(counts, test);
        }
        suites += write_junit_testsuite(document, group_display_name(group), counts, cases);
        add(total, counts);
    }
    std::string root_name = "Plugin Quarnel: " + r.name;
    if (!r.version.empty()) root_name += " " + r.version;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + attr(root_name) +
                      "\" tests=\"" + std::to_string(total.tests) + "\" failures=\"" + std::to_string(total.failures) +
                      "\" errors=\"" + std::to_string(total.errors) + "\" skipped=\"" + std::to_string(total.skipped) +
                      "\" time=\"" + seconds_text(r.duration_ms < 1 ? 0 : static_cast<std::uint64_t>(r.duration_ms)) +
                      "\">\n";
    out += suites;
    out += "</testsuites>\n";
    return out;
}

}  // namespace quarnel::core
