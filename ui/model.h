#pragma once
// The screen model: everything the GUI's screens show and everything chosen
// on them that has not become a request yet. It lives on the UI thread and is
// changed only by `apply_message` (messages from App), by its own request
// operations and timers, and by the screens' draw functions.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "core/run_model/run_model.h"
#include "core/run_model/run_stop.h"
#include "ui/results/run_digest.h"
#include "ui/view/frameworks_view.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

using Value = quarnel::json::Json;

enum class ModelScreen : std::uint32_t { home = 0, plan = 1, running = 2, result = 3, history = 4, settings = 5, help = 6 };

enum DialogKind : std::int32_t {
    dialog_setup_offer = 0,
    dialog_setup_result = 1,
    dialog_message = 2,
    dialog_stop_run = 3,
    dialog_stop_and_close = 4,
    dialog_export = 5,
    dialog_sheet_write = 6,
    dialog_delete_runs = 7,
};

struct Notice {
    std::int32_t level = 0;  // 0 information, 1 warning, 2 error
    std::string text;
};

struct Dialog {
    std::int32_t kind = dialog_message;
    std::string title;
    std::string message;
    bool automatic = false;  // opened by the program unasked (the setup offer)
    bool can_open_installed = false;
    std::string run_id;
    std::string format = "json";
    Value value;  // data the dialog shows (the whole "sheet_plan" payload)
    bool overwrite = false;
    std::vector<std::string> run_ids;
};

struct RecentRun {
    std::string id, plugin, vendor, version, preset, started_at;
    std::int64_t fail = 0, crashed = 0, warn = 0;
    std::int64_t hung = 0, crashes = 0;  // the stops behind crashed: hangs, other stops
    bool cancelled = false;      // the user stopped it
    std::int64_t exit_code = 0;  // 0 when the list does not say
    bool filtered = false;       // narrowed to named tests or one class
    core::run_model::RunStopCause stop = core::run_model::RunStopCause::none;
};

struct MachineFeatures {
    bool known = false;
    bool app_container = false;
    // The Job limits this PC was seen to enforce; none until "state" says.
    bool job_memory_enforced = false;
    bool job_processes_enforced = false;
    bool desktop = false;
    std::int64_t monitors = 0;
    std::string desktop_reason;
    bool elevated = false;
    std::string os_name;
    std::string uncontained_warning;
    std::int64_t available_memory_bytes = 0;
    std::int64_t start_memory_bytes = 0;
};

struct LicenseRow {
    std::string name, version, copyright, spdx, usage, text;
};

struct LicensesView {
    bool received = false;
    std::string quarnel_version, build_date, vst3sdk_version;
    std::vector<LicenseRow> components;
};

struct SetupView {
    bool ask = false;
    std::string install_dir;
    bool running_from_install = false;
    bool installed = false;
    std::string installed_version;
    bool path_readable = false, path_has_entry = false, shortcut = false, registered = false;
    std::string error;
    // The program's folder holds the whole distribution, so that copying it
    // can work; true when the App does not say.
    bool distribution_complete = true;
};

struct UiSettingsView {
    bool loaded = false;
    std::vector<std::string> profiles;
    std::string default_profile, work_root, pluginval;
    std::string data_directory, work_root_default;
    Value limits, fixed, profile_defaults, strictness_presets;
};

struct FolderEntry {
    std::string path, name;
    bool is_directory = false;
};

struct SheetSource {
    std::string title, url, checked_on;
};

struct SheetRow {
    std::string sheet_id, verdict, code, message;
    std::vector<SheetSource> sources;
};

struct IntakeView {
    std::string input, name, shape;
    bool accepted = false;
    std::string reason_code, reason_message, error;
    std::optional<std::vector<FolderEntry>> folder;
    std::vector<SheetRow> results;
    std::string sha256, module;
    std::optional<FrameworksView> frameworks;
    // The steps of this plug-in's run once it has ended: kept here, with the
    // plug-in, so that another stored run opened from History and closed
    // again does not send the steps back to the plan.
    std::optional<Pipeline> ended_steps;
};

struct ClassRow {
    std::string cid, name, category, sub_categories;
    bool audio = false;
    std::optional<std::int64_t> parameters, audio_inputs, audio_outputs;
    bool event_buses = false;
    std::optional<bool> editor;
};

struct ScanView {
    std::string status, message, vendor;
    bool contained = true;
    // Where the scan's runner loaded the plug-in, as the core decided it:
    // "none" (no runner started), "inside" or "outside" the container; and
    // whether it did load it. A payload that does not say takes the
    // containment asked for, loaded.
    std::string load = "inside";
    bool loaded = true;
    std::string code;  // the code of the scan's load verdict
    std::vector<ClassRow> classes;
};

