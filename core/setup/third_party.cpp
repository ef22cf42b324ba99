#include "core/setup/third_party.h"

#include <set>
#include <stdexcept>

namespace quarnel::core {
namespace {

constexpr std::string_view kWhere = "third_party/manifest.json: ";

[[noreturn]] void fail(std::string_view text) {
    std::string m(kWhere);
    m += text;
    throw std::runtime_error(m);
}

std::string required_string(const json::Json& object, std::string_view key, const std::string& label) {
    const json::Json* v = json::find(object, key);
    if (!v || !v->is_string()) fail(label + " の「" + std::string(key) + "」がない、または文字列ではない");
    std::string text = v->get<std::string>();
    if (text.empty()) fail(label + " の「" + std::string(key) + "」が空");
    return text;
}

bool optional_bool(const json::Json& object, std::string_view key) {
    return json::get_bool(object, key).value_or(false);
}

std::string file_name_of_license(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

ThirdPartyPart read_part(const json::Json& p, const std::string& label, const std::string& component_path) {
    if (!p.is_object()) fail(label + " がオブジェクトではない");
    ThirdPartyPart part;
    part.name = required_string(p, "name", label);
    part.spdx = required_string(p, "spdx", label);
    part.distributed = optional_bool(p, "distributed");
    part.license_file = string_member(p, "license_file");
    if (part.license_file.empty()) {
        const std::string in_tree = string_member(p, "license_in_tree");
        if (!in_tree.empty()) part.license_file = component_path + "/" + in_tree;
    }
    if (part.license_file.empty()) fail(label + " に license_file も license_in_tree もない");
    return part;
}

ThirdPartyComponent read_component(const json::Json& c, const std::string& label) {
    if (!c.is_object()) fail(label + " がオブジェクトではない");
    ThirdPartyComponent out;
    out.name = required_string(c, "name", label);
    out.version = required_string(c, "version", label);
    out.source = required_string(c, "source", label);
    out.copyright = required_string(c, "copyright", label);
    out.spdx = required_string(c, "spdx", label);
    out.license_file = required_string(c, "license_file", label);
    out.usage = required_string(c, "usage", label);
    out.modifications = string_member(c, "modifications");
    out.modified = optional_bool(c, "modified");
    out.distributed = optional_bool(c, "distributed");
    const std::string path = required_string(c, "path", label);
    if (const json::Json* parts = json::find(c, "parts")) {
        if (!parts->is_array()) fail(label + " の「parts」が配列ではない");
        std::size_t j = 0;
        for (const auto& p : *parts) {
            out.parts.push_back(read_part(p, label + "（" + out.name + "）の parts[" + std::to_string(j) + "]", path));
            ++j;
        }
    }
    return out;
}

}  // namespace

std::string string_member(const json::Json& object, std::string_view key) {
    return json::get_string(object, key).value_or(std::string());
}

std::vector<ThirdPartyComponent> read_third_party_inventory(std::string_view text) {
    json::ParseError error;
    const auto doc = json::parse(text, &error);
    if (!doc) fail("JSON として読めない: " + error.message);
    try {
        const json::Json* list = doc->is_object() ? json::find(*doc, "components") : nullptr;
        if (!list || !list->is_array()) fail("「components」がない、または配列ではない");
        std::vector<ThirdPartyComponent> out;
        std::size_t i = 0;
        for (const auto& c : *list) {
            out.push_back(read_component(c, "components[" + std::to_string(i) + "]"));
            ++i;
        }
        return out;
    } catch (const json::Json::exception& e) {
        fail(std::string("読み取りに失敗: ") + e.what());
    }
}

std::string third_party_listing_text(const std::vector<ThirdPartyComponent>& components) {
    std::string t;
    for (const auto& c : components) {
        t += c.name + "  " + c.version + "  [" + c.spdx + "]\n";
        t += "  入手元: " + c.source + "\n";
        t += "  著作権表示: " + c.copyright + "\n";
        t += "  ライセンス文: " + c.license_file + "\n";
        t += "  使い道: " + c.usage + "\n";
        t += "  変更: " + (c.modified ? c.modifications : std::string("なし")) + "\n";
        t += std::string("  配布物に入る: ") + (c.distributed ? "はい" : "いいえ") + "\n";
        if (!c.parts.empty()) {
            t += "  中に含まれる部品:\n";
            for (const auto& p : c.parts) t += "    - " + p.name + "  [" + p.spdx + "]  " + p.license_file + "\n";
        }
        t += "\n";
    }
    t += "同梱していない外部ツール（自分でダウンロードしたものを、閉じ込めの中で、別のプロセスとして呼ぶだけ）:\n";
    t += "  pluginval（Tracktion）  [GPL-3.0]  https://github.com/Tracktion/pluginval  "
         "run --pluginval で場所を指定したときだけ使う\n\n";
    return t;
}

std::vector<std::string> distributed_license_files(const std::vector<ThirdPartyComponent>& components) {
    std::set<std::string> names;
    for (const auto& c : components) {
        if (!c.distributed) continue;
        names.insert(file_name_of_license(c.license_file));
        for (const auto& p : c.parts)
            if (p.distributed) names.insert(file_name_of_license(p.license_file));
    }
    return {names.begin(), names.end()};
}

}  // namespace quarnel::core
