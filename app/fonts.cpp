#include "app/fonts.h"

#include <windows.h>

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>
#include <imstb_truetype.h>  // for the layout of the loader's per-face data

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::app {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr CollectionCandidate kJapaneseRegular[] = {
    {"YuGothR.ttc", "Yu Gothic UI", "Regular"},
    {"YuGothM.ttc", "Yu Gothic UI", ""},
    {"meiryo.ttc", "Meiryo UI", ""},
    {"msgothic.ttc", "MS UI Gothic", ""},
};
constexpr CollectionCandidate kJapaneseBold[] = {
    {"YuGothB.ttc", "Yu Gothic UI", "Bold"},
    {"YuGothB.ttc", "Yu Gothic UI", ""},
    {"meiryob.ttc", "Meiryo UI", ""},
};
constexpr std::size_t kMaxFaces = 64;

// Big-endian reads that refuse to pass the end of the bytes.
bool read_u16(Bytes b, std::uint64_t at, std::uint16_t& out) {
    if (at + 2 > b.size()) return false;
    out = static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
    return true;
}

bool read_u32(Bytes b, std::uint64_t at, std::uint32_t& out) {
    if (at + 4 > b.size()) return false;
    out = (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
          (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
    return true;
}

bool tag_is(Bytes b, std::uint64_t at, std::string_view tag) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

std::wstring join_folder(const std::wstring& folder, std::wstring_view name) {
    std::wstring out = folder;
    const bool bare_drive = out.size() == 2 && out[1] == L':';
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/' && !bare_drive) out.push_back(L'\\');
    out += name;
    return out;
}

struct Loader {
    FontSet& fonts;
    const std::wstring& folder;

    FontBytes* keep(FontBytes bytes) {
        fonts.files.push_back(std::move(bytes));
        return &fonts.files.back();
    }

    FontBytes* load_font_file(std::string_view name) {
        FontBytes bytes = read_whole_file(join_folder(folder, platform::to_wide(name)));
        if (bytes.empty()) return nullptr;
        return keep(std::move(bytes));
    }

    FontFace load_collection_face(std::span<const CollectionCandidate> list) {
        for (const auto& c : list) {
            FontBytes bytes = read_whole_file(join_folder(folder, platform::to_wide(c.file)));
            if (bytes.empty()) continue;
            if (auto index = find_face_index(bytes, c.family, c.subfamily)) return {keep(std::move(bytes)), *index};
        }
        return {};
    }
};

// Em sizing. This ImGui sizes a face by its ascender minus descender; a face
// with plausible metrics is sized by its em square instead: the standard
// loader is wrapped, and the scale it computed for the face is multiplied by
// (ascender - descender) / unitsPerEm, carried in the face's loader flags (in
// millionths; the standard loader reads no flags). A face without plausible
// metrics keeps the height sizing (the factor 1).
struct StbFaceData {  // the standard loader's data of one face
    stbtt_fontinfo info;
    float scale;
};

bool em_face_init(ImFontAtlas* atlas, ImFontConfig* src) {
    if (!ImFontAtlasGetFontLoaderForStbTruetype()->FontSrcInit(atlas, src)) return false;
    if (src->FontLoaderFlags != 0 && src->FontLoaderData)
        static_cast<StbFaceData*>(src->FontLoaderData)->scale *= static_cast<float>(src->FontLoaderFlags) / 1e6f;
    return true;
}

const ImFontLoader* em_font_loader() {
    static const ImFontLoader loader = [] {
        ImFontLoader l = *ImFontAtlasGetFontLoaderForStbTruetype();
        l.Name = "stb_truetype, em square";
        l.FontSrcInit = em_face_init;
        return l;
    }();
    return &loader;
}

ImFont* add_font(FontBytes& bytes, std::uint32_t face, ImFont* merge_into, const char* name) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = merge_into != nullptr;
    config.FontNo = face;
    config.SizePixels = kFontSize;
    config.FontLoader = em_font_loader();
    if (auto ratio = em_height_ratio(bytes, face)) config.FontLoaderFlags = static_cast<unsigned>(*ratio * 1e6f + 0.5f);
    std::strncpy(config.Name, name, sizeof config.Name - 1);
    config.Name[sizeof config.Name - 1] = '\0';
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), kFontSize, &config,
                                                      nullptr);
}

// The base face (when there is one), then the Japanese and the symbol faces
// merged into it; without a base the Japanese face becomes the font.
ImFont* build_font(FontBytes* base, FontFace japanese, FontBytes* symbols, const char* name) {
    ImFont* font = base ? add_font(*base, 0, nullptr, name) : nullptr;
    if (japanese.bytes) {
        ImFont* added = add_font(*japanese.bytes, japanese.index, font, name);
        if (!font) font = added;
    }
    if (symbols && font) add_font(*symbols, 0, font, name);
    return font;
}

}  // namespace

std::wstring windows_fonts_folder() {
    wchar_t buffer[260];
    const UINT n = GetWindowsDirectoryW(buffer, 260);
    if (n >= 1 && n <= 259) return join_folder(std::wstring(buffer, n), L"Fonts");
    return L"C:\\Windows\\Fonts";
}

