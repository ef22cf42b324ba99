// The Model's outbox, its three request timers, navigation, the history's
// comparison and trend requests, evidence images and their viewer, the
// dialogs the Model opens itself, and the readers of message payloads.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/run_model/narrowed.h"
#include "ui/model.h"
#include "ui/view/run_groups.h"
#include "ui/view/run_marks.h"
#include "ui/view/run_request_fields.h"
#include "ui/view/run_texts.h"

namespace quarnel::ui {
namespace {

constexpr std::uint64_t kEstimateDelayMs = 150;
constexpr std::uint64_t kHistoryDelayMs = 250;
constexpr std::uint64_t kProfileCheckDelayMs = 250;

constexpr std::string_view kFilterError = "テストを絞る: ID の形でないもの（";
constexpr std::string_view kDeleteTitle = "選んだ実行を消しますか？";
constexpr std::string_view kDeleteText =
    "保存した結果と、その作業フォルダー（証跡・ダンプ・プラグインの写し）を消します。ごみ箱には移さず、元に戻せません。";
constexpr std::string_view kExportTitle = "書き出す";
constexpr std::string_view kStopTitle = "テストを止めますか？";
constexpr std::string_view kStopCloseTitle = "テストの途中です。止めて閉じますか？";
constexpr std::string_view kStopCloseText =
    "止めずに閉じることはできません（実行役を残さないため）。止めると、ここまでの結果を判定・保存してから、Quarnel を閉じます。";

bool fires(RequestTimer& timer, std::uint64_t now) {
    if (!timer.armed || now < timer.due_ms) return false;
    timer.armed = false;
    return true;
}

void arm(RequestTimer& timer, std::uint64_t now, std::uint64_t delay) {
    timer.due_ms = now + delay;
    timer.armed = true;
}

}  // namespace

void Model::queue(std::string type, std::string payload) { outbox.emplace_back(std::move(type), std::move(payload)); }

std::vector<std::pair<std::string, std::string>> Model::take_requests() {
    std::vector<std::pair<std::string, std::string>> result = std::move(outbox);
    outbox.clear();
    if (fires(estimate_timer, now_ms) && scan && scan->status == "ok") {
        const TestFilter filter = split_test_filter(run_form.only);
        if (filter.invalid.empty()) {
            result.emplace_back("estimate", run_request_fields(*this));
        } else {
            std::string line(kFilterError);
            for (std::size_t i = 0; i < filter.invalid.size(); ++i) {
                if (i) line += "、";
                line += filter.invalid[i];
            }
            line += "）";
            estimate = Estimate{};
            estimate->errors.push_back(std::move(line));
        }
    }
    if (fires(profile_check_timer, now_ms) && profile_edit) {
        Value fields = Value::object();
        fields["profile"] = profile_edit->edited;
        result.emplace_back("profile_check", json::write_compact(fields));
    }
    if (fires(history_timer, now_ms)) {
        if (!history) history.emplace();
        history->filter = search;
        history->group.clear();
        // What was compared belongs to the list the search replaces.
        history->comparison.reset();
        history->comparing = false;
        if (screen == ModelScreen::history) queue("history", string_field_json("filter", search));
        else go_to(ModelScreen::history);
        for (auto& request : outbox) result.push_back(std::move(request));
        outbox.clear();
    }
    return result;
}

void Model::go_to(ModelScreen requested) {
    const bool running = run && run->running;
    bool plan_granted = false;
    if (running && (requested == ModelScreen::home || requested == ModelScreen::plan)) {
        screen = ModelScreen::running;
    } else if (requested == ModelScreen::plan && !intake) {
        screen = ModelScreen::home;
    } else {
        screen = requested;
        plan_granted = requested == ModelScreen::plan;
    }
    if (!plan_granted) notice.reset();
    // A page shown again starts at its top: the consent it waits for is
    // brought into view again.
    consent_view = ConsentView{};
    switch (screen) {
    case ModelScreen::history:
        if (!history) history.emplace();
        queue("history", string_field_json("filter", history->filter));
        break;
    case ModelScreen::settings:
        queue("settings_get");
        queue("usage");
        queue("setup_status");
        break;
    case ModelScreen::help:
        if (!licenses.received) queue("licenses");
        break;
    default:
        break;
    }
}

void Model::apply_search() {
    if (screen == ModelScreen::result && document) {
        document->tab = "sheet";
        document->sheet_filter = search;
        return;
    }
    arm(history_timer, now_ms, kHistoryDelayMs);
}

void Model::request_comparison() {
    if (!history || history->selected.size() != 2 || !history->runs.is_array()) return;
    std::vector<std::pair<std::string, std::string>> found;  // (started_at, id)
    for (const Value& run : history->runs) {
        const std::string id = member_string(run, "id");
        if (history->selected.count(id) &&
            std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.second == id; }))
            found.emplace_back(member_string(run, "started_at"), id);
    }
    if (found.size() != 2) return;
    std::sort(found.begin(), found.end());
    history->comparison.reset();
    history->comparing = true;
    history->compare_run_id = found[0].second;
    history->compare_current_id = found[1].second;
    Value fields = Value::object();
    fields["run_id"] = found[0].second;
    fields["current"] = found[1].second;
    queue("compare_runs", json::write_compact(fields));
}

