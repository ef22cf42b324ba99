#pragma once
// What the result screen shows of one stored run, made from its record once,
// when the run arrives: the tally, the pipeline, the subtitle, the
// regression headline, the review items, the evidence, the group choices and
// the sheet tab's lists in their order with the texts the filter looks in.
// What hangs on the user's choices (the filter text, the group, the chip, an
// opened row) is made again when a choice changes, never frame by frame;
// only the rows' heights are measured as they are drawn.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/run_model/headline.h"
#include "core/run_model/run_model.h"
#include "core/run_model/run_stop.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/row_heights.h"
#include "ui/results/run_summaries.h"
#include "ui/results/sheet_rows.h"
#include "ui/view/frameworks_view.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

struct RunDocument;

struct RunDigest {
    DocumentTally counts;  // the run's headline, as the exit code and the history count
    DocumentTally test_counts;  // the tests one by one, as the tests' table counts them
    // The crashed tests no sheet id carries, as the headline names them.
    std::vector<std::string> crashed_apart;
    std::int64_t sheet_items = 0;  // the sheet ids the headline counts
    core::run_model::UserStop user_stop;  // where a stop came, for a run the user stopped
    core::run_model::RunStop stop;        // whether the run stopped before its end, and why
    Pipeline pipeline;
    std::string subtitle;
    std::int64_t regressions = 0;
    std::string headline;
    std::vector<ReviewItem> review;
    bool contained = true;  // not run outside the AppContainer
    std::string consent;    // how the user consented, in the words of the run's report
    std::optional<FrameworksView> frameworks;
    bool has_criteria = false;                  // the run has a pluginval criteria block
    std::optional<std::size_t> real_pluginval;  // the position of the real pluginval's test
    std::vector<widgets::Choice> groups;        // "all" first, then the tests' groups
    std::vector<EvidenceRow> evidence;
    std::vector<widgets::Choice> images;        // the images among the evidence
    std::map<std::string, std::string> picture_notes;  // by file, the images whose picture needs words
    std::vector<DumpRow> dumps;
    ListDigest tests, sheets;
};

// One list of the sheet tab as the filter bar's choices leave it, and its
// rows' heights as last drawn.
struct ShownRows {
    bool made = false;
    std::string filter, group, chip;  // the choices `rows` were made for
    std::vector<std::uint64_t> rows;
    results::RowHeights heights;
};

// The texts of an opened test row's detail, made when it is first drawn open.
struct DetailTexts {
    std::string measurements, files, previous;
    std::vector<widgets::Choice> images;
};

// The record of a stored run's document as the screens read it: leniently,
// every member of another type reading as empty, 0 or false.
core::run_model::Document read_shown_document(const Value& tree);
// Takes the record in as the run shown and makes its digest; the rows and
// details made for an earlier record are dropped.
void take_document(RunDocument& run, core::run_model::Document document);
// The list's rows for the run's current choices, made again only when one of
// them changed since they were made.
const std::vector<std::uint64_t>& shown_rows(ShownRows& shown, const ListDigest& list, const RunDocument& run);
// The detail texts of the test at `position`.
const DetailTexts& detail_texts(RunDocument& run, std::uint64_t position);

}  // namespace quarnel::ui
