#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/scan/scan_report.h"
#include "core/scan/staged_copy.h"
#include "core/scan/static_sections.h"
#include "core/setup/product.h"
#include "core/vst3/vst3_edit_controller.h"

namespace quarnel::core {

using json::Json;

namespace {
using core::vst3::ParameterFlags::kCanAutomate;
using core::vst3::ParameterFlags::kIsBypass;
using core::vst3::ParameterFlags::kIsHidden;
using core::vst3::ParameterFlags::kIsList;
using core::vst3::ParameterFlags::kIsProgramChange;
using core::vst3::ParameterFlags::kIsReadOnly;
using core::vst3::ParameterFlags::kIsWrapAround;

Json hex_or_null(std::uint32_t v) {
    if (v == 0) return nullptr;
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", static_cast<unsigned>(v));
    return t;
}

Json address_or_null(std::uint64_t v) {
    if (v == 0) return nullptr;
    char t[24];
    std::snprintf(t, sizeof t, "0x%016llX", static_cast<unsigned long long>(v));
    return t;
}

Json optional_u32(const std::optional<std::uint32_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

json::Json classes_json(const ClassDetail& d) {
    Json o = Json::object();
    o["ok"] = d.ok;
    o["failed_step"] = string_or_null_json(d.failed_step);
    o["failed_result"] = d.failed_result;
    o["single_component"] = d.single_component;
    o["has_controller"] = d.has_controller;
    o["controller_cid"] = string_or_null_json(d.controller_cid);
    o["has_audio_processor"] = d.has_audio_processor;
    o["latency_samples"] = optional_u32(d.latency_samples);
    o["tail_samples"] = optional_u32(d.tail_samples);
    o["has_editor"] = d.has_editor;
    o["parameter_count"] = d.parameter_count;
    o["parameters_truncated"] = d.parameters_truncated;
    Json buses = Json::array();
    for (const ScanBus& b : d.buses) {
        Json e = Json::object();
        e["media"] = b.media;
        e["direction"] = b.direction;
        e["name"] = b.name;
        e["type"] = b.type;
        e["channels"] = b.channels;
        e["flags"] = b.flags;
        e["default_active"] = (b.flags & 0x1u) != 0;
        e["is_control_voltage"] = (b.flags & 0x2u) != 0;
        buses.push_back(std::move(e));
    }
    o["buses"] = std::move(buses);
    Json params = Json::array();
    for (const ParameterInfo& p : d.parameters) {
        Json e = Json::object();
        e["id"] = p.id;
        e["title"] = p.title;
        e["short_title"] = p.short_title;
        e["units"] = p.units;
        e["step_count"] = p.step_count;
        e["default_normalized"] = p.default_normalized ? Json(*p.default_normalized) : Json(nullptr);
        e["unit_id"] = p.unit_id;
        e["flags"] = p.flags;
        e["can_automate"] = (p.flags & kCanAutomate) != 0;
        e["read_only"] = (p.flags & kIsReadOnly) != 0;
        e["wrap_around"] = (p.flags & kIsWrapAround) != 0;
        e["is_list"] = (p.flags & kIsList) != 0;
        e["is_hidden"] = (p.flags & kIsHidden) != 0;
        e["is_program_change"] = (p.flags & kIsProgramChange) != 0;
        e["is_bypass"] = (p.flags & kIsBypass) != 0;
        params.push_back(std::move(e));
    }
    o["parameters"] = std::move(params);
    return o;
}

json::Json scan_session_json(const PluginScanReport& report) {
    const SessionResult& s = report.session;
    const ScanData& scan = report.scan;
    Json out = Json::object();
    out["outcome"] = Json::object({{"kind", outcome_name(s.outcome)},
                                   {"code", s.code},
                                   {"message", s.message},
                                   {"call", string_or_null_json(s.call)},
                                   {"limit", s.limit},
                                   {"observed", s.observed}});
    if (s.outcome == SessionOutcome::crashed) {
        out["crash"] = Json::object({{"exception_code", hex_or_null(s.exception_code)},
                                     {"exception_address", address_or_null(s.exception_address)},
                                     {"location", s.location},
                                     {"module", string_or_null_json(s.module)},
                                     {"dump", string_or_null_json(s.dump)},
                                     {"dump_error", string_or_null_json(s.dump_error)}});
    } else {
        out["crash"] = nullptr;
    }
    Json exit_code = nullptr;
    if (s.exit_seen) {
        char t[16];
        std::snprintf(t, sizeof t, "0x%08X", static_cast<unsigned>(s.exit_code));
        exit_code = t;
    }
    out["runner"] = Json::object({{"version", string_or_null_json(s.runner_version)}, {"exit_code", exit_code}});
    out["observed"] = Json::object({{"processes_created", s.processes_created},
                                    {"processes_left", s.processes_left},
                                    {"all_exited", s.all_exited}});
    const RunnerLimits& l = s.limits;
    Json limits = Json::object();
    limits["system_free_min_bytes"] = l.system_free_min_bytes;
    limits["job_memory_max_bytes"] = l.job_memory_max_bytes;
    limits["max_processes"] = l.max_processes;
    limits["run_limit_ms"] = l.run_limit_ms;
    limits["heartbeat_timeout_ms"] = l.heartbeat_timeout_ms;
    limits["load_limit_ms"] = l.load_limit_ms;
    limits["scan_class_limit_ms"] = l.scan_class_limit_ms;
    limits["test_limit_ms"] = l.test_limit_ms;
    limits["errors"] = string_list_json(s.errors);
    out["limits"] = std::move(limits);
    out["data_error"] = string_or_null_json(report.data_error);
    if (scan.factory) {
        const FactoryInfo& f = *scan.factory;
        out["factory"] = Json::object({{"vendor", f.vendor},
                                       {"url", f.url},
                                       {"email", f.email},
                                       {"flags", f.flags},
                                       {"class_count", f.class_count},
                                       {"interface_level", f.interface_level}});
    } else {
        out["factory"] = nullptr;
    }
    Json classes = Json::array();
    for (const ScanClass& c : scan.classes) {
        Json e = Json::object();
        e["index"] = c.index;
        e["cid"] = c.cid;
        e["name"] = c.name;
        e["category"] = c.category;
        e["sub_categories"] = c.sub_categories;
        e["vendor"] = c.vendor;
        e["version"] = c.version;
        e["sdk_version"] = c.sdk_version;
        e["class_flags"] = c.class_flags;
        e["cardinality"] = c.cardinality;
        e["detail"] = nullptr;
        for (const ClassDetail& d : scan.details) {
            if (d.class_index == c.index) {
                e["detail"] = classes_json(d);
                break;
            }
        }
        classes.push_back(std::move(e));
    }
    out["classes"] = std::move(classes);
    if (scan.moduleinfo) {
        const ModuleInfoData& m = *scan.moduleinfo;
        Json mi = Json::object();
        mi["present"] = m.present;
        mi["parsed"] = m.parsed;
        mi["error"] = string_or_null_json(m.error);
        mi["name"] = m.name;
        mi["version"] = m.version;
        mi["vendor"] = m.vendor;
        mi["url"] = m.url;
        mi["email"] = m.email;
        mi["flags"] = m.flags;
        Json mc = Json::array();
        for (const ModuleInfoClass& c : m.classes)
            mc.push_back(Json::object({{"cid", c.cid},
                                       {"name", c.name},
                                       {"category", c.category},
                                       {"vendor", c.vendor},
                                       {"version", c.version},
                                       {"sdk_version", c.sdk_version},
                                       {"sub_categories", c.sub_categories},
                                       {"class_flags", c.class_flags},
                                       {"cardinality", c.cardinality}}));
        mi["classes"] = std::move(mc);
        Json compat = Json::array();
        for (const CompatibilityEntry& e : m.compatibility)
            compat.push_back(Json::object({{"new_cid", e.new_cid}, {"old_cids", string_list_json(e.old_cids)}}));
        mi["compatibility"] = std::move(compat);
        Json mismatches = Json::array();
        for (const ModuleInfoMismatch& x : report.moduleinfo_mismatches)
            mismatches.push_back(Json::object(
                {{"code", x.code}, {"cid", x.cid}, {"message", x.message}, {"severity", x.minor ? "warn" : "fail"}}));
        mi["mismatches"] = std::move(mismatches);
        out["moduleinfo"] = mi;
    } else {
        out["moduleinfo"] = nullptr;
    }
    out["notes"] = string_list_json(scan.notes);
    out["dropped_notes"] = scan.dropped_notes;
    Json results = Json::array();
    for (const ResultEntry& r : s.results)
        results.push_back(Json::object({{"command", r.command}, {"ok", r.ok}, {"message", r.message}}));
    Json errors = Json::array();
    for (const TextEntry& e : s.runner_errors)
        errors.push_back(Json::object({{"code", e.first}, {"message", e.second}}));
    out["from_runner"] = Json::object({{"results", results}, {"errors", errors}});
    return out;
}

}  // namespace quarnel::core

namespace quarnel::core {

std::string outcome_label(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::completed: return "正しく終わった";
        case SessionOutcome::crashed: return "落ちた";
        case SessionOutcome::hung: return "固まった";
        case SessionOutcome::guard: return "歯止めが働いた";
        case SessionOutcome::runner_error: return "実行役の誤り";
        case SessionOutcome::cancelled: return "使う人が止めた";
        default: return "実行役を起動できなかった";
    }
}

std::vector<ScanClass>::const_iterator find_first_audio_class(const std::vector<ScanClass>& classes) {
    return std::find_if(classes.begin(), classes.end(),
                        [](const ScanClass& c) { return c.category == "Audio Module Class"; });
}

ScanLoad scan_load(const PluginScanReport& report) {
    ScanLoad load;
    // Only what happened: no runner started loads nothing, and an
    // uncontained runner never counts as one inside the container.
    if (report.session.process_id == 0) return load;
    load.place = report.containment == "uncontained" ? ScanLoadPlace::outside : ScanLoadPlace::inside;
    load.loaded = std::any_of(report.session.results.begin(), report.session.results.end(),
                              [](const ResultEntry& r) { return r.command == "load" && r.ok; });
    return load;
}

std::string_view scan_load_place_name(ScanLoadPlace place) {
    switch (place) {
    case ScanLoadPlace::inside: return "inside";
    case ScanLoadPlace::outside: return "outside";
    default: return "none";
    }
}

std::string loaded_where_text(const PluginScanReport& report) {
    const ScanLoad load = scan_load(report);
    if (load.place == ScanLoadPlace::none) return "実行役を起動していないので、プラグインは読み込んでいない";
    const std::string where = load.place == ScanLoadPlace::outside ? "閉じ込めの外" : "閉じ込めの中";
    return load.loaded ? "プラグインは、" + where + "の実行役で読み込みました"
                       : "プラグインを、" + where + "の実行役で読み込もうとしたが、読み込めていない";
}

std::string scan_text_report(const PluginScanReport& report, std::string_view pick) {
    if (!report.session_attempted) return static_text_report(report, pick);
    const StaticInspection& s = report.inspection;
    const SessionResult& session = report.session;
    const ScanData& scan = report.scan;
    std::string t = std::string(product_name()) + " " + std::string(product_version()) + " — スキャン（" +
                    loaded_where_text(report) + "）\n\n";
    auto audio = find_first_audio_class(scan.classes);
    if (audio != scan.classes.end()) {
        std::string vendor = !audio->vendor.empty() ? audio->vendor : (scan.factory ? scan.factory->vendor : "");
        t += "プラグイン: " + audio->name + (audio->version.empty() ? "" : " " + audio->version) +
             (vendor.empty() ? "" : "（" + vendor + "）") + "\n";
    }
    t += "入力: " + s.path + "\n";
    t += "形: " + shape_label(s.shape) + "\n";
    if (!s.reason.code.empty()) t += "  " + s.reason.message + "\n";
    if (!s.plugin_sha256.empty()) t += "SHA-256: " + s.plugin_sha256 + "\n";
    if (s.frameworks) t += frameworks_text(*s.frameworks);
    // A copy found changed before its session keeps the runner from starting at all.
    t += "実行役: " + (session.code == kCopyChangedCode && session.outcome == SessionOutcome::launch_failed
                          ? std::string("起動していない")
                          : outcome_label(session.outcome)) +
         "\n";
    if (session.outcome != SessionOutcome::completed) {
        t += "  " + session.message + "\n";
        if (!session.call.empty()) t += "  呼んでいたもの: " + session.call + "\n";
        if (!session.dump.empty()) t += "  ダンプ: " + session.dump + "\n";
    }
    if (!report.data_error.empty()) t += "  実行役から届いたデータが決まりに合わない: " + report.data_error + "\n";
    if (!scan.classes.empty()) {
        const auto audio_count = std::count_if(scan.classes.begin(), scan.classes.end(),
                                               [](const ScanClass& c) { return c.category == "Audio Module Class"; });
        t += "クラス: " + std::to_string(scan.classes.size()) + " 個（オーディオ " + std::to_string(audio_count) + " 個）\n";
        for (const ScanClass& c : scan.classes) {
            t += "  - " + c.name + " [" + c.category + "]" + (c.sub_categories.empty() ? "" : " " + c.sub_categories) + "\n";
            for (const ClassDetail& d : scan.details) {
                if (d.class_index != c.index) continue;
                if (d.ok) {
                    int ai = 0, ao = 0, ei = 0, eo = 0;
                    for (const ScanBus& b : d.buses) {
                        const bool in = b.direction == "input";
                        if (b.media == "audio") (in ? ai : ao)++;
                        else (in ? ei : eo)++;
                    }
                    t += "      パラメーター " + std::to_string(d.parameters.size()) + " 個、バス: 音声 入 " +
                         std::to_string(ai) + "・出 " + std::to_string(ao) + "、イベント 入 " + std::to_string(ei) +
                         "・出 " + std::to_string(eo) + "、エディター " + (d.has_editor ? "あり" : "なし") +
                         (d.latency_samples ? "、遅れ " + std::to_string(*d.latency_samples) + " サンプル" : "") + "\n";
                } else {
                    t += "      調べられなかった: " + d.failed_step + "\n";
                }
                break;
            }
        }
    }
    for (const std::string& note : scan.notes) t += "※ " + note + "\n";
    if (!report.system.gpus_error.empty()) t += "※ GPU は分からない: " + report.system.gpus_error + "\n";
    if (scan.dropped_notes > 0)
        t += "※ ほかに " + std::to_string(scan.dropped_notes) + " 件の記録があったが、多すぎるので省いた\n";
    t += "\n判定:\n";
    std::vector<std::string> fails, warns, not_runs;
    for (const SheetResult& r : report.results) {
        t += "  [" + verdict_display_name(r.verdict) + "] " + r.sheet_id + "  " + r.message + "\n";
        for (const SheetSource& src : r.sources)
            t += "      出典: " + src.title + "、該当箇所「" + src.section + "」、確認日 " + src.checked_on +
                 "\n            " + src.url + "\n";
        if (r.verdict == Verdict::fail || r.verdict == Verdict::crashed) fails.push_back(r.sheet_id);
        if (r.verdict == Verdict::warn) warns.push_back(r.sheet_id);
        if (r.verdict == Verdict::not_run) not_runs.push_back(r.sheet_id);
    }
    auto part = [](const std::vector<std::string>& ids) {
        if (ids.empty()) return std::string();
        std::string out = "（";
        for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "、" : "") + ids[i];
        return out + "）";
    };
    t += "\nまとめ: 不合格 " + std::to_string(fails.size()) + part(fails) + "、警告 " + std::to_string(warns.size()) +
         part(warns) + "、未実施 " + std::to_string(not_runs.size()) + part(not_runs) + "\n";
    if (s.work_folder) t += "作業フォルダー: " + s.work_folder->path + "\n";
    if (!report.containment.empty() && session.process_id != 0) {
        t += "閉じ込め: " +
             std::string(report.app_container ? "AppContainer の中"
                                              : "AppContainer の外（承諾つき。OS は、ファイル・レジストリ・通信を止めていない）") +
             (report.token_checked ? "（実行役の整合性: " + report.integrity + "）" : "") + "\n";
        // Said when the group is gone from the runner's token, or when it may
        // still be there; a supervisor without administrator rights had
        // nothing to drop.
        if (report.admin_dropped)
            t += "管理者のグループ: 実行役のトークンから外れている\n";
        else if (report.admin_enabled || !report.token_checked)
            t += "管理者のグループ: 外れていない（" + report.admin_dropped_reason + "）\n";
        if (report.sandbox_path_long)
            t += "※ 砂場のパスが長い（80 文字を超える）。WebView2 で描くエディターは、描けないことがある。--work-dir で短い場所にしてください\n";
    }
    if (!report.scan_file.empty()) t += "結果: " + report.scan_file + "\n";
    return t;
}

}  // namespace quarnel::core
