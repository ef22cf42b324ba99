#pragma once
// The workflow screens' routines that are worth testing on their own: what
// the pipeline strip shows, why a run cannot start yet, the fixed choice
// lists and texts of the run choices, and the estimate's words.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/model.h"
#include "ui/shell/view_context.h"
#include "ui/view/run_texts.h"

namespace quarnel::ui {

// Plan screen.
Pipeline plan_pipeline(const Model& m);
// Where the plug-in in hand stands: the run's steps while a run is held,
// else the plan's while an input is, else the home screen's. The pages
// outside the steps (history, settings, help) show it too.
Pipeline workflow_pipeline(const Model& m);
std::string check_summary_text(const std::vector<SheetRow>& rows);
std::optional<std::string> start_blockers(const Model& m);
void two_columns(ViewContext& c, float fraction, const std::function<void()>& left,
                 const std::function<void()>& right);
std::string uncontained_risk_text(const Model& m);
// The path typed into the home screen's row, trimmed of blanks and of one
// pair of surrounding double quotes; empty means nothing to send.
std::string typed_path(std::string_view text);

// Run choices.
const std::vector<std::pair<std::string, std::string>>& plugin_kind_choices();
// The three presets and the three strictness words with their labels, shared
// by the run choices and the profile editor.
const std::vector<widgets::Choice>& preset_choices();
const std::vector<widgets::Choice>& strictness_choices();
std::vector<std::string> declared_categories(const Model& m);
std::string_view preset_description(std::string_view preset);
std::string_view strictness_description(std::string_view strictness);
// The containment row of the run choices: what this run will use.
std::string containment_choice_text(const Model& m);
// False once the App has said that this PC has no AppContainer; the screens
// then never claim that plug-ins run inside one.
bool app_container_usable(const Model& m);
// The sentence on the guards that hold outside the AppContainer, ending in
// `verb` ("効きます", "効いています"): the Job's memory and process limits
// are named as holding only where the App saw this PC enforce them.
std::string held_guards_sentence(const Model& m, std::string_view verb);
// The words that follow a Job limit this PC does not enforce
// ("（この PC の OS は守らせない）"); empty where it does.
std::string unenforced_limit_note(bool enforced);
// False when the scan found no editor in any class the run would take: the
// editor tests can then only be not run.
bool editor_tests_possible(const Model& m);
std::string home_subtitle(const Model& m);
// The drop zone's last line and the pluginval row of this PC's facts: what
// the intake and the outside tool will do here.
std::string drop_note(const Model& m);
std::string pluginval_row_text(const Model& m);

// Estimate and memory.
std::string approx_duration_text(std::int64_t low_ms, std::int64_t high_ms);
std::string estimate_tests_text(const Estimate& e);
std::string estimate_duration_text(const Estimate& e);
std::string memory_warning_text(const Model& m);
bool memory_short(const Model& m);

// Running and finished runs.
struct GroupProgress {
    std::string group;
    std::int64_t total = 0;
    std::int64_t done = 0;
    bool supervisor_only = true;  // every test of the group is judged by the supervisor
};
Pipeline run_pipeline(const RunView& run);
std::string run_name(const Model& m);
// A watched memory figure; 0 (the system could not measure it) reads
// "測れない", never "0 B".
std::string measured_bytes_text(std::int64_t bytes);
std::string run_settings_summary(const Model& m);
std::string running_placeholder_text(const RunView& run);
std::vector<GroupProgress> group_progress(const RunView& run);
std::string finished_subtitle(const Model& m);
std::string finished_containment_text(const FinishedRun& result);
// The finished run's counts by sheet id, as its exit code and the history
// count them.
// The finished run's headline counts: its sheet ids' verdicts and, as
// crashed, every crashed test that answers to no sheet id.
VerdictTally sheet_tally(const RunView& run);
// The tests that crashed or hung while they answer to no sheet id.
std::int64_t crashed_apart_count(const RunView& run);

// Drawn parts.
void plan_panel(ViewContext& c);
void static_check_panel(ViewContext& c);
void rescan_offer(ViewContext& c, float width);
// The failed contained scan's offer to scan again outside is on screen; the
// run choices then leave the warning and the consent to it.
bool rescan_offered(const Model& m);
// The contained scan failed on a PC that has no AppContainer: nothing could
// load inside, so the failure is this PC's, not the plug-in's, and the
// intake waits for the consent to scan outside.
bool awaiting_outside_consent(const Model& m);
// The note under the class list's heading: what the scan did, or while it
// runs what it does, and where (inside the AppContainer or outside it).
std::string scan_heading_note(const Model& m);
void estimate_box(ViewContext& c);
void draw_run_results(ViewContext& c, const TestRow* current, const RunView& run);
void draw_run_side(ViewContext& c, const RunView& run, const TestRow* current, const Model& m);
void test_cell(ViewContext& c, const TestRow& row, float width);
void verdict_tally_bar(ViewContext& c, const VerdictTally& tally, bool show_all);
void draw_finished(ViewContext& c);
void check_row(ViewContext& c, std::string_view verdict, std::string_view title, std::string_view text,
               std::string_view tag);

}  // namespace quarnel::ui
