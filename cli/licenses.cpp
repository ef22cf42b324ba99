// --licenses: the outside components the programs use, from the inventory
// built into the program.
#include <stdexcept>

#include "cli/dispatch.h"
#include "core/json/json.h"
#include "core/setup/product.h"

namespace quarnel::cli {
namespace {

// The built-in inventory "quarnel.third-party/1": one entry per component,
// with whether it ships inside the delivered programs.
constexpr std::string_view kInventory = R"JSON({
  "schema": "quarnel.third-party/1",
  "components": [
    {"name": "nlohmann/json", "version": "3.11", "license": "MIT", "distributed": true,
     "use": "JSON の読み書き"},
    {"name": "SQLite", "version": "3", "license": "Public Domain", "distributed": true,
     "use": "履歴のデータベース"},
    {"name": "zlib", "version": "1.3", "license": "Zlib", "distributed": true,
     "use": ".xlsx の ZIP の圧縮と展開"},
    {"name": "Dear ImGui", "version": "1.9", "license": "MIT", "distributed": true,
     "use": "画面（GUI 版）"},
    {"name": "MinGW-w64 runtime", "version": "12", "license": "ZPL-2.1 ほか", "distributed": true,
     "use": "C と C++ の実行時ライブラリ（静的にリンク）"},
    {"name": "GCC runtime libraries (libstdc++, libgcc, winpthreads)", "version": "12",
     "license": "GPL-3.0 with GCC Runtime Library Exception", "distributed": true,
     "use": "C++ の標準ライブラリ（静的にリンク）"},
    {"name": "GoogleTest", "version": "1.12", "license": "BSD-3-Clause", "distributed": false,
     "use": "開発のときの試験だけ"},
    {"name": "pluginval", "version": "", "license": "GPL-3.0", "distributed": false,
     "use": "使う人が自分でダウンロードしたものを、外部ツールとして動かすだけ"}
  ]
})JSON";

struct Component {
    std::string name, version, license, use;
    bool distributed = false;
};

std::vector<Component> read_third_party_inventory(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object() || json::get_string(*doc, "schema") != "quarnel.third-party/1")
        throw std::runtime_error("第三者の部品の一覧が壊れている");
    const json::Json* list = json::find(*doc, "components");
    if (!list || !list->is_array()) throw std::runtime_error("第三者の部品の一覧が壊れている");
    std::vector<Component> out;
    for (const auto& c : *list) {
        auto name = json::get_string(c, "name");
        auto version = json::get_string(c, "version");
        auto license = json::get_string(c, "license");
        auto use = json::get_string(c, "use");
        auto distributed = json::get_bool(c, "distributed");
        if (!name || !version || !license || !use || !distributed)
            throw std::runtime_error("第三者の部品の一覧が壊れている");
        out.push_back({*name, *version, *license, *use, *distributed});
    }
    return out;
}

std::string third_party_listing_text(const std::vector<Component>& components) {
    std::string t;
    for (const auto& c : components) {
        t += "  ";
        t += c.name;
        if (!c.version.empty()) t += " " + c.version;
        t += "  ライセンス: " + c.license;
        t += c.distributed ? "  （配布物に入る）" : "  （配布物に入らない）";
        t += "\n      " + c.use + "\n";
    }
    return t;
}

}  // namespace

int print_licenses(Console& console) {
    const auto components = read_third_party_inventory(kInventory);
    std::string t = "Plugin Quarnel ";
    t += core::setup::product_version();
    t += " が使っている第三者の部品（" + std::to_string(components.size()) + " 件）\n\n";
    t += third_party_listing_text(components);
    t += "\nライセンス文の全文は、配布物では THIRD_PARTY_NOTICES.txt と licenses フォルダー（「配布物に入る」部品の分）、\n"
         "ソースでは、各部品のソースに入っているライセンスのファイル（.deps フォルダーの下）にあります。\n"
         "この一覧は、ソースの cli/licenses.cpp にある部品の一覧から作っています。\n";
    console.write_stdout(t);
    return 0;
}

}  // namespace quarnel::cli
