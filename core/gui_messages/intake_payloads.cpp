#include "core/gui_messages/intake_payloads.h"

#include "core/catalogue/run_plan.h"
#include "core/run_model/run_reader.h"
#include "core/scan/static_sections.h"
#include "core/gui_messages/message_envelope.h"
#include "core/words/verdict.h"

namespace quarnel::core::gui_messages {
namespace {

using json::Json;

const SheetResult* load_verdict(const PluginScanReport& report) {
    const SheetResult* found = nullptr;
    for (const auto& r : report.results)
        if (r.sheet_id == "LOAD-01") found = &r;
    return found;
}

Json sources_value(const std::vector<SheetSource>& sources) {
    Json out = Json::array();
    for (const auto& s : sources) {
        Json o = Json::object();
        o["title"] = s.title;
        o["url"] = s.url;
        o["checked_on"] = s.checked_on;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

std::string frameworks_json_text(const FrameworkGuesses& guesses) { return json::write_compact(frameworks_json(guesses)); }

std::string intake_json(const StaticInspection& s) {
    Json p = Json::object();
    p["input"] = s.path;
    p["name"] = s.name;
    p["shape"] = shape_name(s.shape);
    p["accepted"] = s.accepted;
    if (s.reason.code.empty()) {
        p["reason"] = nullptr;
    } else {
        Json r = Json::object();
        r["code"] = s.reason.code;
        r["message"] = s.reason.message;
        p["reason"] = std::move(r);
    }
    p["error"] = text_or_null(s.error);
    if (s.folder) {
        Json folder = Json::array();
        for (const auto& c : s.folder->candidates) {
            Json e = Json::object();
            e["path"] = c.path;
            e["name"] = c.name;
            e["is_directory"] = c.is_folder;
            folder.push_back(std::move(e));
        }
        p["folder"] = std::move(folder);
    } else {
        p["folder"] = nullptr;
    }
    Json results = Json::array();
    for (const auto& r : s.results) {
        Json e = Json::object();
        e["sheet_id"] = r.sheet_id;
        e["verdict"] = std::string(verdict_name(r.verdict));
        e["code"] = r.code;
        e["message"] = r.message;
        e["sources"] = sources_value(r.sources);
        results.push_back(std::move(e));
    }
    p["results"] = std::move(results);
    p["sha256"] = text_or_null(s.plugin_sha256);
    p["module"] = text_or_null(s.module_path);
    p["frameworks"] = s.frameworks ? frameworks_json(*s.frameworks) : Json(nullptr);
    return json::write_compact(p);
}

std::string memory_json(std::uint64_t available_bytes, std::uint64_t start_bytes) {
    Json p = Json::object();
    p["available_memory_bytes"] = available_bytes;
    p["start_memory_bytes"] = start_bytes;
    return json::write_compact(p);
}

bool scan_status_ok(const PluginScanReport& report) {
    const SheetResult* load = load_verdict(report);
    return report.session_attempted && report.session.outcome == SessionOutcome::completed &&
           report.data_error.empty() && report.inspection.error.empty() && load && load->verdict == Verdict::pass;
}

std::string scan_json(const PluginScanReport& report) {
    const SheetResult* load = load_verdict(report);
    Json p = Json::object();
    p["status"] = scan_status_ok(report) ? "ok" : "failed";
    p["message"] = load ? load->message : std::string("スキャンをしていない");
    p["verdict"] = std::string(load ? verdict_name(load->verdict) : verdict_name(Verdict::not_run));
    p["code"] = load ? load->code : std::string();
    p["vendor"] = report.scan.factory ? text_or_null(report.scan.factory->vendor) : Json(nullptr);
    p["contained"] = report.containment == "contained";
    // Where the plug-in was loaded, as the command line's scan header says
    // it: the window's class list takes its words from this.
    const ScanLoad where = scan_load(report);
    p["load"] = std::string(scan_load_place_name(where.place));
    p["loaded"] = where.loaded;
    Json classes = Json::array();
    for (const ScanClass& c : report.scan.classes) {
        Json o = Json::object();
        o["cid"] = c.cid;
        o["name"] = c.name;
        o["category"] = c.category;
        o["sub_categories"] = text_or_null(c.sub_categories);
        o["version"] = text_or_null(c.version);
        o["audio"] = is_audio_module_class(c.category);
        const ClassDetail* detail = nullptr;
        for (const auto& d : report.scan.details)
            if (d.class_index == c.index) detail = &d;
        if (!detail) {
            o["ok"] = nullptr;
            classes.push_back(std::move(o));
            continue;
        }
        o["ok"] = detail->ok;
        o["parameters"] = capped(detail->parameter_count);
        o["editor"] = detail->has_editor;
        std::uint64_t inputs = 0, outputs = 0;
        bool events = false;
        for (const auto& bus : detail->buses) {
            if (bus.media != "audio") {
                events = true;
                continue;
            }
            if (bus.direction == "input") ++inputs;
            else ++outputs;
        }
        o["audio_inputs"] = capped(inputs);
        o["audio_outputs"] = capped(outputs);
        o["event_buses"] = events;
        classes.push_back(std::move(o));
    }
    p["classes"] = std::move(classes);
    return json::write_compact(p);
}

std::string state_json(std::string_view version, const StateFeatures& f, std::string_view history_text,
                       std::string_view data_folder) {
    Json p = Json::object();
    p["version"] = std::string(version);
    p["data_directory"] = text_or_null(data_folder);
    Json features = Json::object();
    features["desktop"] = f.desktop;
    features["desktop_reason"] = text_or_null(f.desktop_reason);
    features["monitors"] = f.monitors;
    features["app_container"] = f.app_container;
    features["job_memory_enforced"] = f.job_memory_enforced;
    features["job_processes_enforced"] = f.job_processes_enforced;
    features["elevated"] = f.elevated;
    features["os_name"] = text_or_null(f.os_name);
    features["uncontained_warning"] = text_or_null(f.uncontained_warning);
    features["available_memory_bytes"] = f.available_memory_bytes;
    features["start_memory_bytes"] = f.start_memory_bytes;
    p["features"] = std::move(features);
    Json recent = Json::array();
    if (auto doc = json::parse(history_text); doc && doc->is_object()) {
        if (auto it = doc->find("runs"); it != doc->end() && it->is_array()) recent = std::move(*it);
    }
    p["recent"] = std::move(recent);
    return json::write_compact(p);
}

std::string rerun_json(std::string_view document_text) {
    run_model::Document doc;
    std::string error;
    if (!run_model::read_run_document(document_text, doc, error, run_model::lenient_reading())) return {};
    // The plug-in's place is the scan's input, as the scan wrote it.
    const Json* input = json::find(doc.scan, "input");
    if (!input || !input->is_object()) return {};
    auto path = json::get_string(*input, "path");
    if (!path) return {};
    const run_model::Plan& plan = doc.plan;
    auto or_default = [](const std::string& text, std::string_view fallback) {
        return text.empty() ? std::string(fallback) : text;
    };
    Json p = Json::object();
    p["input"] = *path;
    p["preset"] = or_default(plan.preset, "standard");
    p["strictness"] = or_default(plan.strictness, "normal");
    p["plugin_kind"] = or_default(plan.plugin_kind, "auto");
    Json only = Json::array();
    for (const std::string& id : plan.only)
        if (!id.empty()) only.push_back(id);
    p["only"] = std::move(only);
    p["class_id"] = plan.class_id;
    bool no_editor = false;
    for (const run_model::Test& t : doc.tests)
        if (t.code == "editor_skipped") no_editor = true;
    p["no_editor"] = no_editor;
    // A run made outside the AppContainer with the user's consent is repeated
    // with that consent, for the same build of the plug-in only: the hash
    // says which build it was given for.
    const Json* isolation = json::find(doc.scan, "environment");
    if (isolation && isolation->is_object()) isolation = json::find(*isolation, "isolation");
    bool uncontained = false;
    if (isolation && isolation->is_object()) {
        const auto level = json::get_string(*isolation, "level");
        const auto consent = json::get_string(*isolation, "consent");
        uncontained = level && *level == "uncontained" && consent && !consent->empty();
    }
    p["uncontained"] = uncontained && !doc.facts.plugin_hash.empty();
    p["sha256"] = doc.facts.plugin_hash;
    return json::write_compact(p);
}

}  // namespace quarnel::core::gui_messages
