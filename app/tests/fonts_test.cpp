// Font files: the name-table reader on small built fonts, and the choice of
// faces from folders holding different sets of the test-only copies.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "app/embedded_documents.h"
#include "app/fonts.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

using namespace quarnel;
using namespace quarnel::app;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct Name {
    std::uint16_t platform = 3, encoding = 1, language = 1033, id = 1;
    std::u16string text;
};

Bytes name_table(const std::vector<Name>& names) {
    Bytes t;
    put16(t, 0);
    put16(t, static_cast<std::uint32_t>(names.size()));
    put16(t, static_cast<std::uint32_t>(6 + 12 * names.size()));
    Bytes strings;
    for (const auto& n : names) {
        put16(t, n.platform);
        put16(t, n.encoding);
        put16(t, n.language);
        put16(t, n.id);
        put16(t, static_cast<std::uint32_t>(n.text.size() * 2));
        put16(t, static_cast<std::uint32_t>(strings.size()));
        for (char16_t c : n.text) put16(strings, c);
    }
    t.insert(t.end(), strings.begin(), strings.end());
    return t;
}

Bytes head_table(std::uint16_t units) {
    Bytes t(54, 0);
    t[18] = static_cast<std::uint8_t>(units >> 8);
    t[19] = static_cast<std::uint8_t>(units);
    return t;
}

Bytes hhea_table(std::int16_t ascender, std::int16_t descender) {
    Bytes t(36, 0);
    t[4] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(ascender) >> 8);
    t[5] = static_cast<std::uint8_t>(ascender);
    t[6] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(descender) >> 8);
    t[7] = static_cast<std::uint8_t>(descender);
    return t;
}

// One face: table directory at `base` of the whole file, tables after it.
void append_face(Bytes& file, const std::vector<std::pair<std::string, Bytes>>& tables) {
    const std::size_t base = file.size();
    put32(file, 0x00010000);
    put16(file, static_cast<std::uint32_t>(tables.size()));
    put16(file, 0);
    put16(file, 0);
    put16(file, 0);
    const std::size_t records = file.size();
    file.resize(file.size() + 16 * tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::size_t at = file.size();
        file.insert(file.end(), tables[i].second.begin(), tables[i].second.end());
        const std::size_t r = records + 16 * i;
        std::memcpy(&file[r], tables[i].first.data(), 4);
        set32(file, r + 8, static_cast<std::uint32_t>(at));
        set32(file, r + 12, static_cast<std::uint32_t>(tables[i].second.size()));
    }
    (void)base;
}

Bytes single_face(const std::vector<Name>& names, std::uint16_t units = 1000, std::int16_t asc = 1100,
                  std::int16_t desc = -300) {
    Bytes f;
    append_face(f, {{"head", head_table(units)}, {"hhea", hhea_table(asc, desc)}, {"name", name_table(names)}});
    return f;
}

Bytes collection(const std::vector<std::vector<Name>>& faces, std::uint32_t declared = 0) {
    Bytes f;
    for (char ch : std::string("ttcf")) f.push_back(static_cast<std::uint8_t>(ch));
    put32(f, 0x00010000);
    put32(f, declared ? declared : static_cast<std::uint32_t>(faces.size()));
    const std::size_t offsets = f.size();
    f.resize(f.size() + 4 * faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        set32(f, offsets + 4 * i, static_cast<std::uint32_t>(f.size()));
        append_face(f, {{"head", head_table(1000)}, {"hhea", hhea_table(880, -120)}, {"name", name_table(faces[i])}});
    }
    return f;
}

std::vector<Name> family(const std::u16string& family, const std::u16string& sub) {
    return {{3, 1, 1033, 1, family}, {3, 1, 1033, 2, sub}};
}

std::string fonts_dir() { return QUARNEL_TEST_FONTS_DIR; }

// The code points of a UTF-8 text (invalid bytes are skipped).
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) {
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

}  // namespace

