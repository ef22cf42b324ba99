#include "core/session/snapshot_document.h"
#include "core/platform/text.h"

namespace quarnel::core {
namespace {

using protocol::Json;

Json optional_u64(const std::optional<std::uint64_t>& v) { return v ? Json(*v) : Json(nullptr); }

const platform::JobProcess* runner_entry(const platform::JobSnapshot& s) {
    for (const auto& p : s.processes)
        if (p.runner) return &p;
    return nullptr;
}

}  // namespace

Json optional_count_json(const std::optional<std::uint32_t>& v) { return v ? Json(*v) : Json(nullptr); }

std::string cut_and_clean(std::string_view text) {
    std::string s = core::truncate_utf8(text, 128);
    for (char& c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return s;
}

std::string comparable_path(std::string_view text) {
    if (text.starts_with("\\\\?\\")) text.remove_prefix(4);
    std::string s(text);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '/') c = '\\';
    }
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

bool is_plugin_module(const platform::ThreadOrigin& origin, std::string_view folder) {
    if (origin.module.empty()) return true;
    std::string name = comparable_path(origin.module);
    if (name.starts_with("ucrtbase") || name.starts_with("vcruntime") || name.starts_with("msvcp")) return true;
    std::string f = comparable_path(folder), p = comparable_path(origin.path);
    if (f.empty() || p.empty()) return false;
    if (p == f) return true;
    return p.size() > f.size() && p.starts_with(f) && p[f.size()] == '\\';
}

std::string job_snapshot_json(const std::vector<const CheckpointSnapshot*>& list, std::string_view folder) {
    Json doc = Json::array();
    for (const CheckpointSnapshot* c : list) {
        const platform::JobSnapshot& s = c->snapshot;
        Json o = Json::object();
        o["name"] = c->name;
        o["at_ms"] = c->at_ms;
        o["ok"] = s.ok;
        o["error"] = s.error.empty() ? Json(nullptr) : Json(cut_and_clean(s.error));
        o["job_processes"] = s.job_processes;
        o["job_cpu_time_us"] = optional_u64(s.job_cpu_time_us);
        Json processes = Json::array();
        for (const auto& p : s.processes) {
            Json e = Json::object();
            e["runner"] = p.runner;
            e["image"] = cut_and_clean(p.image);
            e["gdi_objects"] = optional_count_json(p.gdi_objects);
            e["user_objects"] = optional_count_json(p.user_objects);
            e["private_bytes"] = optional_u64(p.private_bytes);
            e["threads"] = optional_count_json(p.threads);
            e["handles"] = optional_count_json(p.handles);
            e["cpu_time_us"] = optional_u64(p.cpu_time_us);
            if (p.runner) {
                if (!p.thread_origins) {
                    e["thread_origins"] = nullptr;
                } else {
                    Json origins = Json::array();
                    for (const auto& t : *p.thread_origins) {
                        Json g = Json::object();
                        g["module"] = cut_and_clean(t.module);
                        g["windows"] = t.windows;
                        g["main"] = t.main;
                        g["plugin"] = is_plugin_module(t, folder);
                        g["threads"] = t.threads;
                        origins.push_back(std::move(g));
                    }
                    e["thread_origins"] = std::move(origins);
                }
                e["thread_origins_truncated"] = p.thread_origins_truncated;
            }
            processes.push_back(std::move(e));
        }
        o["processes"] = std::move(processes);
        o["top_level_windows"] = optional_count_json(s.top_level_windows);
        o["message_windows"] = optional_count_json(s.message_windows);
        Json windows = Json::array();
        for (const auto& w : s.windows) {
            Json e = Json::object();
            e["class"] = cut_and_clean(w.class_name);
            e["title"] = cut_and_clean(w.title);
            e["message_only"] = w.message_only;
            e["visible"] = w.visible;
            windows.push_back(std::move(e));
        }
        o["windows"] = std::move(windows);
        o["windows_truncated"] = s.windows_truncated;
        doc.push_back(std::move(o));
    }
    return protocol::render_line_value(doc);
}

std::vector<CheckpointSummary> thread_origin_summary(const std::vector<const CheckpointSnapshot*>& list,
                                                     std::string_view folder) {
    std::vector<CheckpointSummary> out;
    for (const CheckpointSnapshot* c : list) {
        const platform::JobSnapshot& s = c->snapshot;
        CheckpointSummary m;
        m.name = c->name;
        m.ok = s.ok;
        m.at_ms = c->at_ms;
        m.job_processes = s.job_processes;
        m.top_level_windows = s.top_level_windows;
        m.message_windows = s.message_windows;
        if (const platform::JobProcess* r = runner_entry(s)) {
            m.gdi_objects = r->gdi_objects;
            m.user_objects = r->user_objects;
            m.threads = r->threads;
            m.handles = r->handles;
            if (r->thread_origins && !r->thread_origins_truncated) {
                std::uint32_t sum = 0;
                for (const auto& t : *r->thread_origins) {
                    if (!is_plugin_module(t, folder)) continue;
                    platform::ThreadOrigin kept = t;
                    kept.module = cut_and_clean(t.module);
                    m.plugin_origins.push_back(std::move(kept));
                    sum += t.threads;
                }
                m.plugin_threads = sum;
            }
        }
        std::uint64_t private_sum = 0, cpu_sum = 0;
        bool private_missing = false, cpu_missing = false;
        for (const auto& p : s.processes) {
            if (p.private_bytes) private_sum += *p.private_bytes;
            else private_missing = true;
            if (p.cpu_time_us) cpu_sum += *p.cpu_time_us;
            else cpu_missing = true;
        }
        if (!s.processes.empty() && !private_missing) m.private_bytes = private_sum;
        // A live runner has always used some CPU, so a 0 from the Job or from
        // the runner itself is the system not telling (Wine accounts nothing
        // to a Job, and may give no times for another process), never a
        // measurement: the figure is left absent and not judged as idle.
        const platform::JobProcess* runner = runner_entry(s);
        const bool runner_silent = runner != nullptr && (!runner->cpu_time_us || *runner->cpu_time_us == 0);
        if (s.job_cpu_time_us && *s.job_cpu_time_us != 0) m.cpu_time_us = s.job_cpu_time_us;
        else if (!s.processes.empty() && !cpu_missing && !runner_silent && cpu_sum != 0) m.cpu_time_us = cpu_sum;
        for (const auto& w : s.windows) {
            platform::WindowInfo kept = w;
            kept.class_name = cut_and_clean(w.class_name);
            kept.title = cut_and_clean(w.title);
            m.windows.push_back(std::move(kept));
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace quarnel::core