void Model::request_trend() {
    if (!history || !history->loaded) return;
    const std::vector<RunGroup> groups = group_runs_by_plugin(history->runs);
    if (groups.empty()) return;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const RunGroup& g) { return g.key == history->group; });
    if (it == groups.end()) {
        it = groups.begin();
        history->group = it->key;
    }
    const std::vector<std::string> ids = trend_run_ids(history->runs, *it);
    if (ids.empty()) return;
    Value fields = Value::object();
    fields["run_ids"] = string_array_json(ids);
    queue("trend", json::write_compact(fields));
}

void Model::select_run_group(const std::string& key) {
    if (!history) return;
    history->group = key;
    history->selected.clear();
    history->comparison.reset();
    history->comparing = false;
    history->trend.reset();
    request_trend();
}

void Model::request_evidence_image(const std::string& run_id, const std::string& file) {
    const std::string key = image_key(run_id, file);
    if (images.count(key)) return;
    images[key] = EvidenceImage{true, {}, {}};
    Value fields = Value::object();
    fields["run_id"] = run_id;
    fields["file"] = file;
    queue("evidence_image", json::write_compact(fields));
}

void Model::open_image_viewer(const std::string& run_id, std::vector<widgets::Choice> list, std::uint64_t index) {
    if (list.empty()) return;
    ImageViewer viewer;
    viewer.run_id = run_id;
    viewer.index = std::min<std::uint64_t>(index, list.size() - 1);
    viewer.images = std::move(list);
    image_viewer = std::move(viewer);
}

bool Model::step_image(std::int64_t step) {
    if (!image_viewer || image_viewer->images.empty()) return false;
    const auto last = static_cast<std::int64_t>(image_viewer->images.size() - 1);
    const auto old_index = static_cast<std::int64_t>(image_viewer->index);
    const std::int64_t wanted = std::clamp(old_index + step, std::int64_t{0}, last);
    if (wanted == old_index) return false;
    image_viewer->index = static_cast<std::uint64_t>(wanted);
    image_viewer->actual_size = false;
    return true;
}

void Model::close_image_viewer() { image_viewer.reset(); }

void Model::open_delete_dialog() {
    if (!history || history->selected.empty()) return;
    Dialog d;
    d.kind = dialog_delete_runs;
    d.title = kDeleteTitle;
    d.message = kDeleteText;
    if (history->runs.is_array()) {
        for (const Value& run : history->runs) {
            const std::string id = member_string(run, "id");
            if (history->selected.count(id) && std::find(d.run_ids.begin(), d.run_ids.end(), id) == d.run_ids.end())
                d.run_ids.push_back(id);
        }
    }
    dialogs.push_back(std::move(d));
}

void Model::open_export_dialog() {
    if (!document) return;
    Dialog d;
    d.kind = dialog_export;
    d.title = kExportTitle;
    d.run_id = document->run_id;
    d.format = "json";
    dialogs.push_back(std::move(d));
}

void Model::open_stop_dialog(std::int32_t kind) {
    if (!run || !run->running || run->cancelling) return;
    if (std::any_of(dialogs.begin(), dialogs.end(), [&](const Dialog& d) { return d.kind == kind; })) return;
    Dialog d;
    d.kind = kind;
    if (kind == dialog_stop_run) {
        d.title = kStopTitle;
        d.message = stop_confirm_text(*run);
    } else {
        d.title = kStopCloseTitle;
        d.message = kStopCloseText;
    }
    dialogs.push_back(std::move(d));
}

void Model::close_dialogs(const std::vector<std::int32_t>& kinds) {
    std::erase_if(dialogs, [&](const Dialog& d) { return std::find(kinds.begin(), kinds.end(), d.kind) != kinds.end(); });
}

void Model::schedule_estimate() {
    if (scan && scan->status == "ok") arm(estimate_timer, now_ms, kEstimateDelayMs);
}

void Model::schedule_profile_check() { arm(profile_check_timer, now_ms, kProfileCheckDelayMs); }

// Builders.

std::string bool_field_json(std::string_view name, bool value) {
    Value v = Value::object();
    v[std::string(name)] = value;
    return json::write_compact(v);
}

std::string string_field_json(std::string_view name, std::string_view value) {
    Value v = Value::object();
    v[std::string(name)] = std::string(value);
    return json::write_compact(v);
}

