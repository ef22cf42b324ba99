#include "core/run/editor_hangs.h"

#include <algorithm>
#include <iterator>

#include "core/catalogue/catalogue_ids.h"

namespace quarnel::core {
namespace {

// The calls every opening and closing of a plug-in's editor makes, in this
// order. A test that opens the editor cannot get past one of them without
// making it, so a hang in one is met again by every such test of the class.
constexpr std::string_view kEditorPathCalls[] = {
    "IEditController::createView (editor)", "IPlugView::setFrame", "IPlugView::isPlatformTypeSupported (HWND)",
    "IPlugView::getSize", "IPlugView::attached", "IPlugView::removed", "IPlugView::setFrame (nullptr)",
    "IPlugView::release",
};

// A test that opens several editors at once makes the situation of a hang
// with several; every other editor test opens one.
std::uint64_t editors_made_by(std::string_view test, std::uint64_t at_hang) {
    return test == test_id::kUiManyEditors ? at_hang : 1;
}

std::optional<std::int64_t> member_int(const json::Json& object, std::string_view key) {
    return object.is_object() ? json::get_int64(object, key) : std::nullopt;
}

void give_up_editor_tests(RunState& state, const std::string& class_id, const EditorHang& hang) {
    const bool returned = state.editor_path_returned.count(class_id) != 0;
    const std::string where = hang.editors > 1 ? "エディターを " + std::to_string(hang.editors) + " 個開いていたとき、" : "";
    const std::string message =
        "同じクラスの " + hang.test + " が、" + where + "エディターを開け閉めするときの呼び出し " + hang.call + " で固まった。" +
        (returned ? std::string("このテストも、その呼び出しをしなければ先へ進めないので、実行していない")
                  : hang.editors > 1 ? std::string("この run では、その呼び出しが一度も戻っていないので、このテストも先へ進めないとみて、実行していない")
                                     : std::string("このテストも、その呼び出しをしなければ先へ進めないので、実行していない"));
    auto& tests = state.report.tests;
    for (std::size_t i = 0; i < tests.size() && i < state.plan.entries.size(); ++i) {
        const TestResult& other = tests[i];
        if (state.plan.entries[i].status != PlanStatus::pending || !other.definition || other.class_id != class_id ||
            !(other.definition->needs & needs_editor))
            continue;
        if (returned && editors_made_by(other.definition->id, hang.editors) < hang.editors) continue;
        state.plan.mark_not_run(i, "hung_in_same_call", message);
    }
}

}  // namespace

std::string_view call_without_class(std::string_view call) {
    const std::size_t at = call.rfind(" [");
    return at != std::string_view::npos && call.ends_with("]") ? call.substr(0, at) : call;
}

bool on_editor_path(std::string_view call) {
    return std::find(std::begin(kEditorPathCalls), std::end(kEditorPathCalls), call_without_class(call)) !=
           std::end(kEditorPathCalls);
}

// How many of the plug-in's editors were open when the test stopped at its
// step: ui.many-editors counts them in its step labels ("editor-N" while the
// N-th opens, "close-N" while the N-th of N closes); every other test opens
// one.
std::uint64_t editors_open_at(std::string_view test, const std::optional<RunnerTestProgress>& step) {
    if (test != test_id::kUiManyEditors || !step) return 1;
    for (std::string_view prefix : {"editor-", "close-"})
        if (std::string_view(step->label).starts_with(prefix)) return std::max<std::uint64_t>(step->index, 1);
    return 1;
}

// Whether a test that ended with its result had the plug-in's editor open
// and closed again (the calls of the editor's path all returned): a view
// made and attached, in the members every editor test writes first, or an
// editor cycle done, or an editor opened without a failure.
bool editor_opened_and_closed(const json::Json& m) {
    if (!m.is_object()) return false;
    const json::Json* failure = json::find(m, "failure");
    if (failure != nullptr && !failure->is_null()) return false;
    if (const json::Json* created = json::find(m, "created"); created != nullptr) {
        const json::Json* hwnd = json::find(m, "hwnd_supported");
        const json::Json* attached = json::find(m, "attached");
        if (!created->is_boolean() || !created->get<bool>() || hwnd == nullptr || !hwnd->is_boolean() || !hwnd->get<bool>())
            return false;
        if (attached != nullptr && !(attached->is_boolean() && attached->get<bool>())) return false;
        const json::Json* open_failure = json::find(m, "open_failure");
        if (open_failure == nullptr || open_failure->is_null()) return true;
        // A later opening failed after the earlier ones closed.
        const auto n = member_int(*open_failure, "cycle").value_or(member_int(*open_failure, "index").value_or(0));
        return n > 1;
    }
    if (const auto cycles = member_int(m, "cycles_done")) return *cycles > 0;
    if (const json::Json* open_failure = json::find(m, "open_failure"); open_failure != nullptr)
        return open_failure->is_null() && member_int(m, "parameters_moved").value_or(0) > 0;
    return false;
}

// A hang in the editor's path is waited for once per class: every later
// test that makes the situation it hung in (as many editors open), or any
// editor test while the call never returned in this run, would wait the
// whole limit in the same call again and learn nothing more. A hang with
// several editors open leaves the tests that open one to run where the
// call returned with one.
void note_editor_hang(RunState& state, const TestResult& t, const std::string& call, std::uint64_t editors) {
    const EditorHang hang{call, editors, t.definition->id};
    auto known = state.editor_hangs.find(t.class_id);
    if (known == state.editor_hangs.end() || editors < known->second.editors) state.editor_hangs[t.class_id] = hang;
    give_up_editor_tests(state, t.class_id, hang);
}

// A test that opened the editor after the same call hung with more editors
// open says so: the call returned with one in this run, so it ran.
void add_editor_hang_notes(RunState& state, const std::vector<std::size_t>& batch, std::uint32_t session) {
    for (std::size_t index : batch) {
        TestResult& t = state.report.tests[index];
        if (t.session != session || !t.definition || !(t.definition->needs & needs_editor)) continue;
        const auto known = state.editor_hangs.find(t.class_id);
        if (known == state.editor_hangs.end() || known->second.test == t.definition->id ||
            editors_made_by(t.definition->id, known->second.editors) >= known->second.editors)
            continue;
        const EditorHang& h = known->second;
        t.message += "（同じクラスの " + h.test + " は、エディターを " + std::to_string(h.editors) + " 個開いていたとき、" +
                     h.call + " で固まったが、この run では、同じ呼び出しがエディター 1 個のときには戻っているので、1 個で開くこのテストは実行した）";
    }
}

}  // namespace quarnel::core