FontBytes read_whole_file(const std::wstring& path) {
    std::string error;
    auto file = platform::open_read_only_file(platform::to_utf8(path), error);
    if (!file) return {};
    const std::uint64_t size = file->size();
    // Font files are at most a few tens of megabytes; anything larger is not one.
    if (size == 0 || size > (std::uint64_t{1} << 30)) return {};
    FontBytes bytes(static_cast<std::size_t>(size));
    if (!file->read_at(0, bytes)) return {};
    return bytes;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string utf16be_to_utf8(Bytes bytes, std::size_t position, std::size_t length) {
    // A name is matched and may be shown: half of a pair becomes U+FFFD, as
    // every other conversion of the program does, so the name stays UTF-8.
    return core::utf16_bytes_to_utf8(bytes, position, length / 2, core::ByteOrder::big_endian, "\xEF\xBF\xBD");
}

std::optional<std::uint32_t> font_face_offset(Bytes bytes, std::uint32_t index) {
    if (bytes.size() < 4) return std::nullopt;
    if (!tag_is(bytes, 0, "ttcf")) {
        if (index == 0) return 0u;
        return std::nullopt;
    }
    std::uint32_t count = 0, offset = 0;
    if (!read_u32(bytes, 8, count) || index >= count) return std::nullopt;
    if (!read_u32(bytes, 12 + 4ull * index, offset)) return std::nullopt;
    return offset;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> find_font_table(Bytes bytes, std::uint32_t face_offset,
                                                                       std::string_view tag) {
    std::uint16_t count = 0;
    if (!read_u16(bytes, std::uint64_t{face_offset} + 4, count)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = std::uint64_t{face_offset} + 12 + 16ull * i;
        std::uint32_t offset = 0, length = 0;
        if (record + 16 > bytes.size() || !read_u32(bytes, record + 8, offset) || !read_u32(bytes, record + 12, length))
            return std::nullopt;
        if (tag_is(bytes, record, tag)) {
            if (std::uint64_t{offset} + length > bytes.size()) return std::nullopt;
            return std::pair{offset, length};
        }
    }
    return std::nullopt;
}

std::optional<FaceDescription> read_face_names(Bytes bytes, std::uint32_t face_offset, std::uint32_t index) {
    const auto table = find_font_table(bytes, face_offset, "name");
    if (!table || table->first == 0) return std::nullopt;
    const std::uint64_t base = table->first;
    std::uint16_t count = 0, string_offset = 0;
    if (!read_u16(bytes, base + 2, count) || !read_u16(bytes, base + 4, string_offset)) return std::nullopt;
    const std::uint64_t strings = base + string_offset;
    std::string texts[18];
    int priority[18] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t r = base + 6 + 12ull * i;
        std::uint16_t platform_id, encoding, language, name_id, length, offset;
        if (!read_u16(bytes, r, platform_id) || !read_u16(bytes, r + 2, encoding) ||
            !read_u16(bytes, r + 4, language) || !read_u16(bytes, r + 6, name_id) ||
            !read_u16(bytes, r + 8, length) || !read_u16(bytes, r + 10, offset))
            return std::nullopt;
        if (name_id >= 18 || platform_id != 3 || (encoding != 1 && encoding != 10)) continue;
        if (strings + offset + length > bytes.size()) continue;
        const int p = language == 1033 ? 2 : 1;
        if (p <= priority[name_id]) continue;
        priority[name_id] = p;
        texts[name_id] = utf16be_to_utf8(bytes, static_cast<std::size_t>(strings + offset), length);
    }
    FaceDescription face;
    face.index = index;
    face.family = !texts[16].empty() ? texts[16] : texts[1];
    face.subfamily = !texts[17].empty() ? texts[17] : texts[2];
    if (face.family.empty()) return std::nullopt;
    return face;
}

std::vector<FaceDescription> list_font_faces(Bytes bytes) {
    std::vector<FaceDescription> faces;
    if (bytes.size() < 12) return faces;
    std::uint32_t first = 0;
    read_u32(bytes, 0, first);
    if (first == 0x00010000u || tag_is(bytes, 0, "OTTO") || tag_is(bytes, 0, "true")) {
        if (auto f = read_face_names(bytes, 0, 0)) faces.push_back(std::move(*f));
        return faces;
    }
    if (!tag_is(bytes, 0, "ttcf")) return faces;
    std::uint32_t count = 0;
    read_u32(bytes, 8, count);
    for (std::uint32_t i = 0; i < count && i < kMaxFaces; ++i) {
        std::uint32_t offset = 0;
        if (!read_u32(bytes, 12 + 4ull * i, offset)) break;
        if (auto f = read_face_names(bytes, offset, i)) faces.push_back(std::move(*f));
    }
    return faces;
}

std::optional<std::uint32_t> find_face_index(Bytes bytes, std::string_view family, std::string_view subfamily) {
    for (const auto& face : list_font_faces(bytes)) {
        if (!equals_ignore_case(face.family, family)) continue;
        if (!subfamily.empty() && !equals_ignore_case(face.subfamily, subfamily)) continue;
        return face.index;
    }
    return std::nullopt;
}

std::optional<float> em_height_ratio(Bytes bytes, std::uint32_t index) {
    const auto offset = font_face_offset(bytes, index);
    if (!offset) return std::nullopt;
    const auto head = find_font_table(bytes, *offset, "head");
    const auto hhea = find_font_table(bytes, *offset, "hhea");
    if (!head || !hhea || head->second <= 53 || hhea->second <= 35) return std::nullopt;
    std::uint16_t units = 0, ascender = 0, descender = 0;
    if (!read_u16(bytes, head->first + 18ull, units) || !read_u16(bytes, hhea->first + 4ull, ascender) ||
        !read_u16(bytes, hhea->first + 6ull, descender))
        return std::nullopt;
    const int d = static_cast<std::int16_t>(ascender) - static_cast<std::int16_t>(descender);
    if (units <= 15 || d <= 0) return std::nullopt;
    const float ratio = static_cast<float>(d) / static_cast<float>(units);
    if (ratio < 0.5f || ratio > 3.0f) return std::nullopt;
    return ratio;
}

bool load_fonts(FontSet& fonts, const std::wstring& folder) {
    fonts.files.reserve(16);  // no entry moves while the atlas holds pointers into them
    Loader loader{fonts, folder};
    FontBytes* latin = loader.load_font_file("segoeui.ttf");
    FontBytes* latin_bold = loader.load_font_file("segoeuib.ttf");
    FontBytes* mono = loader.load_font_file("consola.ttf");
    FontBytes* symbols = loader.load_font_file("seguisym.ttf");
    const FontFace japanese = loader.load_collection_face(kJapaneseRegular);
    FontFace japanese_bold = loader.load_collection_face(kJapaneseBold);
    if (!japanese_bold.bytes) japanese_bold = loader.load_collection_face(kJapaneseRegular);

    fonts.regular = build_font(latin, japanese, symbols, "Quarnel Regular");
    fonts.bold = build_font(latin_bold ? latin_bold : latin, japanese_bold.bytes ? japanese_bold : japanese, symbols,
                            "Quarnel Bold");
    fonts.mono = build_font(mono ? mono : latin, japanese, symbols, "Quarnel Mono");
    if (fonts.regular) {
        if (!fonts.bold) fonts.bold = fonts.regular;
        if (!fonts.mono) fonts.mono = fonts.regular;
    }
    return fonts.regular != nullptr;
}

void apply_style(float scale) {
    ImGuiStyle style;
    ImGui::StyleColorsLight(&style);
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = 12;
    style.ChildBorderSize = 1;
    style.PopupRounding = 12;
    style.PopupBorderSize = 0;
    style.FrameRounding = 8;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(8, 6);
    style.ItemInnerSpacing = ImVec2(8, 6);
    style.ScrollbarSize = 12;
    style.ScrollbarRounding = 6;
    style.GrabRounding = 8;

    auto rgb = [](int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); };
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = rgb(27, 36, 51);
    c[ImGuiCol_TextDisabled] = rgb(133, 146, 166);
    c[ImGuiCol_WindowBg] = rgb(232, 237, 244);
    c[ImGuiCol_ChildBg] = rgb(0, 0, 0, 0.0f);
    c[ImGuiCol_PopupBg] = rgb(255, 255, 255);
    c[ImGuiCol_Border] = rgb(220, 227, 237);
    c[ImGuiCol_FrameBg] = rgb(255, 255, 255);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = rgb(245, 247, 251);
    c[ImGuiCol_ScrollbarBg] = rgb(0, 0, 0, 0.0f);
    c[ImGuiCol_ScrollbarGrab] = rgb(197, 207, 220);
    c[ImGuiCol_ScrollbarGrabHovered] = rgb(133, 146, 166);
    c[ImGuiCol_ScrollbarGrabActive] = rgb(91, 104, 124);
    // This ImGui has no colour for a ticked box's fill; the widget kit draws
    // it (36, 86, 211) itself.
    c[ImGuiCol_CheckMark] = rgb(255, 255, 255);
    c[ImGuiCol_Button] = rgb(255, 255, 255);
    c[ImGuiCol_ButtonHovered] = c[ImGuiCol_ButtonActive] = rgb(245, 247, 251);
    c[ImGuiCol_Header] = rgb(231, 238, 252);
    c[ImGuiCol_HeaderHovered] = rgb(245, 247, 251);
    c[ImGuiCol_HeaderActive] = rgb(231, 238, 252);
    c[ImGuiCol_TextSelectedBg] = rgb(231, 238, 252);
    c[ImGuiCol_NavCursor] = rgb(36, 86, 211);
    c[ImGuiCol_ModalWindowDimBg] = rgb(20, 30, 50, 0.35f);

    style.ScaleAllSizes(scale);
    style.FontScaleDpi = scale;
    style.FontSizeBase = kFontSize;
    ImGui::GetStyle() = style;
}

}  // namespace quarnel::app
