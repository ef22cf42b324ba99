#include "ui/view/value_readers.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quarnel::ui {

const Value& member_view(const Value& value, std::string_view name) {
    static const Value kNull;
    if (!value.is_object()) return kNull;
    const Value* found = json::find(value, name);
    return found ? *found : kNull;
}

bool member_bool(const Value& value, std::string_view name) {
    const Value& v = member_view(value, name);
    return v.is_boolean() && v.get<bool>();
}

std::optional<std::int64_t> member_optional_number(const Value& value, std::string_view name) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const Value& v = member_view(value, name);
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (!v.is_number_float()) return std::nullopt;
    const double d = std::trunc(v.get<double>());
    if (std::isnan(d)) return 0;
    // 2^63 is exact as a double; every double below it converts safely.
    if (d >= 9223372036854775808.0) return kMax;
    if (d <= -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(d);
}

std::int64_t member_number(const Value& value, std::string_view name) {
    return member_optional_number(value, name).value_or(0);
}

std::string member_string(const Value& value, std::string_view name) {
    const Value& v = member_view(value, name);
    return v.is_string() ? v.get<std::string>() : std::string();
}

bool member_is_array(const Value& value, std::string_view name) { return member_view(value, name).is_array(); }

std::vector<std::string> member_strings(const Value& value, std::string_view name) {
    std::vector<std::string> out;
    const Value& v = member_view(value, name);
    if (!v.is_array()) return out;
    for (const Value& e : v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

std::string value_text(const Value& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<std::int64_t>(d));
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.6g", d);
        return buffer;
    }
    if (value.is_null()) return "null";
    return "…";
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}

std::string plugin_title(const Value& document) {
    const Value& scan = member_view(document, "scan");
    const Value& classes = member_view(scan, "classes");
    const Value* main_class = nullptr;
    if (classes.is_array()) {
        for (const Value& c : classes)
            if (member_string(c, "category") == "Audio Module Class") {
                main_class = &c;
                break;
            }
        if (!main_class && !classes.empty()) main_class = &classes[0];
    }
    static const Value kNull;
    const Value& chosen = main_class ? *main_class : kNull;
    std::string name = member_string(chosen, "name");
    if (name.empty()) name = member_string(member_view(document, "input"), "name");
    if (name.empty()) name = "（名前なし）";
    const std::string version = member_string(chosen, "version");
    return version.empty() ? name : name + " " + version;
}

}  // namespace quarnel::ui