std::string setup_install_fields(bool copy, bool path, bool shortcut, bool register_entry) {
    Value v = Value::object();
    v["copy"] = copy;
    v["path"] = path;
    v["shortcut"] = shortcut;
    v["register"] = register_entry;
    return json::write_compact(v);
}

Value string_array_json(const std::vector<std::string>& items) {
    Value a = Value::array();
    for (const auto& s : items) a.push_back(s);
    return a;
}

// Texts.

std::string short_timestamp(std::string_view time) {
    std::string out(time.substr(0, 16));
    std::replace(out.begin(), out.end(), 'T', ' ');
    return out;
}

std::string run_counts_text(const RecentRun& run) {
    // The same marks as the history's row, the pass mark only for a run that
    // ended with 0; a crash is named before failures, and a run with both
    // names both: "落ちた 1" alone would hide the failure beside it.
    std::string out = short_timestamp(run.started_at);
    // The side bar names no level but a narrowed one's, so that a narrowed
    // run never reads as a whole one beside the others.
    if (run.filtered) out += "、" + core::run_model::narrowed_level_text(preset_label(run.preset), true);
    for (const widgets::Choice& mark :
         run_outcome_marks({run.cancelled, run.exit_code, run.crashed, run.fail, run.hung, run.crashes, run.stop}))
        out += "、" + mark.label;
    // Warnings as Home's badges show them, a stopped run's too.
    if (run.warn > 0) out += "、警告 " + std::to_string(run.warn);
    return out;
}

std::string image_key(std::string_view run_id, std::string_view file) {
    std::string key(run_id);
    key.push_back('|');
    key += file;
    return key;
}

float fit_scale(float w, float h, float box_w, float box_h) {
    if (!(w > 0) || !(h > 0) || !(box_w > 0) || !(box_h > 0)) return 1.0f;
    return std::min({1.0f, box_w / w, box_h / h});
}

std::optional<FrameworksView> read_frameworks_view(const Value& value) {
    const std::string summary = member_string(value, "summary");
    if (summary.empty()) return std::nullopt;
    FrameworksView view;
    view.summary = summary;
    view.note = member_string(value, "note");
    if (const Value* guesses = json::find(value, "guesses"); guesses && guesses->is_array()) {
        for (std::size_t i = 0; i < guesses->size() && i < 16; ++i) {
            const std::string name = member_string((*guesses)[i], "name");
            if (name.empty()) continue;
            const std::string evidence = member_string((*guesses)[i], "evidence");
            view.lines.push_back(evidence.empty() ? name : name + ": " + evidence);
        }
    }
    return view;
}

std::vector<SheetRow> sheet_rows_from_json(const Value& array) {
    std::vector<SheetRow> rows;
    if (!array.is_array()) return rows;
    for (const Value& e : array) {
        if (!e.is_object()) continue;
        SheetRow row{member_string(e, "sheet_id"), member_string(e, "verdict"), member_string(e, "code"),
                     member_string(e, "message"), {}};
        if (const Value* sources = json::find(e, "sources"); sources && sources->is_array())
            for (const Value& s : *sources)
                row.sources.push_back({member_string(s, "title"), member_string(s, "url"), member_string(s, "checked_on")});
        rows.push_back(std::move(row));
    }
    return rows;
}

TestRow test_row_from_json(const Value& value) {
    TestRow row;
    row.index = member_number(value, "index");
    row.id = member_string(value, "id");
    row.title = member_string(value, "title");
    row.group = member_string(value, "group");
    row.class_name = member_string(value, "class_name");
    row.sheet_ids = member_strings(value, "sheet_ids");
    row.supervisor = member_bool(value, "supervisor");
    row.editor = member_bool(value, "editor");
    row.reference = member_bool(value, "reference");
    row.will_not_run = member_bool(value, "will_not_run");
    if (const Value* v = json::find(value, "verdict"); v && v->is_string()) row.verdict = v->get<std::string>();
    row.code = member_string(value, "code");
    row.message = member_string(value, "message");
    row.duration_ms = member_number(value, "duration_ms");
    return row;
}

RunView starting_run_view(const Model& model, std::string message) {
    RunView view;
    view.running = true;
    view.message = std::move(message);
    view.preset = model.run_form.preset;
    view.strictness = model.run_form.strictness;
    // Narrowed as the run's plan will record it: the tests the filter names,
    // or one class.
    core::run_model::Plan plan;
    plan.only = split_test_filter(model.run_form.only).ids;
    plan.class_id = model.run_form.class_id;
    view.narrowed = core::run_model::plan_narrowed(plan);
    view.contained = !model.run_form.uncontained;
    view.started_ms = model.now_ms;
    if (model.intake)
        for (const SheetRow& r : model.intake->results)
            if (r.verdict == "fail" || r.verdict == "crashed") view.check_failed = true;
    return view;
}

}  // namespace quarnel::ui