struct Estimate {
    std::vector<std::string> errors;
    std::vector<std::string> notes;  // ids of the filter that the preset leaves out
    std::int64_t tests = 0, runnable = 0, supervisor = 0, not_run = 0, editor = 0, runners = 0;
    std::int64_t low_ms = 0, high_ms = 0, editor_low_ms = 0, editor_high_ms = 0;
};

struct PickedProfile {
    std::string path, name, error, profile_name;
};

struct OlderBuild {
    std::string path, name;
};

struct RunForm {
    std::string preset = "standard";
    std::string strictness = "normal";
    std::string plugin_kind = "auto";
    std::string only;
    std::string class_id;
    bool no_editor = false;
    std::optional<PickedProfile> profile;
    std::optional<OlderBuild> older;
    bool uncontained = false;
    bool consent = false;
};

struct RerunSetup {
    std::string input, preset, strictness, plugin_kind;
    std::vector<std::string> only;
    std::string class_id;
    bool no_editor = false;
    // The run went outside the AppContainer with consent, given for the
    // build of this SHA-256: App scans that build outside at once.
    bool uncontained = false;
    std::string sha256;
};

struct RequestTimer {
    std::uint64_t due_ms = 0;
    bool armed = false;
};

struct TestRow {
    std::int64_t index = 0;
    std::string id, title, group, class_name;
    std::vector<std::string> sheet_ids;
    bool supervisor = false, editor = false, reference = false;
    // The plan will not run it, for a reason of its own (the plan's message
    // says so before it is judged).
    bool will_not_run = false;
    std::optional<std::string> verdict;
    std::string code, message;
    std::int64_t duration_ms = 0;
};

struct FinishedRun {
    std::string run_id;
    std::int64_t exit_code = 0;
    bool cancelled = false, saved = false;
    std::string save_error, run_json;
    std::int64_t duration_ms = 0;
    bool contained = true;
    std::string consent;
    std::vector<std::string> errors;
    std::map<std::string, std::int64_t> counts;
    std::int64_t unrun_own = 0;  // unrun for their own reason, no runner having taken them
    std::vector<SheetRow> sheets;
    // The run ended while a stop dialog was open and unanswered: what the
    // page says of it (empty otherwise).
    std::string ended_before_stop;

    // The count stored under the key; 0 when the message had none.
    std::int64_t count(std::string_view key) const;
};

struct RunView {
    bool running = false;
    std::string message;
    std::string preset, strictness;
    bool narrowed = false;  // to named tests or one class
    bool contained = true;
    std::map<std::string, std::string> stages;
    std::vector<TestRow> tests;
    std::optional<std::int64_t> current;
    std::vector<std::int64_t> finished;
    // finished_mark[i]: index i is in `finished` (kept beside it so that a run
    // of thousands of tests is not searched once per finished test); rebuilt
    // whenever its size differs from the tests'.
    std::vector<bool> finished_mark;
    std::int64_t session = 0;
    bool cancelling = false;
    std::optional<FinishedRun> outcome;
    std::int64_t job_memory_bytes = 0, job_memory_max_bytes = 0, processes = 0, max_processes = 0;
    std::int64_t available_bytes = 0, free_min_bytes = 0;
    bool has_watch = false;
    std::uint64_t started_ms = 0;
    // The sheet ids' verdicts so far, counted as the finished run's result
    // counts them; absent until a message of the run brings them.
    std::optional<core::VerdictTally> sheet_tally;
    std::int64_t sheet_items = 0;
    std::int64_t crashed_apart = 0;  // of sheet_tally's crashed: tests no sheet id carries
    // A static check (or the contained load) found a failure: the intake's
    // checks at the start, the run's own scan once its plan arrives.
    bool check_failed = false;
};

struct RunDocument {
    std::string run_id;
    // The stored run's record, read when its message arrived, and what the
    // result screen shows of it, made then (take_document).
    core::run_model::Document document;
    RunDigest digest;
    bool has_work_folder = false, has_evidence_folder = false;
    std::vector<DumpFile> dump_files;  // the run folder's crash dumps, as the App found them
    std::string tab = "sheet";
    // The table opens on the sheet ids: what the count badges above it count,
    // so that each badge's verdict chip shows the rows it counts.
    std::string sheet_mode = "sheet";
    std::string sheet_filter;
    std::string sheet_group;
    std::string verdict_filter = "all";
    std::set<std::string> open_details;
    // The sheet tab's lists as the choices above leave them, and the texts
    // of the details opened, by test position.
    ShownRows test_rows, sheet_rows;
    std::map<std::uint64_t, DetailTexts> details;
};

struct EvidenceImage {
    bool pending = false;
    std::string bytes;
    std::string error;
};

struct ImageViewer {
    std::string run_id;
    std::vector<widgets::Choice> images;
    std::uint64_t index = 0;
    bool actual_size = false;
};

