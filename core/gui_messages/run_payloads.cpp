#include "core/gui_messages/run_payloads.h"

#include "core/gui_messages/message_envelope.h"

namespace quarnel::core::gui_messages {

json::Json estimate_value(const RunEstimate& e, const std::vector<std::string>& errors,
                          const std::vector<std::string>& notes) {
    json::Json p = json::Json::object();
    json::Json list = json::Json::array();
    for (const auto& s : errors) list.push_back(s);
    p["errors"] = std::move(list);
    json::Json noted = json::Json::array();
    for (const auto& s : notes) noted.push_back(s);
    p["notes"] = std::move(noted);
    p["tests"] = capped(e.tests);
    p["runnable"] = capped(e.runnable);
    p["supervisor"] = capped(e.supervisor);
    p["not_run"] = capped(e.not_run);
    p["editor"] = capped(e.editor);
    p["runners"] = capped(e.runners);
    p["low_ms"] = capped(e.low_ms);
    p["high_ms"] = capped(e.high_ms);
    p["editor_low_ms"] = capped(e.editor_low_ms);
    p["editor_high_ms"] = capped(e.editor_high_ms);
    return p;
}

std::string estimate_json(const RunEstimate& estimate, const std::vector<std::string>& errors,
                          const std::vector<std::string>& notes) {
    return json::write_compact(estimate_value(estimate, errors, notes));
}

SelectionOptions run_selection_options(const RunRequest& run) {
    SelectionOptions s;
    s.preset = run.preset;
    s.only = run.only;
    s.class_id = run.class_id;
    for (char& c : s.class_id)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    s.older_given = !run.older_path.empty();
    s.no_editor = run.no_editor;
    s.plugin_kind = run.plugin_kind;
    return s;
}

}  // namespace quarnel::core::gui_messages
