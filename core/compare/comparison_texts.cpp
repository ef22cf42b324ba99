#include "core/compare/comparison_texts.h"

#include "core/json/json.h"

namespace quarnel::core {

std::string comparison_json_not_compared(std::string_view code, std::string_view message) {
    json::Json o = json::Json::object();
    o["status"] = "none";
    o["baseline"] = nullptr;
    o["reason"] = json::Json::object({{"code", std::string(code)}, {"message", std::string(message)}});
    o["counts"] = nullptr;
    o["changes"] = json::Json::array();
    o["changes_listed"] = true;
    o["measurements"] = json::Json::array();
    o["notes"] = json::Json::array();
    o["rules"] = nullptr;
    return json::write_compact(o);
}

std::string comparison_text_not_compared(std::string_view message) {
    return "==== 前の版との比較 ====\n比べていない: " + std::string(message) + "\n";
}

}  // namespace quarnel::core
