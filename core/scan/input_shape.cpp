#include "core/scan/input_shape.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/platform/text.h"

namespace quarnel::core {
namespace {

const char* const kClapMessage = "CLAP のプラグイン。CLAP は CLAP に対応する版から";
const char* const kAuMessage = "Audio Unit（.component）。AU は Mac の版から";

bool shape_byte_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

PathClass classify_plugin_path(std::string_view name, PathKind kind) {
    const std::string ext = lower_case_extension(name);
    switch (kind) {
        case PathKind::missing: return {InputKind::missing, "not_found", "見つからない（パスを確かめる）"};
        case PathKind::device: return {InputKind::unsupported, "not_a_file", "ファイルでもフォルダーでもない"};
        case PathKind::directory:
            if (ext == ".vst3") return {InputKind::bundle_folder, "", ""};
            if (ext == ".vst")
                return {InputKind::unsupported, "mac_vst", "Mac の VST2 のバンドル（.vst）。VST2 と Mac は扱わない"};
            if (ext == ".component") return {InputKind::unsupported, "au_component", kAuMessage};
            if (ext == ".clap") return {InputKind::unsupported, "clap", kClapMessage};
            return {InputKind::plain_folder, "", ""};
        case PathKind::file:
        default:
            if (ext == ".vst3") return {InputKind::vst3_file, "", ""};
            if (ext == ".dll") return {InputKind::dll_file, "", ""};
            if (ext == ".zip") return {InputKind::zip_file, "zip_not_yet", "zip にはまだ対応していない。展開してから渡す"};
            if (ext == ".clap") return {InputKind::unsupported, "clap", kClapMessage};
            if (ext == ".exe" || ext == ".msi")
                return {InputKind::unsupported, "installer",
                        "インストーラー（.exe・.msi）は実行しない。インストーラーは使い捨て VM に対応する版から"};
            if (ext == ".vst") return {InputKind::unsupported, "mac_vst", "Mac の VST2（.vst）。VST2 と Mac は扱わない"};
            if (ext == ".component") return {InputKind::unsupported, "au_component", kAuMessage};
            return {InputKind::unsupported, "not_vst3",
                    "VST3 のプラグインではない（.vst3 のフォルダーかファイル、またはそれを含むフォルダーを渡す）"};
    }
}

Reason check_plugin_dll(const PeFacts& facts) {
    if (!facts.is_pe) {
        std::string message = "PE の DLL ではない";
        if (!facts.issues.empty()) message += "（" + facts.issues.front().message + "）";
        return {"not_pe", message};
    }
    if (!facts.is_dll) return {"not_dll", "DLL ではない（実行ファイル）"};
    for (const PeIssue& issue : facts.issues)
        if (issue.code == "section_beyond_end")
            return {"truncated_dll", "DLL が途中で切れている（" + issue.message + "）。Windows は読み込めない"};
    if (facts.exports.vst3_entry) {
        if (facts.architecture == Architecture::x64) return {};
        return {"not_x64", "この PC では読み込めない（" + machine_name(facts.architecture) +
                               " 用の DLL。いま動かせるのは x64 だけ）"};
    }
    if (facts.exports.vst2_entry_vstpluginmain || facts.exports.vst2_entry_main)
        return {"vst2_only",
                "VST2 のプラグイン（VST3 の入り口がなく、VST2 の入り口だけがある）。VST2 は扱わない"};
    if (facts.exports.complete) return {"no_vst3_entry", "VST3 の入り口（GetPluginFactory）がない"};
    return {"exports_unreadable", "エクスポートの表が読めず、VST3 の入り口（GetPluginFactory）を確かめられない"};
}

ShapeVerdict check_single_file(const PeFacts& facts) {
    const Reason r = check_plugin_dll(facts);
    if (r.code.empty())
        return {PluginShape::single_file, true, "single_file", "単一ファイル形式（テストはできるが、推奨しない形）"};
    return {r.code == "not_x64" ? PluginShape::single_file : PluginShape::unsupported, false, r.code, r.message};
}

ShapeVerdict check_dll_file(const PeFacts& facts) {
    ShapeVerdict v;
    v.shape = PluginShape::unsupported;
    v.accepted = false;
    if (!facts.is_pe) {
        v.code = "not_vst3";
        v.message = "VST3 のプラグインではない（.dll）";
    } else if (facts.exports.vst3_entry) {
        v.code = "vst3_with_dll_extension";
        v.message = "VST3 の入り口はあるが、拡張子が .dll。VST3 のプラグインは .vst3 にする";
    } else if (facts.exports.vst2_entry_vstpluginmain || facts.exports.vst2_entry_main) {
        v.code = "vst2_only";
        v.message = "VST2 のプラグイン（.dll）。VST2 は扱わない";
    } else {
        v.code = "not_vst3";
        v.message = "VST3 のプラグインではない（.dll）";
    }
    return v;
}

ShapeVerdict choose_bundle_dll(const BundleLayout& layout, const PeFacts* facts) {
    ShapeVerdict v;
    v.shape = layout.well_formed ? PluginShape::bundle : PluginShape::malformed_bundle;
    const std::string& m = layout.loadable_module;
    const Reason& f = layout.malformed;
    if (!m.empty() && facts != nullptr) {
        const Reason r = check_plugin_dll(*facts);
        if (r.code.empty()) {
            v.accepted = true;
            if (!layout.well_formed) {
                v.code = f.code;
                v.message = f.message + "。読み込める DLL（" + m + "）があるので、続ける";
            }
        } else if (layout.well_formed) {
            v.code = r.code;
            v.message = r.message;
        } else {
            v.code = f.code;
            v.message = f.message + "。中の DLL（" + m + "）は: " + r.message;
        }
        return v;
    }
    if (layout.well_formed) {
        v.code = "no_x64";
        v.message = "Contents/x86_64-win がない。この PC では読み込めない（いま動かせるのは x64 だけ）";
    } else {
        v.code = f.code;
        v.message = f.message + "。読み込める DLL も見つからない";
    }
    return v;
}

FolderListing find_vst3_in_folder(FileSystemView& view, std::string_view root, const FolderLimits& limits) {
    FolderListing listing;
    std::set<std::string> seen;
    const std::string root_identity = view.file_identity(root);
    if (!root_identity.empty()) seen.insert(root_identity);
    std::vector<std::pair<std::string, std::uint64_t>> stack;
    stack.emplace_back(std::string(root), 0);
    std::uint64_t taken = 0;
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        ++taken;
        if (taken > limits.max_folders) {
            listing.notes.push_back("フォルダーが多すぎるので、途中までしか探していない");
            listing.complete = false;
            break;
        }
        auto entries = view.list_directory(folder);
        if (!entries) {
            listing.notes.push_back("読めないフォルダーを飛ばした: " + folder);
            listing.complete = false;
            continue;
        }
        for (const DirectoryEntry& entry : *entries) {
            const std::string full = join_path(folder, entry.name);
            const bool is_folder = entry.kind == PathKind::directory;
            if (ends_with_ignoring_case(entry.name, ".vst3")) {
                const std::string identity = view.file_identity(full);
                if (!identity.empty() && seen.count(identity) != 0) {
                    listing.notes.push_back("同じ場所を指しているので、1 回だけ数えた: " + full);
                    continue;
                }
                if (!identity.empty()) seen.insert(identity);
                listing.candidates.push_back({full, entry.name, is_folder});
                continue;
            }
            if (!is_folder) continue;
            const std::string identity = view.file_identity(full);
            if (!identity.empty()) {
                if (!seen.insert(identity).second) {
                    if (entry.is_link) listing.notes.push_back("すでに見た場所を指すリンクを飛ばした: " + full);
                    continue;
                }
            } else if (entry.is_link) {
                listing.notes.push_back("リンクの先が分からないので飛ばした: " + full);
                continue;
            }
            if (depth + 1 <= limits.max_depth) {
                stack.emplace_back(full, depth + 1);
            } else {
                listing.notes.push_back("フォルダーが深すぎるので、中を探していない: " + full);
                listing.complete = false;
            }
        }
    }
    std::sort(listing.candidates.begin(), listing.candidates.end(),
              [](const FolderCandidate& a, const FolderCandidate& b) { return shape_byte_less(a.path, b.path); });
    std::sort(listing.notes.begin(), listing.notes.end(), shape_byte_less);
    return listing;
}

std::string shape_name(PluginShape shape) {
    switch (shape) {
        case PluginShape::bundle: return "bundle";
        case PluginShape::single_file: return "single_file";
        case PluginShape::malformed_bundle: return "malformed_bundle";
        case PluginShape::plain_folder: return "plain_folder";
        case PluginShape::zip: return "zip";
        case PluginShape::unsupported: return "unsupported";
        default: return "missing";
    }
}

}  // namespace quarnel::core