TEST(FontFiles, NamesFacesAndMetrics) {
    // A Japanese-language record before an English (United States) one of the
    // same id: the English one wins; alone, the Japanese one is used.
    Bytes f = single_face({{3, 1, 1041, 1, u"日本語名"}, {3, 1, 1033, 1, u"English"}, {3, 1, 1041, 2, u"標準"},
                           {1, 0, 0, 1, u"Mac"}});
    auto faces = list_font_faces(f);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].family, "English");
    EXPECT_EQ(faces[0].subfamily, "標準");
    // Typographic family and subfamily win over 1 and 2; a surrogate pair is one code point.
    f = single_face({{3, 1, 1033, 1, u"Old"}, {3, 1, 1033, 16, u"Typo \U0001F600"}, {3, 10, 1033, 17, u"Sub"}});
    faces = list_font_faces(f);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].family, "Typo \xF0\x9F\x98\x80");
    EXPECT_EQ(faces[0].subfamily, "Sub");
    ASSERT_TRUE(em_height_ratio(f, 0).has_value());
    EXPECT_FLOAT_EQ(*em_height_ratio(f, 0), 1.4f);
    EXPECT_FALSE(em_height_ratio(single_face(family(u"A", u"B"), 1000, 4000, -10), 0));  // implausible
    EXPECT_FALSE(em_height_ratio(single_face(family(u"A", u"B"), 10), 0));              // too few units

    // A collection whose wanted face is not first; case is ignored.
    Bytes c = collection({family(u"Yu Gothic UI", u"Light"), family(u"Yu Gothic UI", u"Regular")});
    EXPECT_EQ(find_face_index(c, "yu gothic ui", "REGULAR"), 1u);
    EXPECT_EQ(find_face_index(c, "Yu Gothic UI", ""), 0u);
    EXPECT_FALSE(find_face_index(c, "Meiryo UI", ""));
    EXPECT_EQ(font_face_offset(c, 1).has_value(), true);
    EXPECT_FALSE(font_face_offset(c, 2));

    // More than 64 faces declared: only the first 64 are read.
    std::vector<std::vector<Name>> many(70, family(u"F", u"R"));
    many[65] = family(u"Late", u"R");
    EXPECT_EQ(list_font_faces(collection(many)).size(), 64u);
    EXPECT_FALSE(find_face_index(collection(many), "Late", ""));

    // Damaged files give no faces, and no read passes the end.
    for (std::size_t cut : {std::size_t{3}, std::size_t{11}, std::size_t{20}, c.size() / 2, c.size() - 3}) {
        Bytes damaged(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_NO_THROW(list_font_faces(damaged));
        EXPECT_LE(list_font_faces(damaged).size(), 1u) << cut;
    }
    Bytes lying = collection({family(u"A", u"B")}, 1000000);  // claims a million faces
    EXPECT_EQ(list_font_faces(lying).size(), 1u);
    EXPECT_TRUE(list_font_faces(Bytes{'w', 'O', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0}).empty());
    // Half of a pair becomes U+FFFD: a name is always well-formed UTF-8. The
    // odd last byte is no unit.
    const std::string lone = utf16be_to_utf8(Bytes{0xD8, 0x3D, 0x00, 0x41, 0x00}, 0, 5);
    EXPECT_EQ(lone, "\xEF\xBF\xBD" "A");
    EXPECT_TRUE(quarnel::core::is_valid_utf8(lone));
}

// Which face each of the three fonts takes, for the contents of the fonts folder.
TEST(FontFiles, FallbackByFolderContents) {
    struct Case {
        std::string name;
        std::vector<std::string> files;
        bool starts;
        // file and face of the regular font's sources, in order (the face
        // after a ':'), and of the bold font's
        std::vector<std::string> regular, bold, mono;
    };
    const std::vector<Case> cases = {
        {"all", {"segoeui.ttf", "segoeuib.ttf", "consola.ttf", "seguisym.ttf", "YuGothR.ttc", "YuGothB.ttc", "meiryo.ttc"},
         true, {"segoeui.ttf:0", "YuGothR.ttc:1", "seguisym.ttf:0"}, {"segoeuib.ttf:0", "YuGothB.ttc:0", "seguisym.ttf:0"},
         {"consola.ttf:0", "YuGothR.ttc:1", "seguisym.ttf:0"}},
        {"regular candidates in order", {"segoeui.ttf", "YuGothM.ttc", "meiryo.ttc", "msgothic.ttc"}, true,
         {"segoeui.ttf:0", "YuGothM.ttc:0"}, {"segoeui.ttf:0", "YuGothM.ttc:0"}, {"segoeui.ttf:0", "YuGothM.ttc:0"}},
        {"meiryo then ms gothic", {"segoeui.ttf", "msgothic.ttc", "meiryo.ttc"}, true,
         {"segoeui.ttf:0", "meiryo.ttc:0"}, {"segoeui.ttf:0", "meiryo.ttc:0"}, {"segoeui.ttf:0", "meiryo.ttc:0"}},
        {"bold from meiryob", {"segoeui.ttf", "msgothic.ttc", "meiryob.ttc"}, true, {"segoeui.ttf:0", "msgothic.ttc:0"},
         {"segoeui.ttf:0", "meiryob.ttc:0"}, {"segoeui.ttf:0", "msgothic.ttc:0"}},
        {"no Latin face", {"YuGothR.ttc"}, true, {"YuGothR.ttc:1"}, {"YuGothR.ttc:1"}, {"YuGothR.ttc:1"}},
        {"no Japanese face", {"segoeui.ttf", "seguisym.ttf"}, true, {"segoeui.ttf:0", "seguisym.ttf:0"},
         {"segoeui.ttf:0", "seguisym.ttf:0"}, {"segoeui.ttf:0", "seguisym.ttf:0"}},
        {"no font", {}, false, {}, {}, {}},
        {"only symbols", {"seguisym.ttf"}, false, {}, {}, {}},
    };
    std::map<std::size_t, std::string> by_size;
    for (const char* f : {"segoeui.ttf", "segoeuib.ttf", "consola.ttf", "seguisym.ttf", "YuGothR.ttc", "YuGothM.ttc",
                          "YuGothB.ttc", "meiryo.ttc", "meiryob.ttc", "msgothic.ttc"}) {
        const FontBytes bytes = read_whole_file(platform::to_wide(fonts_dir() + "\\" + f));
        ASSERT_FALSE(bytes.empty()) << f;
        ASSERT_EQ(by_size.count(bytes.size()), 0u) << "two test fonts of one size: " << f;
        by_size[bytes.size()] = f;
    }
    auto sources = [&](ImFont* font) {
        std::vector<std::string> out;
        if (!font) return out;
        for (ImFontConfig* src : font->Sources)
            out.push_back(by_size[static_cast<std::size_t>(src->FontDataSize)] + ":" + std::to_string(src->FontNo));
        return out;
    };
    for (const auto& c : cases) {
        const std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\fonts-" + std::to_string(&c - cases.data());
        platform::RemovalCounts counts;
        std::string error;
        platform::remove_directory_tree(folder, counts, error);
        ASSERT_TRUE(platform::create_directories(folder, error)) << error;
        for (const auto& f : c.files)
            ASSERT_TRUE(platform::copy_file(fonts_dir() + "\\" + f, folder + "\\" + f, error)) << error;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        FontSet fonts;
        EXPECT_EQ(load_fonts(fonts, platform::to_wide(folder)), c.starts) << c.name;
        EXPECT_EQ(sources(fonts.regular), c.regular) << c.name;
        EXPECT_EQ(sources(fonts.bold), c.bold) << c.name;
        EXPECT_EQ(sources(fonts.mono), c.mono) << c.name;
        ImGui::DestroyContext();
    }
}

