#include "runner/payloads.h"

#include <cmath>

#include "core/json/json.h"
#include "core/json/stream_writer.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/protocol/identifiers.h"
#include "core/protocol/test_result.h"

namespace quarnel::runner {
namespace {

using json::Json;
namespace proto = core::protocol;

constexpr std::size_t kText = 1024;

void text(Json& o, const char* name, std::string_view value) { proto::add_string_member(o, name, value, kText); }
std::uint64_t count(std::uint64_t v) { return v > proto::kMaxJsonInteger ? proto::kMaxJsonInteger : v; }
// A parameter's flags are the plug-in's signed 32 bits; the supervisor reads
// them as the unsigned 32 bits they are.
std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::string render(const Json& o) { return json::write_compact(o); }

}  // namespace

std::string factory_payload(const adapters::vst3::FactoryInfo& info) {
    Json o = Json::object();
    text(o, "vendor", info.vendor);
    text(o, "url", info.url);
    text(o, "email", info.email);
    o["flags"] = info.flags;
    o["class_count"] = info.class_count;
    text(o, "interface_level", info.interface_level);
    return render(o);
}

std::string class_payload(const adapters::vst3::ScanClass& info) {
    Json o = Json::object();
    o["index"] = info.index;
    text(o, "cid", info.cid);
    text(o, "name", info.name);
    text(o, "category", info.category);
    text(o, "sub_categories", info.sub_categories);
    text(o, "vendor", info.vendor);
    text(o, "version", info.version);
    text(o, "sdk_version", info.sdk_version);
    o["class_flags"] = info.class_flags;
    o["cardinality"] = static_cast<std::int64_t>(static_cast<std::int32_t>(info.cardinality));
    return render(o);
}

std::string moduleinfo_payload(const adapters::vst3::ModuleInfoData& info) {
    Json o = Json::object();
    o["present"] = info.present;
    o["parsed"] = info.parsed;
    text(o, "error", info.error);
    text(o, "name", info.name);
    text(o, "version", info.version);
    text(o, "vendor", info.vendor);
    text(o, "url", info.url);
    text(o, "email", info.email);
    o["flags"] = info.flags;
    Json classes = Json::array();
    for (std::size_t i = 0; i < info.classes.size() && i < 1024; ++i) {
        const auto& c = info.classes[i];
        Json e = Json::object();
        text(e, "cid", c.cid);
        text(e, "name", c.name);
        text(e, "category", c.category);
        text(e, "vendor", c.vendor);
        text(e, "version", c.version);
        text(e, "sdk_version", c.sdk_version);
        text(e, "sub_categories", c.sub_categories);
        e["class_flags"] = c.class_flags;
        e["cardinality"] = static_cast<std::int64_t>(static_cast<std::int32_t>(c.cardinality));
        classes.push_back(std::move(e));
    }
    o["classes"] = std::move(classes);
    Json compat = Json::array();
    for (std::size_t i = 0; i < info.compatibility.size() && i < 64; ++i) {
        const auto& c = info.compatibility[i];
        Json e = Json::object();
        text(e, "new_cid", c.new_cid);
        Json old = Json::array();
        for (std::size_t k = 0; k < c.old_cids.size() && k < 32; ++k) old.push_back(core::truncate_utf8(c.old_cids[k], kText));
        e["old_cids"] = std::move(old);
        compat.push_back(std::move(e));
    }
    o["compatibility"] = std::move(compat);
    return render(o);
}

std::string class_detail_payload(const adapters::vst3::ClassScan& s) {
    Json o = Json::object();
    o["class_index"] = s.class_index;
    o["ok"] = s.ok;
    text(o, "failed_step", s.failed_step);
    o["failed_result"] = static_cast<std::int64_t>(static_cast<std::int32_t>(s.failed_result));
    o["single_component"] = s.single_component;
    o["has_controller"] = s.has_controller;
    text(o, "controller_cid", s.controller_cid);
    o["has_audio_processor"] = s.has_audio_processor;
    if (s.latency_samples) o["latency_samples"] = count(*s.latency_samples); else o["latency_samples"] = nullptr;
    if (s.tail_samples) o["tail_samples"] = count(*s.tail_samples); else o["tail_samples"] = nullptr;
    o["has_editor"] = s.has_editor;
    o["parameter_count"] = count(s.parameter_count < 0 ? 0 : static_cast<std::uint64_t>(s.parameter_count));
    o["parameters_truncated"] = s.parameters_truncated;
    return render(o);
}

std::string buses_payload(std::uint32_t class_index, std::span<const adapters::vst3::ScanBus> buses) {
    Json o = Json::object();
    o["class_index"] = class_index;
    Json list = Json::array();
    for (const auto& b : buses) {
        Json e = Json::object();
        text(e, "media", b.media);
        text(e, "direction", b.direction);
        text(e, "name", b.name);
        text(e, "type", b.type);
        e["channels"] = b.channels;
        e["flags"] = b.flags;
        list.push_back(std::move(e));
    }
    o["buses"] = std::move(list);
    return render(o);
}

std::string parameters_payload(std::uint32_t class_index, std::span<const adapters::vst3::ParameterInfo> parameters) {
    Json o = Json::object();
    o["class_index"] = class_index;
    Json list = Json::array();
    for (const auto& p : parameters) {
        Json e = Json::object();
        e["id"] = p.id;
        text(e, "title", p.title);
        text(e, "short_title", p.short_title);
        text(e, "units", p.units);
        e["step_count"] = static_cast<std::int64_t>(static_cast<std::int32_t>(p.step_count));
        if (p.default_normalized && std::isfinite(*p.default_normalized))
            e["default_normalized"] = *p.default_normalized;
        else
            e["default_normalized"] = nullptr;
        e["unit_id"] = static_cast<std::int64_t>(static_cast<std::int32_t>(p.unit_id));
        e["flags"] = u32(p.flags);
        list.push_back(std::move(e));
    }
    o["parameters"] = std::move(list);
    return render(o);
}

std::string note_payload(std::string_view value) {
    Json o = Json::object();
    text(o, "text", value);
    return render(o);
}

std::string notes_dropped_payload(std::uint64_t count) {
    Json o = Json::object();
    o["count"] = count;
    return render(o);
}

std::string load_began_payload(std::uint64_t system_time_ms) {
    Json o = Json::object();
    o["system_time_ms"] = system_time_ms;
    return render(o);
}

std::string checkpoint_payload(std::string_view test, std::string_view class_id, std::string_view name) {
    if (!proto::is_test_id(test)) return {};
    if (!class_id.empty() && !proto::is_class_id(class_id)) return {};
    if (!proto::is_checkpoint_name(name)) return {};
    Json o = Json::object();
    o["test"] = std::string(test);
    o["class"] = std::string(class_id);
    o["name"] = std::string(name);
    return render(o);
}

std::string capture_request_payload(const proto::CaptureRequest& r) {
    if (!proto::is_valid_capture_request(r)) return {};
    Json o = Json::object();
    o["test"] = r.test;
    o["class"] = r.class_id;
    o["file"] = r.file;
    o["window"] = r.window;
    o["width"] = r.width;
    o["height"] = r.height;
    return render(o);
}

std::string test_step_payload(const RunnerTestProgress& step) {
    if (!proto::is_test_id(step.test)) return {};
    if (!step.class_id.empty() && !proto::is_class_id(step.class_id)) return {};
    if (step.total < 1 || step.total > proto::kMaxStepTotal || step.index < 1 || step.index > step.total) return {};
    if (!proto::is_step_label(step.label)) return {};
    Json o = Json::object();
    o["test"] = step.test;
    o["class"] = step.class_id;
    o["index"] = step.index;
    o["total"] = step.total;
    o["label"] = step.label;
    return render(o);
}

std::string test_result_payload(const RunnerTestResult& r) {
    const std::string measurements = r.measurements.empty() ? "{}" : r.measurements.text();
    const std::string timings = r.timings.empty() ? "{}" : r.timings.text();
    if (!proto::is_test_id(r.test)) return {};
    if (!r.class_id.empty() && !proto::is_class_id(r.class_id)) return {};
    if (r.status != "done" && r.status != "error") return {};
    for (const std::string* t : {&measurements, &timings})
        if (t->front() != '{' || t->find('\n') != std::string::npos) return {};
    if (measurements.size() + timings.size() > proto::kMaxMeasurementBytes) return {};
    if (r.evidence.size() > proto::kMaxEvidenceNames) return {};
    for (const std::string& e : r.evidence)
        if (!proto::is_valid_evidence_name(e, r.test)) return {};
    // One value in one pass; the test's two objects are put in as it wrote
    // them (compact text is copied as it stands), set off as the line has
    // always set them off.
    std::string out;
    json::StreamWriter w(out, 0);
    w.begin_object();
    w.member("test", r.test);
    w.member("class", r.class_id);
    w.member("status", r.status);
    w.member("message", core::truncate_utf8(r.message, proto::kMaxResultMessageBytes));
    w.strings("evidence", r.evidence);
    w.spaced_key("measurements");
    w.text(measurements);
    w.spaced_key("timings");
    w.text(timings);
    w.end_object();
    return out;
}

}  // namespace quarnel::runner
