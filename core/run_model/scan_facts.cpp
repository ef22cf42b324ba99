// The scan's facts that the run's readers take from the scan part of a run
// document, and the classes of the scan read as the comparison checks them.
#include <cstdint>
#include <string>

#include "core/run_model/member_rules.h"
#include "core/run_model/run_reader.h"

namespace quarnel::core::run_model {
namespace {

using json::Json;
using namespace rules;

constexpr std::size_t kMaxBuses = 4096;
constexpr std::size_t kMaxParameters = 100000;
constexpr std::int64_t kMaxUint32 = 4294967295LL;

// An integer as the comparison takes it: one beyond the signed range stands
// at its largest value.
std::int64_t capped_integer(const Json& v) {
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

bool is_integer(const Json* v) { return v != nullptr && v->is_number_integer(); }

// One class of the scan. With `faults` every member the comparison relies on
// is checked in its order and the first fault ends the reading; without, a
// faulty member reads as its default and the rest is read on.
bool read_class(const Json& entry, ScanClass& c, const std::string& path, Faults* faults) {
    const Json* e = &entry;
    auto fault = [&](std::string message) { return faults == nullptr || faults->fail(std::move(message)); };
    auto string_ok = [&](const Json* parent, std::string_view key, const std::string& at, bool optional) {
        return faults == nullptr || strict_string(*faults, parent, key, at, optional);
    };
    auto bool_ok = [&](const Json* parent, std::string_view key, const std::string& at) {
        return faults == nullptr || strict_bool(*faults, parent, key, at);
    };
    if (!entry.is_object() && !fault(path + kNotObject)) return false;
    if (!string_ok(e, "cid", path, false) || !string_ok(e, "name", path, false) ||
        !string_ok(e, "category", path, false) || !string_ok(e, "vendor", path, true) ||
        !string_ok(e, "sub_categories", path, true))
        return false;
    c.cid = text_at(e, "cid");
    c.name = text_at(e, "name");
    c.category = text_at(e, "category");
    c.vendor = text_at(e, "vendor");
    c.sub_categories = text_at(e, "sub_categories");
    c.version = text_at(e, "version");
    c.is_audio = c.category == "Audio Module Class";

    const Json* detail = member(e, "detail");
    if (detail == nullptr || detail->is_null()) return true;
    const std::string dp = path + ".detail";
    if (!detail->is_object()) return fault(dp + kNotObject);
    if (!bool_ok(detail, "ok", dp)) return false;
    c.detail_ok = bool_at(detail, "ok");
    for (const auto& [key, out] : {std::pair<std::string_view, std::optional<std::int64_t>*>{"latency_samples", &c.latency_samples},
                                   {"tail_samples", &c.tail_samples}}) {
        const Json* v = member(detail, key);
        if (v == nullptr || v->is_null()) continue;
        if (!is_integer(v)) {
            if (!fault(dp + "." + std::string(key) + kNotNumber)) return false;
            continue;
        }
        *out = capped_integer(*v);
    }
    if (const Json* count = member(detail, "parameter_count"); count != nullptr && !count->is_null()) {
        if (!is_integer(count) || capped_integer(*count) < 0) {
            if (!fault(dp + ".parameter_count" + kNotNumber)) return false;
        } else {
            c.parameter_count = capped_integer(*count);
        }
    }
    c.parameters_truncated = bool_at(detail, "parameters_truncated");

    const Json* buses = present(detail, "buses");
    const Json* parameters = present(detail, "parameters");
    if (faults != nullptr && (!strict_array(*faults, detail, "buses", kMaxBuses, dp, true, buses) ||
                              !strict_array(*faults, detail, "parameters", kMaxParameters, dp, true, parameters)))
        return false;
    if (buses != nullptr && buses->is_array()) {
        for (std::size_t i = 0; i < buses->size(); ++i) {
            const Json* b = &(*buses)[i];
            const std::string bp = dp + ".buses[" + std::to_string(i) + "]";
            if (!string_ok(b, "media", bp, false) || !string_ok(b, "direction", bp, false) ||
                !string_ok(b, "type", bp, false))
                return false;
            Bus bus;
            bus.media = text_at(b, "media");
            bus.direction = text_at(b, "direction");
            bus.type = text_at(b, "type");
            const Json* channels = member(b, "channels");
            if (!is_integer(channels) || capped_integer(*channels) < 0) {
                if (!fault(bp + ".channels" + kNotNumber)) return false;
            } else {
                const std::int64_t n = capped_integer(*channels);
                bus.channels = n > kMaxUint32 ? 4294967295u : static_cast<std::uint32_t>(n);
            }
            c.buses.push_back(std::move(bus));
        }
    }
    if (parameters != nullptr && parameters->is_array()) {
        for (std::size_t i = 0; i < parameters->size(); ++i) {
            const Json* p = &(*parameters)[i];
            const std::string pp = dp + ".parameters[" + std::to_string(i) + "]";
            Parameter parameter;
            const Json* id = member(p, "id");
            if (!is_integer(id) || capped_integer(*id) < 0 || capped_integer(*id) > kMaxUint32) {
                if (!fault(pp + ".id" + kNotNumber)) return false;
            } else {
                parameter.id = static_cast<std::uint32_t>(capped_integer(*id));
            }
            const Json* steps = member(p, "step_count");
            if (!is_integer(steps)) {
                if (!fault(pp + ".step_count" + kNotNumber)) return false;
            } else {
                parameter.step_count = capped_integer(*steps);
            }
            if (!string_ok(p, "title", pp, false) || !string_ok(p, "short_title", pp, true) ||
                !string_ok(p, "units", pp, true) || !bool_ok(p, "can_automate", pp) || !bool_ok(p, "read_only", pp) ||
                !bool_ok(p, "is_hidden", pp) || !bool_ok(p, "is_program_change", pp) || !bool_ok(p, "is_bypass", pp))
                return false;
            parameter.title = text_at(p, "title");
            parameter.short_title = text_at(p, "short_title");
            parameter.units = text_at(p, "units");
            parameter.can_automate = bool_at(p, "can_automate");
            parameter.read_only = bool_at(p, "read_only");
            parameter.is_hidden = bool_at(p, "is_hidden");
            parameter.is_program_change = bool_at(p, "is_program_change");
            parameter.is_bypass = bool_at(p, "is_bypass");
            if (const Json* dn = member(p, "default_normalized"); dn != nullptr && !dn->is_null()) {
                if (!dn->is_number()) {
                    if (!fault(pp + ".default_normalized" + kNotNumber)) return false;
                } else {
                    parameter.default_normalized = dn->get<double>();
                }
            }
            c.parameters.push_back(std::move(parameter));
        }
    }
    return true;
}

Crash read_crash(const Json& c) {
    Crash out;
    out.exception = text_at(&c, "exception_code");
    out.exception_address = text_at(&c, "exception_address");
    out.location = text_at(&c, "location");
    out.module = text_at(&c, "module");
    out.access = text_at(&c, "access");
    out.access_address = text_at(&c, "access_address");
    out.buffer = text_at(&c, "buffer");
    out.dump = text_at(&c, "dump");
    out.dump_error = text_at(&c, "dump_error");
    return out;
}

}  // namespace

namespace rules {

Stop read_stop(const Json& stop, const Json* crash) {
    Stop out;
    out.kind = text_at(&stop, "kind");
    out.code = text_at(&stop, "code");
    out.message = text_at(&stop, "message");
    out.phase = text_at(&stop, "phase");
    out.call = text_at(&stop, "call");
    out.limit = int_at(&stop, "limit");
    out.observed = int_at(&stop, "observed");
    if (crash != nullptr && crash->is_object()) out.crash = read_crash(*crash);
    return out;
}

}  // namespace rules

std::string plugin_name_of(const ScanFacts& facts) {
    if (facts.moduleinfo_parsed && !facts.moduleinfo_name.empty()) return facts.moduleinfo_name;
    const ScanClass* only = nullptr;
    std::size_t audio = 0;
    for (const ScanClass& c : facts.classes) {
        if (c.category != "Audio Module Class" || c.cid.empty()) continue;
        if (++audio == 1) only = &c;
    }
    if (audio == 1 && !only->name.empty()) return only->name;
    const std::string_view file = facts.input_name;
    const std::size_t dot = file.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

bool read_scan_facts(const Json& scan, ScanFacts& facts, std::string& error, const ReadOptions& options) {
    facts = ScanFacts{};
    const Json* top = &scan;
    facts.work_folder = text_at(member(top, "work_folder"), "path");
    facts.plugin_hash = text_at(member(top, "hashes"), "plugin");
    const Json* input = member(top, "input");
    facts.input_path = text_at(input, "path");
    facts.input_name = text_at(input, "name");
    facts.input_shape = text_at(input, "shape");
    facts.quarnel_version = text_at(member(top, "quarnel"), "version");
    const Json* inspection = member(top, "static");
    facts.architecture = text_at(member(member(inspection, "module"), "pe"), "architecture");
    facts.signature_status = text_at(member(inspection, "signature"), "status");
    facts.frameworks_summary = text_at(member(inspection, "frameworks"), "summary");

    const Json* session = member(top, "scan");
    facts.scanned = session != nullptr && session->is_object();
    const Json* moduleinfo = member(session, "moduleinfo");
    facts.moduleinfo_parsed = bool_at(moduleinfo, "parsed");
    facts.moduleinfo_name = text_at(moduleinfo, "name");
    facts.moduleinfo_version = text_at(moduleinfo, "version");
    facts.factory_vendor = text_at(member(session, "factory"), "vendor");
    // The scan writes its crash record beside its outcome; an outcome that
    // carries a crash of its own is read with that one only when there is no
    // record beside it.
    if (const Json* outcome = object_member(session, "outcome")) {
        const Json* crash = object_member(session, "crash");
        facts.outcome = read_stop(*outcome, crash != nullptr ? crash : member(outcome, "crash"));
    }

    // The classes come last, so that a fault in them leaves every fact above
    // read (the refusals of a run with no run id or hash come before it).
    if (!options.classes) {
        if (const Json* classes = array_member(session, "classes")) {
            for (std::size_t i = 0; i < classes->size(); ++i) {
                ScanClass c;
                read_class((*classes)[i], c, std::string(), nullptr);
                facts.classes.push_back(std::move(c));
            }
        }
        return true;
    }
    Faults faults;
    if (session != nullptr && !session->is_object()) {
        error = std::string("scan") + kNotObject;
        return false;
    }
    const Json* classes = nullptr;
    if (!strict_array(faults, session, "classes", kMaxClasses, "scan", true, classes)) {
        error = faults.error;
        return false;
    }
    for (std::size_t i = 0; classes != nullptr && i < classes->size(); ++i) {
        ScanClass c;
        if (!read_class((*classes)[i], c, "scan.classes[" + std::to_string(i) + "]", &faults)) {
            error = faults.error;
            return false;
        }
        facts.classes.push_back(std::move(c));
    }
    return true;
}

}  // namespace quarnel::core::run_model
