// Applying one message from App to the screen model: the parsing, the
// dispatch table of every message type and the handlers of the run flow.
// Messages are applied leniently: a missing or wrongly typed member takes
// its neutral value, and nothing here throws for bad content.
#include <algorithm>

#include "ui/apply_message_handlers.h"
#include "ui/flow/flow.h"
#include "ui/model.h"
#include "ui/results/run_digest.h"
#include "ui/view/run_texts.h"

namespace quarnel::ui {
namespace {

constexpr const char* kEndedBeforeStop = "止める前に、実行が終わりました（止めてはいません）。";
constexpr const char* kEndedBeforeClose =
    "止めて閉じる前に、実行が終わりました（止めてはいません）。ウィンドウは、開いたままです。";

bool member_is_object(const Value& value, std::string_view name) {
    const Value* v = json::find(value, name);
    return v && v->is_object();
}

bool member_is_string(const Value& value, std::string_view name) {
    const Value* v = json::find(value, name);
    return v && v->is_string();
}

void push_finished(RunView& run, std::int64_t index) {
    const auto count = static_cast<std::int64_t>(run.tests.size());
    if (index < 0 || index >= count) {
        if (std::find(run.finished.begin(), run.finished.end(), index) == run.finished.end())
            run.finished.push_back(index);
        return;
    }
    if (run.finished_mark.size() != run.tests.size()) {
        run.finished_mark.assign(run.tests.size(), false);
        for (const std::int64_t i : run.finished)
            if (i >= 0 && i < count) run.finished_mark[static_cast<std::size_t>(i)] = true;
    }
    if (run.finished_mark[static_cast<std::size_t>(index)]) return;
    run.finished_mark[static_cast<std::size_t>(index)] = true;
    run.finished.push_back(index);
}

void fill_tests(RunView& run, const Value& tests) {
    run.tests.clear();
    for (const Value& t : tests) run.tests.push_back(test_row_from_json(t));
}

void apply_state(Model& m, const Value& p) {
    if (!member_is_array(p, "recent")) return;
    m.state_received = true;
    m.version = member_string(p, "version");
    m.data_directory = member_string(p, "data_directory");
    m.recent.clear();
    for (const Value& r : *json::find(p, "recent")) {
        if (!r.is_object()) continue;
        RecentRun run{member_string(r, "id"),     member_string(r, "plugin"),  member_string(r, "vendor"),
                      member_string(r, "version"), member_string(r, "preset"), member_string(r, "started_at")};
        if (const Value* counts = json::find(r, "counts")) {
            run.fail = member_number(*counts, "fail");
            run.crashed = member_number(*counts, "crashed");
            run.warn = member_number(*counts, "warn");
            run.hung = member_number(*counts, "hung");
            run.crashes = member_number(*counts, "crashes");
        }
        run.cancelled = member_bool(r, "cancelled");
        run.exit_code = member_number(r, "exit_code");
        run.filtered = member_bool(r, "filtered");
        run.stop = core::run_model::run_stop_cause_named(member_string(member_view(r, "stop"), "cause"));
        m.recent.push_back(std::move(run));
    }
    if (const Value* f = json::find(p, "features"); f && f->is_object()) {
        MachineFeatures& x = m.features;
        x.known = true;
        x.app_container = member_bool(*f, "app_container");
        x.job_memory_enforced = member_bool(*f, "job_memory_enforced");
        x.job_processes_enforced = member_bool(*f, "job_processes_enforced");
        x.desktop = member_bool(*f, "desktop");
        x.monitors = member_number(*f, "monitors");
        x.desktop_reason = member_string(*f, "desktop_reason");
        x.elevated = member_bool(*f, "elevated");
        x.os_name = member_string(*f, "os_name");
        x.uncontained_warning = member_string(*f, "uncontained_warning");
        x.available_memory_bytes = member_number(*f, "available_memory_bytes");
        x.start_memory_bytes = member_number(*f, "start_memory_bytes");
    }
}

void reset_run_form(Model& m) {
    m.run_form = RunForm{};
    m.rescan_uncontained = false;
    m.rescan_consent = false;
}

void apply_intake(Model& m, const Value& p) {
    if (!member_is_array(p, "results")) return;
    m.busy.reset();
    IntakeView in;
    in.input = member_string(p, "input");
    in.name = member_string(p, "name");
    in.shape = member_string(p, "shape");
    in.accepted = member_bool(p, "accepted");
    if (const Value* reason = json::find(p, "reason"); reason && reason->is_object()) {
        in.reason_code = member_string(*reason, "code");
        in.reason_message = member_string(*reason, "message");
    }
    in.error = member_string(p, "error");
    if (const Value* folder = json::find(p, "folder"); folder && folder->is_array()) {
        in.folder.emplace();
        for (const Value& e : *folder)
            in.folder->push_back({member_string(e, "path"), member_string(e, "name"), member_bool(e, "is_directory")});
    }
    in.results = sheet_rows_from_json(*json::find(p, "results"));
    in.sha256 = member_string(p, "sha256");
    in.module = member_string(p, "module");
    if (const Value* fw = json::find(p, "frameworks")) in.frameworks = read_frameworks_view(*fw);
    m.intake = std::move(in);

    m.paste_open = false;
    m.paste_path.clear();
    m.scan.reset();
    m.estimate.reset();
    m.estimate_timer.armed = false;
    reset_run_form(m);
    if (m.rerun) {
        if (m.rerun->input == m.intake->input) {
            const RerunSetup& r = *m.rerun;
            RunForm& f = m.run_form;
            f.preset = (r.preset == "quick" || r.preset == "deep") ? r.preset : "standard";
            f.strictness = (r.strictness == "lenient" || r.strictness == "strict") ? r.strictness : "normal";
            f.plugin_kind = r.plugin_kind.empty() ? "auto" : r.plugin_kind;
            f.only.clear();
            for (std::size_t i = 0; i < r.only.size(); ++i) f.only += (i ? " " : "") + r.only[i];
            f.class_id = r.class_id;
            f.no_editor = r.no_editor;
            // The scan App starts outside for the consented build brings the
            // run choices back outside, with that consent.
            m.rescan_uncontained = r.uncontained && !r.sha256.empty() && r.sha256 == m.intake->sha256;
        }
        m.rerun.reset();
    }
    if (!m.settings.default_profile.empty()) {
        const std::string& path = m.settings.default_profile;
        m.run_form.profile = PickedProfile{path, path_leaf(path), {}, {}};
        m.profile_load_for = "plan";
        m.queue("profile_load", string_field_json("path", path));
    }
    if (m.run && !m.run->running) m.run.reset();
    m.notice.reset();
    m.go_to(ModelScreen::plan);
}

void apply_scan(Model& m, const Value& p) {
    if (!member_is_array(p, "classes")) return;
    m.busy.reset();
    ScanView s;
    s.status = member_string(p, "status");
    s.message = member_string(p, "message");
    s.code = member_string(p, "code");
    s.vendor = member_string(p, "vendor");
    const Value* contained = json::find(p, "contained");
    s.contained = !(contained && contained->is_boolean()) || contained->get<bool>();
    const std::string load = member_string(p, "load");
    s.load = load == "none" || load == "inside" || load == "outside" ? load : (s.contained ? "inside" : "outside");
    if (const Value* loaded = json::find(p, "loaded"); loaded && loaded->is_boolean()) s.loaded = loaded->get<bool>();
    for (const Value& c : *json::find(p, "classes")) {
        if (!c.is_object()) continue;
        ClassRow row;
        row.cid = member_string(c, "cid");
        row.name = member_string(c, "name");
        row.category = member_string(c, "category");
        row.sub_categories = member_string(c, "sub_categories");
        row.audio = member_bool(c, "audio");
        row.parameters = member_optional_number(c, "parameters");
        row.audio_inputs = member_optional_number(c, "audio_inputs");
        row.audio_outputs = member_optional_number(c, "audio_outputs");
        row.event_buses = member_bool(c, "event_buses");
        if (const Value* e = json::find(c, "editor"); e && e->is_boolean()) row.editor = e->get<bool>();
        s.classes.push_back(std::move(row));
    }
    if (m.rescan_uncontained && !s.contained) {
        m.run_form.uncontained = true;
        m.run_form.consent = true;
    }
    m.rescan_uncontained = false;
    m.rescan_consent = false;
    m.scan = std::move(s);
    m.schedule_estimate();
}

void apply_estimate(Model& m, const Value& p) {
    Estimate e;
    e.errors = member_strings(p, "errors");
    e.notes = member_strings(p, "notes");
    e.tests = member_number(p, "tests");
    e.runnable = member_number(p, "runnable");
    e.supervisor = member_number(p, "supervisor");
    e.not_run = member_number(p, "not_run");
    e.editor = member_number(p, "editor");
    e.runners = member_number(p, "runners");
    e.low_ms = member_number(p, "low_ms");
    e.high_ms = member_number(p, "high_ms");
    e.editor_low_ms = member_number(p, "editor_low_ms");
    e.editor_high_ms = member_number(p, "editor_high_ms");
    m.estimate = std::move(e);
}

void apply_rerun(Model& m, const Value& p) {
    if (!member_is_string(p, "input")) return;
    m.rerun = RerunSetup{member_string(p, "input"),       member_string(p, "preset"),
                         member_string(p, "strictness"),  member_string(p, "plugin_kind"),
                         member_strings(p, "only"),  member_string(p, "class_id"),
                         member_bool(p, "no_editor"), member_bool(p, "uncontained"),
                         member_string(p, "sha256")};
}

void apply_run_started(Model& m, const Value& p) {
    m.busy.reset();
    m.run = starting_run_view(m, member_string(p, "message"));
    m.run_form.uncontained = false;
    m.run_form.consent = false;
    m.notice.reset();
    m.go_to(ModelScreen::running);
}

// The sheet counts a run message carries ("sheet_counts"), kept as the
// running screen's tally.
void take_sheet_counts(RunView& run, const Value& p) {
    const Value* counts = json::find(p, "sheet_counts");
    if (!counts || !counts->is_object()) return;
    core::VerdictTally t;
    t.pass = member_number(*counts, "pass");
    t.fail = member_number(*counts, "fail");
    t.crashed = member_number(*counts, "crashed");
    t.warn = member_number(*counts, "warn");
    t.reference = member_number(*counts, "reference");
    t.not_run = member_number(*counts, "not_run");
    run.sheet_tally = t;
    run.sheet_items = member_number(*counts, "items");
    run.crashed_apart = member_number(*counts, "crashed_apart");
}

// An open stop dialog speaks of the run as it is now: its counts follow
// every test that finishes while it is open.
void follow_stop_dialog(Model& m) {
    for (Dialog& d : m.dialogs)
        if (d.kind == dialog_stop_run) d.message = stop_confirm_text(*m.run);
}

void apply_run_plan(Model& m, const Value& p) {
    if (!m.run || !member_is_array(p, "tests")) return;
    fill_tests(*m.run, *json::find(p, "tests"));
    for (const TestRow& row : m.run->tests)
        if (row.verdict) push_finished(*m.run, row.index);
    take_sheet_counts(*m.run, p);
    if (const Value* failed = json::find(p, "scan_failed"); failed && failed->is_boolean())
        m.run->check_failed = failed->get<bool>();
    follow_stop_dialog(m);
}

void apply_run_test(Model& m, const Value& p) {
    if (!m.run || !member_is_object(p, "test")) return;
    RunView& run = *m.run;
    const Value& test = *json::find(p, "test");
    // A started test only moves the marker; its row changes when it finishes.
    if (member_string(p, "state") == "started") {
        run.current = member_number(test, "index");
        return;
    }
    TestRow row = test_row_from_json(test);
    const std::int64_t index = row.index;
    if (index >= 0 && index < static_cast<std::int64_t>(run.tests.size()))
        run.tests[static_cast<std::size_t>(index)] = std::move(row);
    push_finished(run, index);
    if (run.current && *run.current == index) run.current.reset();
    take_sheet_counts(run, p);
    follow_stop_dialog(m);
}

void apply_run_finished(Model& m, const Value& p) {
    if (!m.run) m.run = starting_run_view(m, {});
    RunView& run = *m.run;
    run.running = false;
    run.current.reset();
    FinishedRun f;
    f.run_id = member_string(p, "run_id");
    f.exit_code = member_number(p, "exit_code");
    f.cancelled = member_bool(p, "cancelled");
    f.saved = member_bool(p, "saved");
    f.save_error = member_string(p, "save_error");
    f.run_json = member_string(p, "run_json");
    f.duration_ms = member_number(p, "duration_ms");
    const Value* contained = json::find(p, "contained");
    f.contained = !(contained && contained->is_boolean()) || contained->get<bool>();
    f.consent = member_string(p, "consent");
    f.errors = member_strings(p, "errors");
    if (const Value* counts = json::find(p, "counts"); counts && counts->is_object())
        for (const char* key : {"pass", "fail", "crashed", "warn", "reference", "not_run", "cancelled"})
            f.counts[key] = member_number(*counts, key);
    f.unrun_own = member_number(p, "unrun_own");
    if (const Value* sheets = json::find(p, "sheets"); sheets && sheets->is_array()) f.sheets = sheet_rows_from_json(*sheets);
    if (const Value* tests = json::find(p, "tests"); tests && tests->is_array()) fill_tests(run, *tests);
    run.finished.clear();
    run.finished_mark.clear();
    for (const TestRow& row : run.tests)
        if (row.verdict) run.finished.push_back(row.index);
    // A stop dialog still open was never answered: the run ended first. It
    // goes, and the page says so, else the full result would read as if the
    // stop had been ignored.
    for (const Dialog& d : m.dialogs)
        if ((d.kind == dialog_stop_run || d.kind == dialog_stop_and_close) && !f.cancelled && !run.cancelling)
            f.ended_before_stop = d.kind == dialog_stop_run ? kEndedBeforeStop : kEndedBeforeClose;
    run.outcome = std::move(f);
    m.close_dialogs({dialog_stop_run, dialog_stop_and_close});
    if (!run.outcome->ended_before_stop.empty()) m.notice = Notice{0, run.outcome->ended_before_stop};
    m.screen = ModelScreen::running;
}

void apply_run_view(Model& m, const Value& p) {
    if (!member_is_object(p, "document")) return;
    const std::string run_id = member_string(p, "run_id");
    RunDocument doc;
    if (m.document && m.document->run_id == run_id) doc = std::move(*m.document);
    doc.run_id = run_id;
    doc.dump_files.clear();
    if (const Value* dumps = json::find(p, "dumps"); dumps && dumps->is_array())
        for (const Value& d : *dumps)
            if (member_is_string(d, "name")) doc.dump_files.push_back({member_string(d, "name"), member_number(d, "bytes")});
    // Read once, and summed up once, as it arrives: every frame of the
    // result screen then draws from the typed record and its digest.
    take_document(doc, read_shown_document(*json::find(p, "document")));
    doc.has_work_folder = member_bool(p, "work_folder");
    doc.has_evidence_folder = member_bool(p, "evidence_folder");
    // The ended run of the plug-in in hand (as the running page showed it,
    // or as its own stored result shows it) outlives the result in view.
    if (m.intake) {
        if (!m.intake->sha256.empty() && doc.document.facts.plugin_hash == m.intake->sha256)
            m.intake->ended_steps = doc.digest.pipeline;
        else if (m.run && !m.run->running)
            m.intake->ended_steps = run_pipeline(*m.run);
    }
    m.document = std::move(doc);
    // The stored result of a run that ended under an unanswered stop dialog
    // keeps the word that it did.
    std::string ended_before_stop;
    if (m.run && m.run->outcome && m.run->outcome->run_id == run_id) ended_before_stop = m.run->outcome->ended_before_stop;
    if (m.run && !m.run->running) m.run.reset();
    m.close_dialogs({dialog_stop_run, dialog_stop_and_close, dialog_export, dialog_sheet_write, dialog_delete_runs});
    m.notice.reset();
    if (!ended_before_stop.empty()) m.notice = Notice{0, ended_before_stop};
    m.screen = ModelScreen::result;
}

}  // namespace

bool apply_message(Model& m, std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return false;
    const Value* type_value = json::find(*parsed, "type");
    if (!type_value || !type_value->is_string()) return false;
    const std::string type = type_value->get<std::string>();
    Value p = Value::object();
    if (auto it = parsed->find("payload"); it != parsed->end() && it->is_object()) p = std::move(*it);

    if (type == "state") apply_state(m, p);
    else if (type == "licenses") apply_licenses(m, p);
    else if (type == "setup") apply_setup(m, p);
    else if (type == "setup_done") apply_setup_done(m, p);
    else if (type == "settings") apply_settings(m, p);
    else if (type == "busy") m.busy = member_string(p, "message");
    else if (type == "notice") {
        m.busy.reset();
        // App sends "notice" only for failures and refusals.
        m.notice = Notice{2, member_string(p, "message")};
    } else if (type == "intake") apply_intake(m, p);
    else if (type == "memory") {
        m.features.available_memory_bytes = member_number(p, "available_memory_bytes");
        m.features.start_memory_bytes = member_number(p, "start_memory_bytes");
    } else if (type == "scan") apply_scan(m, p);
    else if (type == "estimate") apply_estimate(m, p);
    else if (type == "picked") apply_picked(m, p);
    else if (type == "profile") apply_profile(m, p);
    else if (type == "rerun") apply_rerun(m, p);
    else if (type == "run_started") apply_run_started(m, p);
    else if (type == "run_stage") {
        if (m.run) m.run->stages[member_string(p, "stage")] = member_string(p, "state");
    } else if (type == "run_plan") apply_run_plan(m, p);
    else if (type == "run_runner") {
        if (m.run && member_string(p, "state") == "started") m.run->session = member_number(p, "session");
    } else if (type == "run_test") apply_run_test(m, p);
    else if (type == "run_watch") {
        if (m.run && m.run->running) {
            RunView& r = *m.run;
            r.job_memory_bytes = member_number(p, "job_memory_bytes");
            r.job_memory_max_bytes = member_number(p, "job_memory_max_bytes");
            r.processes = member_number(p, "processes");
            r.max_processes = member_number(p, "max_processes");
            r.available_bytes = member_number(p, "available_bytes");
            r.free_min_bytes = member_number(p, "free_min_bytes");
            r.has_watch = true;
        }
    } else if (type == "cancelling") {
        if (m.run) m.run->cancelling = true;
    } else if (type == "close_requested") {
        if (m.run && m.run->running) {
            m.go_to(ModelScreen::running);
            m.open_stop_dialog(dialog_stop_and_close);
        }
    } else if (type == "run_finished") apply_run_finished(m, p);
    else if (type == "run_view") apply_run_view(m, p);
    else if (type == "history") apply_history(m, p);
    else if (type == "trend") {
        if (m.history && member_is_array(p, "runs")) m.history->trend = std::move(p);
    } else if (type == "comparison") {
        // Only the answer still waited for: one that comes after a search or
        // a change of group would show runs no longer listed.
        if (m.history && m.history->comparing) {
            m.history->comparison = std::move(p);
            m.history->comparing = false;
        }
    } else if (type == "evidence_image") apply_evidence_image(m, p);
    else if (type == "exported") apply_exported(m, p);
    else if (type == "copied") apply_copied(m, p);
    else if (type == "sheet_plan") apply_sheet_plan(m, p);
    else if (type == "deleted") apply_deleted(m, p);
    else if (type == "usage") m.usage = std::move(p);
    else if (type == "pluginval_check") m.pluginval_check = std::move(p);
    else if (type == "profile_check") apply_profile_check(m, p);
    else if (type == "profile_saved") apply_profile_saved(m, p);
    else return false;
    return true;
}

}  // namespace quarnel::ui
