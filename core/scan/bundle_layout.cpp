#include "core/scan/bundle_layout.h"

#include <algorithm>
#include <array>

#include "core/platform/text.h"

namespace quarnel::core {
namespace {

const std::array<const char*, 6> kArchitectureFolders = {"x86_64-win", "arm64x-win", "arm64ec-win",
                                                         "arm64-win",  "x86-win",    "arm-win"};

bool byte_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

constexpr const char* kOutsideOpen = "バンドルの外の ";
constexpr const char* kLinkClose = " を指すリンク";
constexpr const char* kLoopOpen = "自分を含むフォルダー ";
constexpr const char* kLoopClose = " を指すリンク（輪になる）";
constexpr const char* kBrokenLink = "たどれないリンク（輪になっているか、先がない）: ";
constexpr const char* kNotPlain = "ファイルでもフォルダーでもない（デバイスかパイプ）";
constexpr const char* kNotPlainLinkClose = " を指すリンク。ファイルでもフォルダーでもない（デバイスかパイプ）";

bool starts_with_ignoring_case(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && equals_ignoring_case(text.substr(0, head.size()), head);
}

// What the entry is, followed to its end, against where it stands: a link
// marked by the listing or one that resolves elsewhere is a link (`link`);
// the reason to refuse the bundle for it, or empty.
std::string judge_entry(FileSystemView& view, const BundleWalk& walk, const DirectoryEntry& entry,
                        const std::string& full, const std::string& rel, bool& link) {
    link = entry.is_link;
    if (walk.resolved_root.empty()) return {};
    platform::ResolvedPath resolved;
    std::uint32_t code = 0;
    if (!view.resolve(full, resolved, code)) {
        // An entry that is no link and cannot be opened is left to the
        // listing or the copy, which say why.
        return entry.is_link ? kBrokenLink + platform::os_error_text(code) : std::string();
    }
    std::string expected = walk.resolved_root;
    for (const std::string& part : split_relative_path(rel)) expected = join_path(expected, part);
    const bool elsewhere = !resolved.final_path.empty() && !equals_ignoring_case(resolved.final_path, expected);
    if (elsewhere) link = true;
    if (resolved.kind == PathKind::device)
        return elsewhere ? resolved.final_path + kNotPlainLinkClose : std::string(kNotPlain);
    if (!elsewhere) return {};
    const std::string& target = resolved.final_path;
    if (!equals_ignoring_case(target, walk.resolved_root) &&
        !starts_with_ignoring_case(target, join_path(walk.resolved_root, "")))
        return kOutsideOpen + target + kLinkClose;
    if (resolved.kind == PathKind::directory &&
        (equals_ignoring_case(target, walk.resolved_root) || starts_with_ignoring_case(expected, join_path(target, ""))))
        return kLoopOpen + target + kLoopClose;
    return {};
}

}  // namespace

std::vector<std::string> split_relative_path(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
        if (end > start) parts.emplace_back(relative.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

void walk_bundle_files(FileSystemView& view, std::string_view folder, std::string_view prefix, std::uint64_t depth,
                       BundleWalk& walk) {
    auto entries = view.list_directory(folder);
    if (!entries) {
        walk.notes.push_back("読めないフォルダーがある: " + (prefix.empty() ? std::string(".") : std::string(prefix)));
        walk.complete = false;
        return;
    }
    for (const DirectoryEntry& entry : *entries) {
        const std::string rel = prefix.empty() ? entry.name : std::string(prefix) + "/" + entry.name;
        const std::string full = join_path(folder, entry.name);
        // Every entry is followed to its end before anything is read: a link
        // is never walked or read, and one that leads out of the bundle, into
        // a loop or nowhere refuses the bundle, as a device or a pipe does.
        bool link = false;
        std::string reason = judge_entry(view, walk, entry, full, rel, link);
        const bool refused = !reason.empty();
        if (refused) walk.refused.push_back({rel, std::move(reason)});
        if (entry.kind == PathKind::directory) {
            walk.folders.push_back(rel);
            if (link) {
                walk.notes.push_back("バンドルの中のフォルダーがリンクなので、中には入らない: " + rel);
            } else if (depth + 1 <= kBundleMaxDepth) {
                walk_bundle_files(view, full, rel, depth + 1, walk);
            } else {
                walk.notes.push_back("フォルダーが深すぎるので、中には入らない: " + rel);
                walk.complete = false;
            }
            continue;
        }
        if (refused && !link) continue;  // a device or a pipe: never read
        if (walk.files.size() >= kBundleMaxFiles) {
            if (walk.complete) walk.notes.push_back("ファイルが多すぎるので、途中までしか見ていない");
            walk.complete = false;
            return;
        }
        if (link) {
            // A file link would make the hash and the copy read whatever it
            // points at, outside the bundle: it is listed, never followed.
            walk.file_links.push_back(rel);
            walk.notes.push_back("バンドルの中のファイルがリンクなので、読まない: " + rel);
            continue;
        }
        walk.files.push_back({rel, entry.size});
    }
}

BundleWalk walk_bundle(FileSystemView& view, std::string_view bundle_path) {
    BundleWalk walk;
    platform::ResolvedPath root;
    std::uint32_t code = 0;
    if (view.resolve(bundle_path, root, code)) walk.resolved_root = root.final_path;
    walk_bundle_files(view, bundle_path, "", 0, walk);
    std::sort(walk.files.begin(), walk.files.end(),
              [](const PluginFile& a, const PluginFile& b) { return byte_less(a.path, b.path); });
    std::sort(walk.folders.begin(), walk.folders.end(), byte_less);
    std::sort(walk.file_links.begin(), walk.file_links.end(), byte_less);
    return walk;
}

BundleLayout check_bundle_layout(std::string_view bundle_name, const BundleWalk& walk) {
    BundleLayout layout;
    layout.name = std::string(bundle_name);
    for (const char* a : kArchitectureFolders) layout.architectures.push_back({a, false});

    for (const std::string& folder : walk.folders) {
        const auto parts = split_relative_path(folder);
        if (parts.size() == 1 && equals_ignoring_case(parts[0], "Contents")) layout.has_contents = true;
        if (parts.size() == 2 && equals_ignoring_case(parts[0], "Contents"))
            for (ArchitectureFolder& a : layout.architectures)
                if (equals_ignoring_case(a.name, parts[1])) a.present = true;
    }

    std::vector<std::string> top_modules;
    std::vector<std::string> module_folders;  // lowered architecture folders holding the named module
    for (const PluginFile& file : walk.files) {
        const auto parts = split_relative_path(file.path);
        if (parts.size() == 1) {
            if (equals_ignoring_case(parts[0], "desktop.ini")) layout.desktop_ini = true;
            else if (equals_ignoring_case(parts[0], "Plugin.ico")) layout.plugin_ico = true;
            else if (ends_with_ignoring_case(parts[0], ".vst3")) top_modules.push_back(file.path);
            continue;
        }
        if (parts.size() < 2 || !equals_ignoring_case(parts[0], "Contents")) continue;
        if (parts.size() != 3) continue;
        if (equals_ignoring_case(parts[1], "Resources") && equals_ignoring_case(parts[2], "moduleinfo.json")) {
            layout.moduleinfo_json = true;
            continue;
        }
        if (!ends_with_ignoring_case(parts[2], ".vst3")) continue;
        const bool same = equals_ignoring_case(parts[2], bundle_name);
        const bool x64 = equals_ignoring_case(parts[1], "x86_64-win");
        if (x64 && !same) layout.other_modules.push_back(file.path);
        if (x64 && same) layout.x64_module = file.path;
        if (same) module_folders.push_back(to_lower_ascii(parts[1]));
    }

    auto present = [&](const char* name) {
        for (const ArchitectureFolder& a : layout.architectures)
            if (a.name == name) return a.present;
        return false;
    };
    const std::string name(bundle_name);
    if (!layout.has_contents) {
        layout.malformed = {"no_contents", "フォルダーの中に Contents がない"};
        layout.other_modules = top_modules;
        if (top_modules.size() == 1) layout.loadable_module = top_modules.front();
    } else if (present("x86_64-win")) {
        if (!layout.x64_module.empty()) {
            layout.well_formed = true;
            layout.loadable_module = layout.x64_module;
        } else if (layout.other_modules.empty()) {
            layout.malformed = {"no_module", "Contents/x86_64-win の中に DLL（" + name + "）がない"};
        } else {
            layout.malformed = {"module_name_mismatch",
                                "Contents/x86_64-win の DLL の名前が、フォルダーの名前（" + name + "）と違う"};
            if (layout.other_modules.size() == 1) layout.loadable_module = layout.other_modules.front();
        }
    } else {
        bool any = false;
        for (const ArchitectureFolder& a : layout.architectures) any = any || a.present;
        if (!any) {
            layout.malformed = {"no_architecture_folder",
                                "Contents の下に、アーキテクチャのフォルダー（x86_64-win など）がない"};
        } else {
            layout.well_formed = true;
            for (const ArchitectureFolder& a : layout.architectures) {
                if (!a.present) continue;
                if (std::find(module_folders.begin(), module_folders.end(), to_lower_ascii(a.name)) ==
                    module_folders.end()) {
                    layout.well_formed = false;
                    layout.malformed = {"no_module", "Contents/" + a.name + " の中に DLL（" + name + "）がない"};
                    break;
                }
            }
        }
    }
    // Links among the files make the package unsafe to copy as it is; the
    // fault stands beside (not instead of) a fault found above.
    if (!walk.file_links.empty() && layout.malformed.code.empty()) {
        layout.well_formed = false;
        layout.malformed = {"file_link", "バンドルの中にファイルのリンクがある（" + walk.file_links.front() +
                                             "）。リンクは写さないので、実体のファイルを入れる"};
    }
    return layout;
}

}  // namespace quarnel::core
