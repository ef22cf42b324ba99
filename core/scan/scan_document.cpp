#include "core/scan/scan_report.h"

#include <cstdio>

#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/scan/static_sections.h"
#include "core/setup/product.h"

namespace quarnel::core {

using json::Json;

namespace {

std::string hex16(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

Json static_json(const StaticInspection& s) {
    Json out = Json::object();
    out["bundle"] = s.bundle ? bundle_json(*s.bundle) : Json(nullptr);
    if (s.pe) {
        Json module = Json::object();
        module["path"] = s.module_path;
        module["pe"] = pe_json(*s.pe);
        out["module"] = module;
    } else {
        out["module"] = nullptr;
    }
    out["signature"] = signature_json(s.signature);
    out["frameworks"] = s.frameworks ? frameworks_json(*s.frameworks) : Json(nullptr);
    out["notes"] = string_list_json(s.notes);
    return out;
}

}  // namespace

json::Json sheet_verdicts_json(const std::vector<SheetResult>& results) {
    Json out = Json::array();
    for (const SheetResult& r : results) {
        Json entry = Json::object();
        entry["sheet_id"] = r.sheet_id;
        entry["verdict"] = std::string(verdict_name(r.verdict));
        entry["code"] = r.code;
        entry["message"] = r.message;
        Json sources = Json::array();
        for (const SheetSource& src : r.sources) {
            Json s = Json::object();
            s["title"] = src.title;
            s["url"] = src.url;
            s["section"] = src.section;
            s["checked_on"] = src.checked_on;
            sources.push_back(s);
        }
        entry["sources"] = sources;
        out.push_back(entry);
    }
    return out;
}

json::Json scan_document_json(const PluginScanReport& report) {
    const StaticInspection& s = report.inspection;
    Json doc = Json::object();
    doc["schema"] = "quarnel.scan/1";
    doc["quarnel"] = Json::object({{"version", std::string(product_version())}});
    doc["mode"] = "static-only";
    Json input = Json::object();
    input["path"] = s.path;
    input["name"] = s.name;
    input["shape"] = shape_name(s.shape);
    input["accepted"] = s.accepted;
    input["reason"] = reason_json(s.reason);
    doc["input"] = input;
    if (s.folder) {
        Json folder = Json::object();
        folder["complete"] = s.folder->complete;
        Json candidates = Json::array();
        for (const FolderCandidate& c : s.folder->candidates) {
            Json entry = Json::object();
            entry["path"] = c.path;
            entry["name"] = c.name;
            entry["kind"] = c.is_folder ? "vst3_folder" : "vst3_file";
            candidates.push_back(entry);
        }
        folder["candidates"] = candidates;
        folder["notes"] = string_list_json(s.folder->notes);
        doc["folder"] = folder;
    } else {
        doc["folder"] = nullptr;
    }
    Json hashes = Json::object();
    hashes["algorithm"] = "sha256";
    hashes["plugin"] = string_or_null_json(s.plugin_sha256);
    hashes["bundle"] = string_or_null_json(s.bundle_sha256);
    Json files = Json::array();
    for (const FileHash& f : s.files) {
        Json entry = Json::object();
        entry["path"] = f.path;
        entry["size"] = f.size;
        entry["sha256"] = f.sha256;
        files.push_back(entry);
    }
    hashes["files"] = files;
    doc["hashes"] = hashes;
    if (s.work_folder) {
        Json work = Json::object();
        work["path"] = s.work_folder->path;
        work["plugin_path"] = s.work_folder->plugin_path;
        work["copy_verified"] = s.work_folder->copy_verified;
        doc["work_folder"] = work;
    } else {
        doc["work_folder"] = nullptr;
    }
    doc["static"] = static_json(s);
    doc["results"] = sheet_verdicts_json(s.results);
    doc["error"] = string_or_null_json(s.error);
    doc["exit_code"] = static_exit_code(s);
    return doc;
}

json::Json environment_json(const PluginScanReport& report) {
    const platform::SystemInfo& m = report.system;
    const DesktopCheck desktop = check_interactive_desktop(m.desktop);
    Json env = Json::object();
    env["os_name"] = m.os_name;
    env["os_version"] = m.os_version;
    env["os_display_version"] = m.os_display_version;
    env["os_edition"] = m.os_edition;
    env["architecture"] = m.architecture;
    env["cpu"] = m.cpu;
    env["logical_processors"] = m.logical_processors;
    env["total_memory_bytes"] = m.total_memory_bytes;
    env["is_admin"] = m.is_admin;
    env["desktop"] = Json::object({{"available", desktop.available}, {"reason", string_or_null_json(desktop.reason)}});
    Json gpus = Json::array();
    for (const platform::GpuInfo& g : m.gpus) {
        Json entry = Json::object();
        entry["name"] = core::truncate_utf8(g.name, 128);
        entry["vendor_id"] = hex16(g.vendor_id);
        entry["device_id"] = hex16(g.device_id);
        entry["driver_version"] = string_or_null_json(g.driver_version);
        entry["software"] = g.software;
        gpus.push_back(entry);
    }
    env["gpus"] = gpus;
    // A listing that failed leaves the adapters unknown, which an empty list
    // alone would read as a PC without any.
    env["gpus_error"] = string_or_null_json(m.gpus_error);
    Json monitors = Json::array();
    for (const platform::MonitorInfo& mon : m.monitors) {
        Json entry = Json::object();
        entry["width"] = mon.width > 0 ? mon.width : 0;
        entry["height"] = mon.height > 0 ? mon.height : 0;
        if (mon.dpi == 0) {
            entry["dpi"] = nullptr;
            entry["scale_percent"] = nullptr;
        } else {
            entry["dpi"] = mon.dpi;
            entry["scale_percent"] = static_cast<std::uint32_t>((mon.dpi * 100u + 48u) / 96u);
        }
        entry["primary"] = mon.primary;
        monitors.push_back(entry);
    }
    env["monitors"] = monitors;
    env["observation"] =
        Json::object({{"depth", "standard"}, {"process_notifications", true}, {"connection_polling_ms", 250}});
    Json iso = Json::object();
    iso["level"] = report.session_attempted ? Json(report.containment) : Json(nullptr);
    iso["app_container"] = report.session_attempted && report.app_container;
    iso["capabilities"] = report.capabilities;
    iso["ui_restrictions"] = report.ui_restrictions;
    iso["consent"] = string_or_null_json(report.consent);
    iso["token"] = Json::object({{"checked", report.token_checked},
                                 {"app_container", report.token_app_container},
                                 {"integrity", string_or_null_json(report.integrity)},
                                 {"admin_enabled", report.admin_enabled}});
    iso["admin_dropped"] = report.admin_dropped;
    iso["admin_dropped_reason"] = string_or_null_json(report.admin_dropped_reason);
    iso["sandbox_path_long"] = report.sandbox_path_long;
    iso["job_limits_enforced"] =
        report.job_limits ? Json::object({{"memory", report.job_limits->memory}, {"processes", report.job_limits->processes}})
                          : Json(nullptr);
    const bool pseudo = report.pseudo_user.has_value();
    iso["pseudo_vm"] = pseudo;
    iso["profile"] = pseudo ? Json("テスト ユーザー") : Json(nullptr);
    iso["documents"] = pseudo ? Json(report.pseudo_user->onedrive ? "onedrive" : "default") : Json(nullptr);
    iso["error"] = string_or_null_json(report.pseudo_user_error);
    env["isolation"] = iso;
    return env;
}

json::Json scan_report_json(const PluginScanReport& report) {
    Json doc = scan_document_json(report);
    doc["mode"] = report.session_attempted ? "scan" : "static-only";
    doc["results"] = sheet_verdicts_json(report.results);
    doc["exit_code"] = scan_exit_code(report);
    doc["environment"] = environment_json(report);
    doc["scan"] = report.session_attempted ? scan_session_json(report) : Json(nullptr);
    return doc;
}

std::string write_scan_json(const PluginScanReport& report) {
    Json doc = scan_report_json(report);
    doc["run"] = Json::object({{"started_at", report.started_at}, {"duration_ms", report.duration_ms}});
    return json::write_indented(doc) + "\n";
}

}  // namespace quarnel::core
