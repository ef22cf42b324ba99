#include "core/ui/saved_run_payloads.h"

#include "core/json/json.h"

namespace quarnel::core::ui {

using json::Json;

std::string run_view_json(std::string_view run_id, bool work_folder, bool evidence_folder, std::string_view document) {
    Json p = Json::object();
    p["run_id"] = std::string(run_id);
    p["work_folder"] = work_folder;
    p["evidence_folder"] = work_folder && evidence_folder;
    auto doc = json::parse(document);
    p["document"] = doc && (doc->is_object() || doc->is_array()) ? std::move(*doc) : Json(nullptr);
    return json::write_compact(p);
}

std::string trend_json(const std::vector<std::string>& documents) {
    Json runs = Json::array();
    for (const std::string& text : documents) {
        auto doc = json::parse(text);
        if (!doc || !doc->is_object()) continue;
        const Json* run = json::find(*doc, "run");
        const Json* results = json::find(*doc, "results");
        if (!run || !run->is_object() || !results) continue;
        Json entry = Json::object();
        auto id = json::get_string(*run, "id");
        entry["id"] = id ? Json(*id) : Json(nullptr);
        Json sheets = Json::object();
        if (results->is_array())
            for (const Json& r : *results) {
                if (!r.is_object()) continue;
                auto sheet = json::get_string(r, "sheet_id");
                auto verdict = json::get_string(r, "verdict");
                if (sheet && verdict) sheets[*sheet] = *verdict;
            }
        entry["sheets"] = std::move(sheets);
        runs.push_back(std::move(entry));
    }
    Json p = Json::object();
    p["runs"] = std::move(runs);
    return json::write_compact(p);
}

}  // namespace quarnel::core::ui
