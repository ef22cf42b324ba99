#include "ui/results/run_digest.h"

#include <algorithm>
#include <set>

#include "core/run_model/headline.h"
#include "core/run_model/run_reader.h"
#include "ui/model.h"
#include "ui/results/criteria_texts.h"
#include "ui/view/window_words.h"

namespace quarnel::ui {
namespace {

using core::run_model::Document;

// The screens have always read a number written as a float as cut toward
// zero (and one beyond the signed range as held to it), and a list of texts
// without its elements of another type; the record reads those as absent and
// as empty texts in place. The few members the screens show are taken again
// from the tree the way they were shown, only where the two readings part.
void keep_screen_reading(const Value& tree, Document& d) {
    d.exit_code = member_number(tree, "exit_code");
    const Value& tests = member_view(tree, "tests");
    if (!tests.is_array() || tests.size() != d.tests.size()) return;
    for (std::size_t i = 0; i < d.tests.size(); ++i) {
        auto& test = d.tests[i];
        if (std::any_of(test.sheet_ids.begin(), test.sheet_ids.end(), [](const std::string& id) { return id.empty(); }))
            test.sheet_ids = member_strings(tests[i], "sheet_ids");
        const Value& evidence = member_view(tests[i], "evidence");
        if (!evidence.is_array() || evidence.size() != test.evidence.size()) continue;
        for (std::size_t j = 0; j < test.evidence.size(); ++j)
            if (!test.evidence[j].bytes) test.evidence[j].bytes = member_optional_number(evidence[j], "bytes");
    }
}

std::vector<widgets::Choice> group_choices(const Document& d) {
    std::set<std::string> groups;
    for (const auto& t : d.tests)
        if (!t.group.empty()) groups.insert(t.group);
    std::vector<widgets::Choice> choices = {{"", "まとまり: 全部"}};
    for (const std::string& g : groups) choices.push_back({g, g + " " + std::string(group_label(g))});
    return choices;
}

RunDigest digest_of(const RunDocument& run) {
    const Document& d = run.document;
    RunDigest g;
    g.counts = tally_sheet_items(d);
    g.test_counts = tally_document(d);
    for (const auto& t : d.tests)
        if (core::run_model::crashed_apart(t)) g.crashed_apart.push_back(core::run_model::apart_name(t));
    for (const auto& r : d.results)
        if (!r.sheet_id.empty()) ++g.sheet_items;
    g.user_stop = core::run_model::user_stop(d);
    g.stop = core::run_model::run_stop(d);
    g.pipeline = document_pipeline(d);
    g.subtitle = result_subtitle(run);
    g.headline = regression_headline(d, g.regressions);
    g.review = review_items(d);
    const Value& isolation = member_view(member_view(d.scan, "environment"), "isolation");
    g.contained = !(isolation.is_object() && member_string(isolation, "level") == "uncontained");
    // The word the run's report gives the consent, never the stored code.
    g.consent = consent_word(member_string(isolation, "consent"));
    g.frameworks = read_frameworks_view(member_view(member_view(d.scan, "static"), "frameworks"));
    g.has_criteria = d.pluginval_criteria.is_object();
    if (const auto* real = real_pluginval_test(d)) g.real_pluginval = static_cast<std::size_t>(real - d.tests.data());
    g.groups = group_choices(d);
    g.evidence = evidence_rows(d);
    g.images = evidence_image_list(g.evidence);
    for (const EvidenceRow& row : g.evidence)
        if (!row.picture_note.empty()) g.picture_notes.emplace(row.file, row.picture_note);
    g.dumps = dump_rows(d, run.dump_files);
    g.tests = test_list(d);
    g.sheets = sheet_list(d);
    return g;
}

}  // namespace

Document read_shown_document(const Value& tree) {
    Document d;
    std::string error;
    if (!core::run_model::read_run_document(tree, d, error, core::run_model::lenient_reading())) d = Document{};
    keep_screen_reading(tree, d);
    return d;
}

void take_document(RunDocument& run, Document document) {
    run.document = std::move(document);
    run.digest = digest_of(run);
    run.test_rows = ShownRows{};
    run.sheet_rows = ShownRows{};
    run.details.clear();
}

const std::vector<std::uint64_t>& shown_rows(ShownRows& shown, const ListDigest& list, const RunDocument& run) {
    if (!shown.made || shown.filter != run.sheet_filter || shown.group != run.sheet_group ||
        shown.chip != run.verdict_filter) {
        shown.made = true;
        shown.filter = run.sheet_filter;
        shown.group = run.sheet_group;
        shown.chip = run.verdict_filter;
        shown.rows = filtered_rows(list, run);
    }
    return shown.rows;
}

const DetailTexts& detail_texts(RunDocument& run, std::uint64_t position) {
    const auto found = run.details.find(position);
    if (found != run.details.end()) return found->second;
    const auto& test = run.document.tests[position];
    // A crashed test's evidence names the dump its runner left.
    std::string files = evidence_files_text(test);
    if (const std::string dump = crash_dump_text(test); !dump.empty()) files += (files.empty() ? "" : "、") + dump;
    DetailTexts t{measurements_text(test), std::move(files), previous_build_text(run.document, test),
                  evidence_images(test)};
    return run.details.emplace(position, std::move(t)).first->second;
}

}  // namespace quarnel::ui
