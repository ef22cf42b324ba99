#include "core/setup/third_party.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/setup/product.h"

namespace quarnel::core {
namespace {

// One component with every required member; `extra` is spliced in last.
std::string component(const std::string& name, const std::string& extra = "", const std::string& version = "1") {
    return R"({"name": ")" + name + R"(", "version": ")" + version +
           R"(", "source": "src", "copyright": "(c) X", "spdx": "MIT", "license_file": "lic/)" + name +
           R"(.txt", "usage": "use", "path": "p/)" + name + "\"" + extra + "}";
}

std::string document(const std::vector<std::string>& components) {
    std::string t = R"({"schema": "quarnel.third-party/1", "components": [)";
    for (std::size_t i = 0; i < components.size(); ++i) t += (i ? ", " : "") + components[i];
    return t + "]}";
}

std::string failure_of(const std::string& text) {
    try {
        read_third_party_inventory(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no failure>";
}

constexpr std::string_view kPluginvalSection =
    "同梱していない外部ツール（自分でダウンロードしたものを、閉じ込めの中で、別のプロセスとして呼ぶだけ）:\n"
    "  pluginval（Tracktion）  [GPL-3.0]  https://github.com/Tracktion/pluginval  "
    "run --pluginval で場所を指定したときだけ使う\n\n";

TEST(ThirdParty, ProductConstants) {
    EXPECT_EQ(product_name(), "Plugin Quarnel");
    EXPECT_EQ(product_version(), "1.0.0");
    EXPECT_EQ(product_publisher(), "Orvane");
}

TEST(ThirdParty, RefusalsNameTheFirstFault) {
    const std::string p = "third_party/manifest.json: ";
    const std::string no_components = p + "「components」がない、または配列ではない";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"{", ""},  // parser's own message follows the prefix
        {R"({"components": {}})", no_components},
        {R"({"components": "x"})", no_components},
        {R"({"schema": "quarnel.third-party/1"})", no_components},
        {R"([{"components": []}])", no_components},
        {document({"3"}), p + "components[0] がオブジェクトではない"},
        {document({component("a", "", "")}), p + "components[0] の「version」が空"},
        {document({component("a"), R"({"name": "b"})"}), p + "components[1] の「version」がない、または文字列ではない"},
        {document({component("a", R"(, "copyright": 5)")}), ""},  // duplicate key: last one wins in the parser
        {document({component("a", R"(, "parts": {})")}), p + "components[0] の「parts」が配列ではない"},
        {document({component("a", R"(, "parts": [1])")}), p + "components[0]（a）の parts[0] がオブジェクトではない"},
        {document({component("a", R"(, "parts": [{"name": "x", "spdx": ""}])")}),
         p + "components[0]（a）の parts[0] の「spdx」が空"},
        {document({component("a", R"(, "parts": [{"name": "x", "spdx": "MIT", "license_file": ""}])")}),
         p + "components[0]（a）の parts[0] に license_file も license_in_tree もない"},
    };
    for (const auto& c : cases) {
        const std::string got = failure_of(c.text);
        if (c.text == "{") {
            EXPECT_EQ(got.rfind(p + "JSON として読めない: ", 0), 0u) << got;
        } else if (c.message.empty()) {
            EXPECT_EQ(got.rfind(p, 0), 0u) << c.text;
        } else {
            EXPECT_EQ(got, c.message) << c.text;
        }
    }
}

TEST(ThirdParty, OptionalMembersAndLicencePathsOfParts) {
    const auto list = read_third_party_inventory(document({
        component("a", R"(, "modified": "yes", "modifications": 3, "distributed": true, "id": {"x": 1}, "parts": [
            {"name": "both", "spdx": "MIT", "license_file": "q/LIC", "license_in_tree": "NO"},
            {"name": "tree", "spdx": "ISC", "license_file": "", "license_in_tree": "LICENSE", "distributed": "x"}
        ])"),
        component("b", R"(, "modified": true, "modifications": "patched", "parts": [])"),
    }));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].modified);
    EXPECT_EQ(list[0].modifications, "");
    EXPECT_TRUE(list[0].distributed);
    ASSERT_EQ(list[0].parts.size(), 2u);
    EXPECT_EQ(list[0].parts[0].license_file, "q/LIC");
    EXPECT_EQ(list[0].parts[1].license_file, "p/a/LICENSE");
    EXPECT_FALSE(list[0].parts[1].distributed);
    EXPECT_TRUE(list[1].modified);
    EXPECT_EQ(list[1].modifications, "patched");
    EXPECT_TRUE(list[1].parts.empty());
}

