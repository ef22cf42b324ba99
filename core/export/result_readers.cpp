#include "core/export/result_readers.h"

namespace quarnel::core {
namespace {

std::string member_name(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    return std::string(path) + "." + std::string(key);
}

bool fail(std::string& error, std::string_view path, std::string_view key, std::string_view ending) {
    if (error.empty()) error = member_name(path, key) + std::string(ending);
    return false;
}

const json::Json* member(const json::Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool read_result_string(std::string& error, const json::Json& object, std::string_view key, std::string& out,
                        std::string_view path, bool optional) {
    const json::Json* v = member(object, key);
    if ((v == nullptr || v->is_null()) && optional) {
        out.clear();
        return true;
    }
    if (v == nullptr || !v->is_string()) return fail(error, path, key, " が文字列ではない");
    const std::string& text = v->get_ref<const std::string&>();
    if (text.size() > kMaxResultTextBytes) return fail(error, path, key, " が長すぎる");
    out = text;
    return true;
}

bool read_result_bool(std::string& error, const json::Json& object, std::string_view key, bool& out,
                      std::string_view path) {
    const json::Json* v = member(object, key);
    if (v == nullptr || !v->is_boolean()) return fail(error, path, key, " が真偽ではない");
    out = v->get<bool>();
    return true;
}

bool read_result_array(std::string& error, const json::Json& object, std::string_view key, std::size_t largest,
                       const json::Json*& out, std::string_view path, bool optional) {
    out = nullptr;
    const json::Json* v = member(object, key);
    if ((v == nullptr || v->is_null()) && optional) return true;
    if (v == nullptr || !v->is_array()) return fail(error, path, key, " が配列ではない");
    if (v->size() > largest)
        return fail(error, path, key, " の数が多すぎる（" + std::to_string(v->size()) + "）");
    out = v;
    return true;
}

bool is_verdict_word(std::string_view t) {
    return t == "pass" || t == "fail" || t == "crashed" || t == "warn" || t == "not_run" || t == "reference";
}

}  // namespace quarnel::core