// Every face is sized by its em square: the Japanese face (whose ascender
// and descender span more than its em) comes out taller than at height sizing.
TEST(FontFiles, FacesAreSizedByTheirEmSquare) {
    const FontBytes yu = read_whole_file(platform::to_wide(fonts_dir() + "\\YuGothR.ttc"));
    const auto ratio = em_height_ratio(yu, 1);
    ASSERT_TRUE(ratio);
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // no renderer: nothing is uploaded
        FontSet fonts;
        ASSERT_TRUE(load_fonts(fonts, platform::to_wide(fonts_dir())));
        // Only the Japanese face: its own line height at the em size.
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ImFont* alone = nullptr;
        {
            ImFontConfig config;
            config.FontDataOwnedByAtlas = false;
            config.FontNo = 1;
            alone = atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(yu.data()), static_cast<int>(yu.size()), 14.0f,
                                                &config);
        }
        ImGui::GetIO().DisplaySize = ImVec2(100, 100);
        ImGui::NewFrame();
        const float size = kFontSize * scale;
        ImFontBaked* height_sized = alone->GetFontBaked(size);
        ImFontBaked* em_sized = fonts.regular->GetFontBaked(size);
        ASSERT_NE(height_sized, nullptr);
        ASSERT_NE(em_sized, nullptr);
        // The regular font's line height comes from its base (DejaVu); the
        // Japanese glyph's advance shows the em square: a full-width kana is one em wide.
        const float kana = em_sized->GetCharAdvance(u'あ');
        EXPECT_NEAR(kana, size, 1.0f) << scale;
        EXPECT_NEAR(height_sized->GetCharAdvance(u'あ'), size / *ratio, 1.0f) << scale;
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
}

// The documents compiled in as bytes are shown by the help screen (the terms,
// the licence table made from the inventory, the licence texts): every
// character of them has a face in the test fonts, regular and bold, so a GUI
// test never draws one as the replacement glyph.
TEST(FontFiles, TestFontsHoldEveryCharacterOfTheEmbeddedDocuments) {
    std::vector<std::pair<std::string, std::string_view>> documents = {{"terms", terms_text()},
                                                                       {"inventory", embedded_inventory_text()}};
    const auto inventory = json::parse(embedded_inventory_text());
    ASSERT_TRUE(inventory && inventory->is_object());
    std::vector<std::string> files;
    for (const auto& c : (*inventory)["components"]) {
        if (c.contains("license_file")) files.push_back(c["license_file"].get<std::string>());
        if (c.contains("parts"))
            for (const auto& p : c["parts"])
                if (p.contains("license_file")) files.push_back(p["license_file"].get<std::string>());
    }
    for (const std::string& f : files)
        if (const auto text = embedded_license_text(f)) documents.emplace_back(f, *text);
    ASSERT_GT(documents.size(), 2u);

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    FontSet fonts;
    ASSERT_TRUE(load_fonts(fonts, platform::to_wide(fonts_dir())));
    std::string missing;
    for (const auto& [name, text] : documents)
        for (char32_t c : code_points(text)) {
            if (c < 0x20 || c > 0xFFFF) continue;
            for (ImFont* font : {fonts.regular, fonts.bold})
                if (!font->IsGlyphInFont(static_cast<ImWchar>(c))) {
                    char line[64];
                    std::snprintf(line, sizeof line, "%s: U+%04X\n", name.c_str(), static_cast<unsigned>(c));
                    if (missing.find(line) == std::string::npos) missing += line;
                }
        }
    ImGui::DestroyContext();
    EXPECT_EQ(missing, "");
}
