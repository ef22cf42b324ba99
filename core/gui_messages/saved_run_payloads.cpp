#include "core/gui_messages/saved_run_payloads.h"

#include "core/gui_messages/message_envelope.h"
#include "core/json/json.h"
#include "core/run_model/run_reader.h"

namespace quarnel::core {

json::Json string_list_value(const std::vector<std::string>& items) {
    json::Json a = json::Json::array();
    for (const std::string& item : items) a.push_back(item);
    return a;
}

namespace {

std::string_view action_name(SheetRowAction action) {
    switch (action) {
    case SheetRowAction::write: return "write";
    case SheetRowAction::overwrite: return "overwrite";
    case SheetRowAction::skip_filled: return "skip_filled";
    case SheetRowAction::skip_formula: return "skip_formula";
    case SheetRowAction::skip_not_applicable: return "skip_not_applicable";
    }
    return "write";
}

std::uint64_t rows_with_action(const SheetPlan& plan, SheetRowAction action) {
    std::uint64_t n = 0;
    for (const SheetPlanRow& r : plan.rows) n += r.action == action;
    return n;
}

}  // namespace

std::string sheet_plan_json(const SheetPlan& plan) {
    json::Json counts = json::Json::object();
    counts["write"] = plan.written_rows();
    counts["pass"] = plan.count_rows_with_result("合格");
    counts["fail"] = plan.count_rows_with_result("不合格");
    counts["not_run"] = plan.count_rows_with_result("未実施");
    counts["memo_only"] = plan.count_rows_with_result("");
    counts["overwrite"] = rows_with_action(plan, SheetRowAction::overwrite);
    counts["skip_filled"] = rows_with_action(plan, SheetRowAction::skip_filled);
    counts["skip_formula"] = rows_with_action(plan, SheetRowAction::skip_formula);
    counts["skip_not_applicable"] = rows_with_action(plan, SheetRowAction::skip_not_applicable);
    counts["missing"] = plan.missing_ids.size();
    counts["quarnel_added"] = plan.quarnel_added_ids.size();
    counts["duplicate"] = plan.duplicate_ids.size();
    counts["reference"] = plan.reference_ids.size();
    counts["unknown"] = plan.unknown_ids.size();

    json::Json rows = json::Json::array();
    for (const SheetPlanRow& r : plan.rows) {
        json::Json row = json::Json::object();
        row["sheet"] = r.sheet;
        row["row"] = r.row;
        row["id"] = r.id;
        row["result"] = r.result;
        row["action"] = std::string(action_name(r.action));
        rows.push_back(std::move(row));
    }

    json::Json p = json::Json::object();
    p["sheets"] = string_list_value(plan.sheets);
    p["overwrite"] = plan.overwrite;
    p["counts"] = std::move(counts);
    p["missing_ids"] = string_list_value(plan.missing_ids);
    p["quarnel_added_ids"] = string_list_value(plan.quarnel_added_ids);
    p["duplicate_ids"] = string_list_value(plan.duplicate_ids);
    p["unknown_ids"] = string_list_value(plan.unknown_ids);
    p["rows"] = std::move(rows);
    return json::write_compact(p);
}

}  // namespace quarnel::core

namespace quarnel::core::gui_messages {

using json::Json;

std::string run_view_json(std::string_view run_id, bool work_folder, bool evidence_folder, std::string_view document,
                          const std::vector<RunDumpFile>& dumps) {
    Json p = Json::object();
    p["run_id"] = std::string(run_id);
    p["work_folder"] = work_folder;
    p["evidence_folder"] = work_folder && evidence_folder;
    auto doc = json::parse(document);
    p["document"] = doc && (doc->is_object() || doc->is_array()) ? std::move(*doc) : Json(nullptr);
    Json files = Json::array();
    if (work_folder)
        for (const RunDumpFile& f : dumps) {
            Json o = Json::object();
            o["name"] = f.name;
            o["bytes"] = capped(f.bytes);
            files.push_back(std::move(o));
        }
    p["dumps"] = std::move(files);
    return json::write_compact(p);
}

std::string trend_json(const std::vector<std::string>& documents) {
    Json runs = Json::array();
    for (const std::string& text : documents) {
        run_model::Document doc;
        std::string error;
        if (!run_model::read_run_document(text, doc, error, run_model::lenient_reading())) continue;
        // A document that lists no sheet verdicts at all has no column: the
        // record keeps the place of its "results" among the scan's members.
        if (json::find(doc.scan, "results") == nullptr) continue;
        Json entry = Json::object();
        entry["id"] = doc.run.id.empty() ? Json(nullptr) : Json(doc.run.id);
        Json sheets = Json::object();
        for (const run_model::SheetResult& r : doc.results)
            if (!r.sheet_id.empty() && !r.verdict.empty()) sheets[r.sheet_id] = r.verdict;
        entry["sheets"] = std::move(sheets);
        // A test without a sheet id has no verdict of a sheet: a hang in it
        // would never show in the trend. Such tests go by their own id, the
        // worst verdict of the classes they ran on; the member is there only
        // when the run has such a test.
        auto rank = [](const std::string& v) {
            return v == "crashed" ? 0 : v == "fail" ? 1 : v == "warn" ? 2 : v == "not_run" ? 3 : v == "pass" ? 5 : 4;
        };
        Json unsheeted = Json::object();
        for (const run_model::Test& t : doc.tests) {
            if (!t.sheet_ids.empty() || t.test.empty() || t.verdict.empty()) continue;
            const Json* seen = json::find(unsheeted, t.test);
            if (seen == nullptr || rank(t.verdict) < rank(seen->get<std::string>())) unsheeted[t.test] = t.verdict;
        }
        if (!unsheeted.empty()) entry["tests"] = std::move(unsheeted);
        runs.push_back(std::move(entry));
    }
    Json p = Json::object();
    p["runs"] = std::move(runs);
    return json::write_compact(p);
}

}  // namespace quarnel::core::gui_messages
