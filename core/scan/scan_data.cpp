#include "core/scan/scan_data.h"

#include <cmath>
#include <exception>
#include <initializer_list>

#include "core/json/json.h"
#include "core/json/member_reader.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core {
namespace {

using json::Json;

constexpr std::size_t kMaxPayload = 1048576;
constexpr std::size_t kMaxText = 1024;
constexpr std::uint64_t kU32 = 4294967295ull;
constexpr std::int64_t kI32Min = -2147483648ll;
constexpr std::int64_t kI32Max = 2147483647ll;

// Typed reads out of one payload object; the first failure is the one kept.
class PayloadReader {
public:
    PayloadReader(const Json& object, std::string& error) : reader_(object), error_(error) {}
    bool ok() const { return ok_; }

    const Json* require(const char* key) {
        if (!ok_) return nullptr;
        const Json* v = reader_.find(key);
        if (v == nullptr) fail(key, "ない");
        return v;
    }
    const Json* read_array(const char* key, std::size_t max) {
        if (!ok_) return nullptr;
        const Json* v = reader_.read_array(key, max);
        if (v == nullptr) fail_with(key, "配列ではない");
        return v;
    }
    bool read_bool(const char* key) {
        if (!ok_) return false;
        const std::optional<bool> v = reader_.read_bool(key);
        if (!v) fail_with(key, "真偽ではない");
        return v.value_or(false);
    }
    std::int64_t read_int(const char* key, std::int64_t min, std::int64_t max) {
        if (!ok_) return 0;
        const std::optional<std::int64_t> v = reader_.read_int(key, min, max);
        if (!v) fail_with(key, kNotInteger);
        return v.value_or(0);
    }
    std::uint64_t read_uint(const char* key, std::uint64_t max) {
        if (!ok_) return 0;
        const std::optional<std::uint64_t> v = reader_.read_uint(key, max);
        if (!v) fail_with(key, kNotInteger);
        return v.value_or(0);
    }
    std::optional<std::uint32_t> read_optional_uint(const char* key, std::uint64_t max) {
        const Json* v = require(key);
        if (!v || v->is_null()) return std::nullopt;
        const std::uint64_t value = read_uint(key, max);
        if (!ok_) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    std::optional<double> read_number_or_null(const char* key) {
        const Json* v = require(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_number()) {
            fail(key, "数でも null でもない");
            return std::nullopt;
        }
        const double d = v->get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    std::string read_string(const char* key) {
        if (!ok_) return {};
        const std::string* s = reader_.read_string(key, 0, kMaxText);
        if (s == nullptr) {
            fail_with(key, "文字列ではない");
            return {};
        }
        return *s;
    }
    std::string read_choice(const char* key, std::initializer_list<const char*> words) {
        std::string s = read_string(key);
        if (!ok_) return {};
        for (const char* w : words)
            if (s == w) return s;
        fail(key, "決まった値のどれでもない");
        return {};
    }

private:
    // The parser keeps 1.0 and 1e3 as floats: those are of another type.
    static constexpr const char* kNotInteger = "整数ではない";

    // The payload's text for the reader's newest problem; `not_type` is the
    // read's own word for a member of another type.
    void fail_with(const char* key, const char* not_type) {
        switch (reader_.last_problem().kind) {
        case json::MemberProblemKind::missing: fail(key, "ない"); break;
        case json::MemberProblemKind::out_of_range: fail(key, "範囲の外"); break;
        case json::MemberProblemKind::too_long: fail(key, "長すぎる"); break;
        case json::MemberProblemKind::too_many: fail(key, "数が多すぎる"); break;
        default: fail(key, not_type); break;
        }
    }
    void fail(const char* key, const char* reason) {
        if (ok_) error_ = std::string("「") + key + "」が" + reason;
        ok_ = false;
    }

    json::MemberReader reader_;
    std::string& error_;
    bool ok_ = true;
};

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

bool read_factory_data(const Json& p, ScanData& scan, std::string& error) {
    if (scan.factory) return fail(error, "ファクトリーの情報が 2 回届いた");
    PayloadReader r(p, error);
    FactoryInfo f;
    f.vendor = r.read_string("vendor");
    f.url = r.read_string("url");
    f.email = r.read_string("email");
    f.flags = static_cast<std::uint32_t>(r.read_uint("flags", kU32));
    f.class_count = static_cast<std::uint32_t>(r.read_uint("class_count", kU32));
    f.interface_level = r.read_choice("interface_level", {"IPluginFactory", "IPluginFactory2", "IPluginFactory3"});
    if (!r.ok()) return false;
    scan.factory = std::move(f);
    return true;
}

bool read_class_data(const Json& p, ScanData& scan, std::string& error) {
    PayloadReader r(p, error);
    ScanClass c;
    c.index = static_cast<std::uint32_t>(r.read_uint("index", 1023));
    c.cid = r.read_string("cid");
    c.name = r.read_string("name");
    c.category = r.read_string("category");
    c.sub_categories = r.read_string("sub_categories");
    c.vendor = r.read_string("vendor");
    c.version = r.read_string("version");
    c.sdk_version = r.read_string("sdk_version");
    c.class_flags = static_cast<std::uint32_t>(r.read_uint("class_flags", kU32));
    c.cardinality = r.read_int("cardinality", kI32Min, kI32Max);
    if (!r.ok()) return false;
    if (!is_class_id_text(c.cid)) return fail(error, "「cid」が 16 進 32 桁（大文字）ではない");
    if (c.index != scan.classes.size()) return fail(error, "クラスの番号が順番どおりではない");
    scan.classes.push_back(std::move(c));
    return true;
}

bool read_class_detail_data(const Json& p, ScanData& scan, std::string& error) {
    PayloadReader r(p, error);
    ClassDetail d;
    d.class_index = static_cast<std::uint32_t>(r.read_uint("class_index", 1023));
    d.ok = r.read_bool("ok");
    d.failed_step = r.read_string("failed_step");
    d.failed_result = static_cast<std::int32_t>(r.read_int("failed_result", kI32Min, kI32Max));
    d.single_component = r.read_bool("single_component");
    d.has_controller = r.read_bool("has_controller");
    d.controller_cid = r.read_string("controller_cid");
    d.has_audio_processor = r.read_bool("has_audio_processor");
    d.latency_samples = r.read_optional_uint("latency_samples", kU32);
    d.tail_samples = r.read_optional_uint("tail_samples", kU32);
    d.has_editor = r.read_bool("has_editor");
    d.parameter_count = static_cast<std::uint32_t>(r.read_uint("parameter_count", kU32));
    d.parameters_truncated = r.read_bool("parameters_truncated");
    if (!r.ok()) return false;
    if (!d.controller_cid.empty() && !is_class_id_text(d.controller_cid))
        return fail(error, "「controller_cid」が 16 進 32 桁（大文字）ではない");
    if (d.class_index >= scan.classes.size()) return fail(error, "知らないクラスの番号");
    for (const ClassDetail& existing : scan.details)
        if (existing.class_index == d.class_index) return fail(error, "同じクラスの結果が 2 回届いた");
    scan.details.push_back(std::move(d));
    return true;
}

ClassDetail* find_detail(ScanData& scan, std::uint64_t index) {
    for (ClassDetail& d : scan.details)
        if (d.class_index == index) return &d;
    return nullptr;
}

bool read_buses_data(const Json& p, ScanData& scan, std::string& error) {
    PayloadReader r(p, error);
    const std::uint64_t index = r.read_uint("class_index", 1023);
    const Json* list = r.read_array("buses", 64);
    if (!r.ok()) return false;
    ClassDetail* d = find_detail(scan, index);
    if (!d) return fail(error, "クラスの結果より先に、バスが届いた");
    if (d->buses.size() + list->size() > 4096) return fail(error, "バスが多すぎる");
    std::vector<ScanBus> buses;
    for (const Json& element : *list) {
        PayloadReader e(element, error);
        ScanBus b;
        b.media = e.read_choice("media", {"audio", "event"});
        b.direction = e.read_choice("direction", {"input", "output"});
        b.name = e.read_string("name");
        b.type = e.read_choice("type", {"main", "aux", "unknown"});
        b.channels = static_cast<std::uint32_t>(e.read_uint("channels", kU32));
        b.flags = static_cast<std::uint32_t>(e.read_uint("flags", kU32));
        if (!e.ok()) return false;
        buses.push_back(std::move(b));
    }
    d->buses.insert(d->buses.end(), buses.begin(), buses.end());
    return true;
}

bool read_parameters_data(const Json& p, ScanData& scan, std::string& error) {
    PayloadReader r(p, error);
    const std::uint64_t index = r.read_uint("class_index", 1023);
    const Json* list = r.read_array("parameters", 64);
    if (!r.ok()) return false;
    ClassDetail* d = find_detail(scan, index);
    if (!d) return fail(error, "クラスの結果より先に、パラメーターが届いた");
    if (d->parameters.size() + list->size() > 100000) return fail(error, "パラメーターが多すぎる");
    std::vector<ParameterInfo> parameters;
    for (const Json& element : *list) {
        PayloadReader e(element, error);
        ParameterInfo info;
        info.id = static_cast<std::uint32_t>(e.read_uint("id", kU32));
        info.title = e.read_string("title");
        info.short_title = e.read_string("short_title");
        info.units = e.read_string("units");
        info.step_count = static_cast<std::int32_t>(e.read_int("step_count", kI32Min, kI32Max));
        info.default_normalized = e.read_number_or_null("default_normalized");
        info.unit_id = static_cast<std::int32_t>(e.read_int("unit_id", kI32Min, kI32Max));
        info.flags = static_cast<std::uint32_t>(e.read_uint("flags", kU32));
        if (!e.ok()) return false;
        parameters.push_back(std::move(info));
    }
    d->parameters.insert(d->parameters.end(), parameters.begin(), parameters.end());
    return true;
}

bool read_moduleinfo_data(const Json& p, ScanData& scan, std::string& error) {
    if (scan.moduleinfo) return fail(error, "moduleinfo.json の結果が 2 回届いた");
    PayloadReader r(p, error);
    ModuleInfoData m;
    m.present = r.read_bool("present");
    m.parsed = r.read_bool("parsed");
    m.error = r.read_string("error");
    m.name = r.read_string("name");
    m.version = r.read_string("version");
    m.vendor = r.read_string("vendor");
    m.url = r.read_string("url");
    m.email = r.read_string("email");
    m.flags = static_cast<std::uint32_t>(r.read_uint("flags", kU32));
    const Json* classes = r.read_array("classes", 1024);
    if (!r.ok()) return false;
    for (const Json& element : *classes) {
        PayloadReader e(element, error);
        ModuleInfoClass c;
        c.cid = e.read_string("cid");
        c.name = e.read_string("name");
        c.category = e.read_string("category");
        c.vendor = e.read_string("vendor");
        c.version = e.read_string("version");
        c.sdk_version = e.read_string("sdk_version");
        c.sub_categories = e.read_string("sub_categories");
        c.class_flags = static_cast<std::uint32_t>(e.read_uint("class_flags", kU32));
        c.cardinality = e.read_int("cardinality", kI32Min, kI32Max);
        if (!e.ok()) return false;
        m.classes.push_back(std::move(c));
    }
    const Json* compatibility = r.read_array("compatibility", 64);
    if (!r.ok()) return false;
    for (const Json& element : *compatibility) {
        PayloadReader e(element, error);
        CompatibilityEntry entry;
        entry.new_cid = e.read_string("new_cid");
        const Json* old = e.read_array("old_cids", 32);
        if (!e.ok()) return false;
        for (const Json& id : *old) {
            if (!id.is_string() || id.get_ref<const std::string&>().size() > kMaxText)
                return fail(error, "「old_cids」の中身が文字列ではない、または長すぎる");
            entry.old_cids.push_back(id.get<std::string>());
        }
        m.compatibility.push_back(std::move(entry));
    }
    scan.moduleinfo = std::move(m);
    return true;
}

}  // namespace

bool is_class_id_text(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool read_scan_data(std::string_view kind, std::string_view payload, ScanData& scan, std::string& error) {
    if (payload.size() > kMaxPayload || payload.find('\0') != std::string_view::npos ||
        !core::is_valid_utf8(payload) || !protocol::json_depth_within(payload, 32))
        return fail(error, "payload が決まりに合わない（長さ・文字コード・入れ子）");
    try {
        json::ParseError parse_error;
        auto value = json::parse(payload, &parse_error);
        if (!value) return fail(error, "payload を読めない: " + parse_error.message);
        if (!value->is_object()) return fail(error, "payload がオブジェクトではない");
        // Every reader checks its whole entry before it stores anything.
        ScanData& next = scan;
        bool ok = false;
        if (kind == "factory") ok = read_factory_data(*value, next, error);
        else if (kind == "class") ok = read_class_data(*value, next, error);
        else if (kind == "class_detail") ok = read_class_detail_data(*value, next, error);
        else if (kind == "buses") ok = read_buses_data(*value, next, error);
        else if (kind == "parameters") ok = read_parameters_data(*value, next, error);
        else if (kind == "moduleinfo") ok = read_moduleinfo_data(*value, next, error);
        else if (kind == "note") {
            PayloadReader r(*value, error);
            std::string text = r.read_string("text");
            if (!r.ok()) return false;
            if (scan.notes.size() >= 200) ++scan.dropped_notes;
            else scan.notes.push_back(std::move(text));
            return true;
        } else if (kind == "notes_dropped") {
            // The runner keeps its notes to 200 a session and reports how
            // many it kept back, so the document can say notes are missing.
            PayloadReader r(*value, error);
            const auto count = static_cast<std::uint64_t>(r.read_int("count", 1, INT64_MAX));
            if (!r.ok()) return false;
            scan.dropped_notes = count > UINT64_MAX - scan.dropped_notes ? UINT64_MAX : scan.dropped_notes + count;
            return true;
        } else {
            return fail(error, "知らない種類のデータ（" + core::truncate_utf8(kind, 32) + "）");
        }
        return ok;
    } catch (const std::exception& e) {
        return fail(error, std::string("payload を読めない: ") + e.what());
    }
}

PlanScanFacts plan_scan_facts(const ScanData& scan) {
    PlanScanFacts facts;
    for (const ScanClass& c : scan.classes)
        facts.classes.push_back({static_cast<std::int64_t>(c.index), c.cid, c.name, c.category, c.sub_categories});
    for (const ClassDetail& d : scan.details) {
        PlanClassDetail detail;
        detail.index = d.class_index;
        detail.ok = d.ok;
        detail.has_editor = d.has_editor;
        for (const ScanBus& b : d.buses) detail.buses.push_back({b.media, b.direction, static_cast<std::int64_t>(b.channels)});
        for (const ParameterInfo& p : d.parameters) detail.parameters.push_back({p.flags});
        facts.details.push_back(std::move(detail));
    }
    return facts;
}

}  // namespace quarnel::core
