// Applying one message from App to the screen model: the parsing, the
// dispatch table of every message type and the handlers of the run flow.
// Messages are applied leniently: a missing or wrongly typed member takes
// its neutral value, and nothing here throws for bad content.
#include <algorithm>

#include "ui/apply_message_handlers.h"
#include "ui/model.h"
#include "ui/view/run_texts.h"

namespace quarnel::ui {
namespace {

const Value* member(const Value& value, std::string_view name) {
    return value.is_object() ? json::find(value, name) : nullptr;
}

bool member_is_object(const Value& value, std::string_view name) {
    const Value* v = member(value, name);
    return v && v->is_object();
}

bool member_is_string(const Value& value, std::string_view name) {
    const Value* v = member(value, name);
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
    if (!payload_has_array(p, "recent")) return;
    m.state_received = true;
    m.version = string_member(p, "version");
    m.data_directory = string_member(p, "data_directory");
    m.recent.clear();
    for (const Value& r : *member(p, "recent")) {
        if (!r.is_object()) continue;
        RecentRun run{string_member(r, "id"),     string_member(r, "plugin"),  string_member(r, "vendor"),
                      string_member(r, "version"), string_member(r, "preset"), string_member(r, "started_at")};
        if (const Value* counts = member(r, "counts")) {
            run.fail = payload_int(*counts, "fail");
            run.crashed = payload_int(*counts, "crashed");
            run.warn = payload_int(*counts, "warn");
        }
        run.cancelled = payload_bool(r, "cancelled");
        run.exit_code = payload_int(r, "exit_code");
        m.recent.push_back(std::move(run));
    }
    if (const Value* f = member(p, "features"); f && f->is_object()) {
        MachineFeatures& x = m.features;
        x.known = true;
        x.app_container = payload_bool(*f, "app_container");
        x.desktop = payload_bool(*f, "desktop");
        x.monitors = payload_int(*f, "monitors");
        x.desktop_reason = string_member(*f, "desktop_reason");
        x.elevated = payload_bool(*f, "elevated");
        x.os_name = string_member(*f, "os_name");
        x.uncontained_warning = string_member(*f, "uncontained_warning");
        x.available_memory_bytes = payload_int(*f, "available_memory_bytes");
        x.start_memory_bytes = payload_int(*f, "start_memory_bytes");
    }
}

void reset_run_form(Model& m) {
    m.run_form = RunForm{};
    m.rescan_uncontained = false;
    m.rescan_consent = false;
}

void apply_intake(Model& m, const Value& p) {
    if (!payload_has_array(p, "results")) return;
    m.busy.reset();
    IntakeView in;
    in.input = string_member(p, "input");
    in.name = string_member(p, "name");
    in.shape = string_member(p, "shape");
    in.accepted = payload_bool(p, "accepted");
    if (const Value* reason = member(p, "reason"); reason && reason->is_object()) {
        in.reason_code = string_member(*reason, "code");
        in.reason_message = string_member(*reason, "message");
    }
    in.error = string_member(p, "error");
    if (const Value* folder = member(p, "folder"); folder && folder->is_array()) {
        in.folder.emplace();
        for (const Value& e : *folder)
            in.folder->push_back({string_member(e, "path"), string_member(e, "name"), payload_bool(e, "is_directory")});
    }
    in.results = sheet_rows_from_json(*member(p, "results"));
    in.sha256 = string_member(p, "sha256");
    in.module = string_member(p, "module");
    if (const Value* fw = member(p, "frameworks")) in.frameworks = read_frameworks_view(*fw);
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
    if (!payload_has_array(p, "classes")) return;
    m.busy.reset();
    ScanView s;
    s.status = string_member(p, "status");
    s.message = string_member(p, "message");
    s.vendor = string_member(p, "vendor");
    const Value* contained = member(p, "contained");
    s.contained = !(contained && contained->is_boolean()) || contained->get<bool>();
    for (const Value& c : *member(p, "classes")) {
        if (!c.is_object()) continue;
        ClassRow row;
        row.cid = string_member(c, "cid");
        row.name = string_member(c, "name");
        row.category = string_member(c, "category");
        row.sub_categories = string_member(c, "sub_categories");
        row.audio = payload_bool(c, "audio");
        row.parameters = payload_optional_int(c, "parameters");
        row.audio_inputs = payload_optional_int(c, "audio_inputs");
        row.audio_outputs = payload_optional_int(c, "audio_outputs");
        row.event_buses = payload_bool(c, "event_buses");
        if (const Value* e = member(c, "editor"); e && e->is_boolean()) row.editor = e->get<bool>();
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
    e.errors = payload_string_list(p, "errors");
    e.tests = payload_int(p, "tests");
    e.runnable = payload_int(p, "runnable");
    e.supervisor = payload_int(p, "supervisor");
    e.not_run = payload_int(p, "not_run");
    e.editor = payload_int(p, "editor");
    e.runners = payload_int(p, "runners");
    e.low_ms = payload_int(p, "low_ms");
    e.high_ms = payload_int(p, "high_ms");
    e.editor_low_ms = payload_int(p, "editor_low_ms");
    e.editor_high_ms = payload_int(p, "editor_high_ms");
    m.estimate = std::move(e);
}

void apply_rerun(Model& m, const Value& p) {
    if (!member_is_string(p, "input")) return;
    m.rerun = RerunSetup{string_member(p, "input"),       string_member(p, "preset"),
                         string_member(p, "strictness"),  string_member(p, "plugin_kind"),
                         payload_string_list(p, "only"),  string_member(p, "class_id"),
                         payload_bool(p, "no_editor")};
}

void apply_run_started(Model& m, const Value& p) {
    m.busy.reset();
    m.run = starting_run_view(m, string_member(p, "message"));
    m.run_form.uncontained = false;
    m.run_form.consent = false;
    m.notice.reset();
    m.go_to(ModelScreen::running);
}

void apply_run_plan(Model& m, const Value& p) {
    if (!m.run || !payload_has_array(p, "tests")) return;
    fill_tests(*m.run, *member(p, "tests"));
    for (const TestRow& row : m.run->tests)
        if (row.verdict) push_finished(*m.run, row.index);
}

void apply_run_test(Model& m, const Value& p) {
    if (!m.run || !member_is_object(p, "test")) return;
    RunView& run = *m.run;
    const Value& test = *member(p, "test");
    // A started test only moves the marker; its row changes when it finishes.
    if (string_member(p, "state") == "started") {
        run.current = payload_int(test, "index");
        return;
    }
    TestRow row = test_row_from_json(test);
    const std::int64_t index = row.index;
    if (index >= 0 && index < static_cast<std::int64_t>(run.tests.size()))
        run.tests[static_cast<std::size_t>(index)] = std::move(row);
    push_finished(run, index);
    if (run.current && *run.current == index) run.current.reset();
}

void apply_run_finished(Model& m, const Value& p) {
    if (!m.run) m.run = starting_run_view(m, {});
    RunView& run = *m.run;
    run.running = false;
    run.current.reset();
    FinishedRun f;
    f.run_id = string_member(p, "run_id");
    f.exit_code = payload_int(p, "exit_code");
    f.cancelled = payload_bool(p, "cancelled");
    f.saved = payload_bool(p, "saved");
    f.save_error = string_member(p, "save_error");
    f.run_json = string_member(p, "run_json");
    f.duration_ms = payload_int(p, "duration_ms");
    const Value* contained = member(p, "contained");
    f.contained = !(contained && contained->is_boolean()) || contained->get<bool>();
    f.consent = string_member(p, "consent");
    f.errors = payload_string_list(p, "errors");
    if (const Value* counts = member(p, "counts"); counts && counts->is_object())
        for (const char* key : {"pass", "fail", "crashed", "warn", "reference", "not_run", "cancelled"})
            f.counts[key] = payload_int(*counts, key);
    if (const Value* sheets = member(p, "sheets"); sheets && sheets->is_array()) f.sheets = sheet_rows_from_json(*sheets);
    if (const Value* tests = member(p, "tests"); tests && tests->is_array()) fill_tests(run, *tests);
    run.finished.clear();
    run.finished_mark.clear();
    for (const TestRow& row : run.tests)
        if (row.verdict) run.finished.push_back(row.index);
    run.outcome = std::move(f);
    m.close_dialogs({dialog_stop_run, dialog_stop_and_close});
    m.screen = ModelScreen::running;
}

void apply_run_view(Model& m, Value& p) {
    if (!member_is_object(p, "document")) return;
    const std::string run_id = string_member(p, "run_id");
    RunDocument doc;
    if (m.document && m.document->run_id == run_id) doc = std::move(*m.document);
    doc.run_id = run_id;
    doc.document = std::move(p["document"]);
    doc.has_work_folder = payload_bool(p, "work_folder");
    doc.has_evidence_folder = payload_bool(p, "evidence_folder");
    m.document = std::move(doc);
    if (m.run && !m.run->running) m.run.reset();
    m.close_dialogs({dialog_stop_run, dialog_stop_and_close, dialog_export, dialog_sheet_write, dialog_delete_runs});
    m.notice.reset();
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
    else if (type == "busy") m.busy = string_member(p, "message");
    else if (type == "notice") {
        m.busy.reset();
        // App sends "notice" only for failures and refusals.
        m.notice = Notice{2, string_member(p, "message")};
    } else if (type == "intake") apply_intake(m, p);
    else if (type == "memory") {
        m.features.available_memory_bytes = payload_int(p, "available_memory_bytes");
        m.features.start_memory_bytes = payload_int(p, "start_memory_bytes");
    } else if (type == "scan") apply_scan(m, p);
    else if (type == "estimate") apply_estimate(m, p);
    else if (type == "picked") apply_picked(m, p);
    else if (type == "profile") apply_profile(m, p);
    else if (type == "rerun") apply_rerun(m, p);
    else if (type == "run_started") apply_run_started(m, p);
    else if (type == "run_stage") {
        if (m.run) m.run->stages[string_member(p, "stage")] = string_member(p, "state");
    } else if (type == "run_plan") apply_run_plan(m, p);
    else if (type == "run_runner") {
        if (m.run && string_member(p, "state") == "started") m.run->session = payload_int(p, "session");
    } else if (type == "run_test") apply_run_test(m, p);
    else if (type == "run_watch") {
        if (m.run && m.run->running) {
            RunView& r = *m.run;
            r.job_memory_bytes = payload_int(p, "job_memory_bytes");
            r.job_memory_max_bytes = payload_int(p, "job_memory_max_bytes");
            r.processes = payload_int(p, "processes");
            r.max_processes = payload_int(p, "max_processes");
            r.available_bytes = payload_int(p, "available_bytes");
            r.free_min_bytes = payload_int(p, "free_min_bytes");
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
        if (m.history && payload_has_array(p, "runs")) m.history->trend = std::move(p);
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