struct HistoryView {
    bool loaded = false;
    Value runs;
    std::string group;
    std::set<std::string> selected;
    std::optional<Value> trend;
    std::optional<Value> comparison;
    bool comparing = false;
    std::string compare_run_id, compare_current_id;
    std::string filter;
};

// The profile open in the settings screen's editor.
struct ProfileEdit {
    std::string path;
    std::optional<Value> saved;
    Value edited;
    std::vector<std::string> errors;

    // True for a never-saved profile, else when the edited text differs.
    bool has_changes() const;
};

// Where the plan's consent box last stood in its page, and whether the page
// was brought to it in this wait for the consent.
struct ConsentView {
    float bottom = -1.0f;
    bool placed = false;
};

struct Model {
    ModelScreen screen = ModelScreen::home;
    bool state_received = false;
    std::uint64_t now_ms = 0;
    bool software_render = false;
    // The software rasteriser that draws behind a device the system calls
    // hardware (copied by the host like `software_render`); empty on a GPU.
    std::string software_rasteriser;
    std::string version;
    std::string data_directory;
    std::vector<RecentRun> recent;
    MachineFeatures features;
    LicensesView licenses;
    std::optional<SetupView> setup;
    bool setup_offered = false;
    bool setup_checking = false;  // "状態を確かめる" asked; the answer is told beside the button
    // The answer to the last "状態を確かめる", shown under the button that
    // asked (a notice at the top of the page would be out of its view and
    // push the page under the pointer).
    std::optional<Notice> setup_check_answer;
    UiSettingsView settings;
    std::optional<IntakeView> intake;
    std::optional<ScanView> scan;
    std::optional<Estimate> estimate;
    RunForm run_form;
    std::optional<RerunSetup> rerun;
    std::string profile_load_for;
    std::string profile_pick_for;
    bool rescan_uncontained = false;
    bool rescan_consent = false;
    ConsentView consent_view;
    RequestTimer estimate_timer;
    bool paste_open = false;
    bool paste_focus = false;  // the typed-path field takes the keyboard on its next frame
    std::string paste_path;
    std::optional<RunView> run;
    std::optional<RunDocument> document;
    std::map<std::string, EvidenceImage> images;
    std::optional<ImageViewer> image_viewer;
    std::optional<HistoryView> history;
    RequestTimer history_timer;
    std::optional<ProfileEdit> profile_edit;
    std::optional<Value> usage;
    std::optional<Value> pluginval_check;
    RequestTimer profile_check_timer;
    std::optional<std::string> busy;
    std::optional<Notice> notice;
    std::vector<Dialog> dialogs;
    std::vector<std::pair<std::string, std::string>> outbox;
    std::string help_tab = "usage";
    std::set<std::uint64_t> open_licenses;
    std::string search;
    bool nav_collapsed = false;
    // The page the work area showed last (its screen and what it shows): a
    // new page starts at its top, not at the scroll the page before left.
    std::string shown_page;

    // Requests and navigation.
    std::vector<std::pair<std::string, std::string>> take_requests();
    void queue(std::string type, std::string payload = {});
    void go_to(ModelScreen requested);
    void apply_search();
    void request_comparison();
    void request_trend();
    void select_run_group(const std::string& key);
    void request_evidence_image(const std::string& run_id, const std::string& file);
    void open_image_viewer(const std::string& run_id, std::vector<widgets::Choice> images, std::uint64_t index);
    bool step_image(std::int64_t step);
    void close_image_viewer();
    void open_delete_dialog();
    void open_export_dialog();
    void open_stop_dialog(std::int32_t kind);
    void request_stop(std::int32_t kind) { open_stop_dialog(kind); }
    void close_dialogs(const std::vector<std::int32_t>& kinds);
    // Timers of the run form and of the profile editor.
    void schedule_estimate();
    void schedule_profile_check();
    // Copies the settings, lets `edit` change the copy and asks App to store
    // it; the Model's own settings change only with App's answer.
    void request_settings_change(const std::function<void(UiSettingsView&)>& edit);
};

// Payload builders: compact JSON text of one object.
std::string bool_field_json(std::string_view name, bool value);
std::string string_field_json(std::string_view name, std::string_view value);
std::string setup_install_fields(bool copy, bool path, bool shortcut, bool register_entry);
Value string_array_json(const std::vector<std::string>& items);

// Texts for the screens.
std::string short_timestamp(std::string_view time);
std::string run_counts_text(const RecentRun& run);
std::string image_key(std::string_view run_id, std::string_view file);
float fit_scale(float image_width, float image_height, float box_width, float box_height);

std::optional<FrameworksView> read_frameworks_view(const Value& value);
std::vector<SheetRow> sheet_rows_from_json(const Value& array);
TestRow test_row_from_json(const Value& value);
RunView starting_run_view(const Model& model, std::string message);

// Applies one message text from App; true when its type is known.
bool apply_message(Model& model, std::string_view text);

}  // namespace quarnel::ui