TEST(ThirdParty, ListingText) {
    EXPECT_TRUE(read_third_party_inventory(document({})).empty());
    EXPECT_EQ(third_party_listing_text({}), kPluginvalSection);

    ThirdPartyComponent c{"Lib", "2.0 (note)", "pkg", "(c) Y", "MIT OR ISC", "x/L.txt", "使う", "", true, false, {}};
    c.parts.push_back({"inner", "Zlib", "x/Z.txt", true});
    ThirdPartyComponent plain{"Bare", "1", "s", "c", "Zlib", "Z", "u", "ignored", false, true, {}};
    EXPECT_EQ(third_party_listing_text({c, plain}),
              "Lib  2.0 (note)  [MIT OR ISC]\n"
              "  入手元: pkg\n"
              "  著作権表示: (c) Y\n"
              "  ライセンス文: x/L.txt\n"
              "  使い道: 使う\n"
              "  変更: \n"
              "  配布物に入る: いいえ\n"
              "  中に含まれる部品:\n"
              "    - inner  [Zlib]  x/Z.txt\n"
              "\n"
              "Bare  1  [Zlib]\n"
              "  入手元: s\n"
              "  著作権表示: c\n"
              "  ライセンス文: Z\n"
              "  使い道: u\n"
              "  変更: なし\n"
              "  配布物に入る: はい\n"
              "\n" +
                  std::string(kPluginvalSection));
}

TEST(ThirdParty, DistributedLicenceFiles) {
    ThirdPartyComponent a{"a", "1", "s", "c", "MIT", "x/MIT.txt", "u", "", false, true, {}};
    a.parts = {{"p1", "MIT", "x/parts/B.txt", true}, {"p2", "MIT", "x/parts/NOT.txt", false}};
    ThirdPartyComponent b{"b", "1", "s", "c", "MIT", "y\\MIT.txt", "u", "", false, true, {}};
    ThirdPartyComponent hidden{"h", "1", "s", "c", "MIT", "z/HIDDEN.txt", "u", "", false, false, {}};
    hidden.parts = {{"p", "MIT", "z/PART.txt", true}};
    ThirdPartyComponent bare{"n", "1", "s", "c", "MIT", "A.txt", "u", "", false, true, {}};
    EXPECT_EQ(distributed_license_files({a, b, hidden, bare}),
              (std::vector<std::string>{"A.txt", "B.txt", "MIT.txt"}));
    EXPECT_NE(third_party_listing_text({hidden}).find("    - p  [MIT]  z/PART.txt\n"), std::string::npos);
    EXPECT_TRUE(distributed_license_files({}).empty());
}

// The compiled-in inventory is the repository's manifest, byte for byte, and
// every licence text it names lies in the source tree.
TEST(ThirdParty, BuiltInInventoryMatchesTheSourceTree) {
    const std::string_view text = third_party_inventory_json();
    std::string error;
    const std::string manifest = std::string(QUARNEL_TEST_SOURCE_DIR) + "\\third_party\\manifest.json";
    auto file = platform::open_read_only_file(manifest, error);
    ASSERT_TRUE(file) << error;
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    ASSERT_TRUE(file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
    EXPECT_EQ(text, bytes);
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "line end without CR at byte " << i;

    const auto list = read_third_party_inventory(text);
    ASSERT_FALSE(list.empty());
    auto exists = [](const std::string& relative) {
        std::string path = std::string(QUARNEL_TEST_SOURCE_DIR) + "\\" + relative;
        for (char& c : path)
            if (c == '/') c = '\\';
        return platform::path_kind(path) == platform::PathKind::file;
    };
    for (const auto& c : list) {
        EXPECT_TRUE(exists(c.license_file)) << c.license_file;
        for (const auto& p : c.parts) EXPECT_TRUE(exists(p.license_file)) << p.license_file;
    }
}

}  // namespace
}  // namespace quarnel::core
