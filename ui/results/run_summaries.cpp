#include "ui/results/run_summaries.h"

#include <algorithm>

#include "core/run_model/headline.h"
#include "core/run_model/narrowed.h"
#include "core/run_model/run_stop.h"
#include "core/run_model/run_reader.h"
#include "ui/model.h"
#include "ui/results/verdict_words.h"
#include "ui/view/run_marks.h"
#include "ui/view/run_request_fields.h"

namespace quarnel::ui {
namespace {

using core::run_model::Document;

void count_verdict(DocumentTally& t, const std::string& verdict) {
    if (verdict == "pass") ++t.pass;
    else if (verdict == "fail") ++t.fail;
    else if (verdict == "crashed") ++t.crashed;
    else if (verdict == "warn") ++t.warn;
    else if (verdict == "reference") ++t.reference;
    else if (verdict == "not_run") ++t.not_run;
}

}  // namespace

std::size_t element_count(const Value& value) { return value.is_array() ? value.size() : 0; }

DocumentTally tally_document(const Document& document) {
    DocumentTally t;
    for (const auto& test : document.tests) {
        count_verdict(t, test.verdict);
        if (test.code == "cancelled") ++t.cancelled;
    }
    return t;
}

DocumentTally tally_sheet_items(const Document& document) {
    const core::run_model::Headline h = core::run_model::run_headline(document);
    DocumentTally t;
    t.pass = h.counts.pass;
    t.fail = h.counts.fail;
    t.crashed = h.counts.crashed;
    t.warn = h.counts.warn;
    t.reference = h.counts.reference;
    t.not_run = h.counts.not_run;
    t.cancelled = h.cancelled;
    t.hung = h.hung;
    t.crashes = h.crashes;
    return t;
}

bool test_stopped_the_runner(std::string_view verdict, std::string_view code) {
    return verdict == "crashed" || code == "hung" || code == "crashed";
}


std::string problem_counts_text(const DocumentTally& t) {
    std::vector<std::string> parts;
    if (t.crashed) parts.push_back("落ちた " + std::to_string(t.crashed));
    if (t.fail) parts.push_back("不合格 " + std::to_string(t.fail));
    if (t.warn) parts.push_back("警告 " + std::to_string(t.warn));
    return parts.empty() ? std::string("不合格なし") : join_texts(parts, "、");
}

namespace {

bool failing(const std::string& verdict) { return verdict == "fail" || verdict == "crashed"; }

// A sheet verdict the scan gave (the static checks and the contained load)
// that failed: the check step found it.
bool scan_found_failure(const Document& document) {
    for (const auto& result : document.results) {
        if (!failing(result.verdict)) continue;
        for (const auto& from : result.from)
            if (from.source == "scan") return true;
    }
    return false;
}

}  // namespace

Pipeline document_pipeline(const Document& document) {
    Pipeline p = pipeline_steps();
    for (auto& step : p) step.state = widgets::pipeline_done;
    const std::string n = std::to_string(document.tests.size());
    // The result step counts what the exit code and the history count: the
    // verdicts of the sheet ids.
    const DocumentTally tally = tally_sheet_items(document);
    const std::int64_t exit_code = document.exit_code;
    p[0].detail = input_shape_label(member_string(member_view(document.scan, "input"), "shape"));
    p[1].detail = "済み";
    if (scan_found_failure(document)) p[1].state = widgets::pipeline_failed;
    p[2].detail = core::run_model::narrowed_level_text(preset_label(document.plan.preset),
                                                       core::run_model::plan_narrowed(document.plan)) +
                  "、" + n + " 件";
    const core::run_model::RunStop stop = core::run_model::run_stop(document);
    if (tally.cancelled > 0) {
        p[3].state = widgets::pipeline_stopped;
        p[3].detail = "止めた";
    } else {
        // The tests a runner took (or that took time): a test left unrun
        // without that, the runner having kept stopping or for a reason of
        // its own, did not run.
        p[3].detail = std::to_string(core::run_model::user_stop(document).done) + " / " + n + " 件";
        // A run stopped before its end (the memory guard, its time limit,
        // our changed copy) never reads as a run step done.
        if (stop.stopped()) p[3].state = widgets::pipeline_stopped;
    }
    // A test that crashed or hung (with a sheet id or without one) marks the
    // step it ran in, never a tick.
    std::int64_t stopped = 0, hung = 0;
    for (const auto& test : document.tests)
        if (test_stopped_the_runner(test.verdict, test.code)) {
            ++stopped;
            if (test.code == "hung") ++hung;
        }
    if (stopped > 0) {
        if (p[3].state == widgets::pipeline_done) p[3].state = widgets::pipeline_failed;
        p[3].detail += "、" + stopped_tests_text(stopped, hung, stopped - hung);
    }
    // The result step is marked as the run is wherever it is summed up: a
    // stopped run, or one whose exit code says it did not come through,
    // never reads "不合格なし".
    std::vector<std::string> marks;
    for (const widgets::Choice& mark :
         run_outcome_marks({tally.cancelled > 0, exit_code, tally.crashed, tally.fail, tally.hung, tally.crashes, stop.cause}))
        marks.push_back(mark.label);
    if (tally.warn) marks.push_back("警告 " + std::to_string(tally.warn));
    p[4].detail = join_texts(marks, "、");
    if (tally.fail > 0 || tally.crashed > 0 || exit_code == 3) p[4].state = widgets::pipeline_failed;
    else if (tally.cancelled > 0 || exit_code == 2) p[4].state = widgets::pipeline_stopped;
    return p;
}

namespace {

// The plug-in as the history names it (a bundle of several classes by its
// file, never by one of them), with its version; the scan's first class
// where the run names nothing.
std::string shown_plugin_title(const Document& document) {
    const core::run_model::ScanFacts& f = document.facts;
    const std::string name = core::run_model::plugin_name_of(f);
    if (name.empty()) return plugin_title(document.scan);
    std::string version = f.moduleinfo_parsed ? f.moduleinfo_version : std::string();
    for (const auto& c : f.classes)
        if (version.empty() && c.category == "Audio Module Class" && !c.cid.empty()) {
            version = c.version;
            break;
        }
    return version.empty() ? name : name + " " + version;
}

}  // namespace

std::string result_subtitle(const RunDocument& run) {
    const Document& document = run.document;
    const core::run_model::Plan& plan = document.plan;
    std::string kinds;
    if (plan.plugin_kind == "none") {
        kinds = "・種類の調整なし";
    } else {
        std::vector<std::string> seen;
        for (const auto& entry : plan.kinds) {
            if (entry.adjustments.empty()) continue;
            std::string joined = join_texts(entry.kinds, "・");
            if (!joined.empty() && std::find(seen.begin(), seen.end(), joined) == seen.end())
                seen.push_back(std::move(joined));
        }
        if (!seen.empty()) kinds = "・種類 " + join_texts(seen, "／");
    }
    return shown_plugin_title(document) + "、" +
           core::run_model::narrowed_level_text(preset_label(plan.preset), core::run_model::plan_narrowed(plan)) + "・" +
           std::string(strictness_label(plan.strictness)) + kinds + "、" + short_timestamp(document.run.started_at) +
           "、実行 " + run.run_id;
}

std::string regression_headline(const Document& document, std::int64_t& count) {
    count = 0;
    const Value& comparison = document.comparison;
    const Value& changes = member_view(comparison, "changes");
    if (!changes.is_array()) return {};
    std::vector<std::string> lines;
    for (const Value& change : changes) {
        if (member_string(change, "kind") != "regressed") continue;
        ++count;
        if (lines.size() < 3)
            lines.push_back(member_string(change, "id") + ": " + result_verdict_text(member_view(change, "before")) +
                            " → " + result_verdict_text(member_view(change, "after")));
    }
    if (count == 0) return {};
    const Value& baseline = member_view(comparison, "baseline");
    std::string version = member_string(baseline, "version");
    if (version.empty()) version = member_string(baseline, "run_id");
    return "前の版（" + version + "）より悪くなった項目が " + std::to_string(count) + " つあります。 " +
           join_texts(lines, "、");
}

std::vector<ReviewItem> review_items(const Document& document) {
    std::vector<ReviewItem> items;
    for (const auto& test : document.tests) {
        if (test.code != "human_check") continue;
        ReviewItem item;
        item.test = test.test;
        item.label = join_texts(test.sheet_ids, "・");
        if (item.label.empty()) item.label = item.test;
        item.message = test.message;
        for (const auto& e : test.evidence)
            if (e.kind == "image") item.images.push_back(e.file);
        items.push_back(std::move(item));
    }
    for (const auto& result : document.results) {
        if (result.code != "human_check") continue;
        const std::string& sheet_id = result.sheet_id;
        if (std::any_of(items.begin(), items.end(), [&](const ReviewItem& it) { return it.label == sheet_id; }))
            continue;
        items.push_back({sheet_id, {}, result.message, {}});
    }
    return items;
}

}  // namespace quarnel::ui
