#include "core/scan/staged_copy.h"

#include <map>
#include <span>
#include <vector>

#include "core/attribution/attribution.h"
#include "core/platform/content_digest.h"
#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"

namespace quarnel::core {
namespace {

constexpr const char* kCopyChangedOpen = "Quarnel の作業用の写し（";
constexpr const char* kCopyChanged = "）が、実行の途中で変わった・なくなった";
constexpr const char* kCopyChangedInSession = "）が、プラグインを読み込んでいた";
constexpr const char* kCopyChangedInSessionClose =
    "のあいだに、変わった・なくなった（その前には、スキャンしたとおりだった）。AppContainer の外で動かしたので、"
    "プラグインが自分のバンドルのファイルを書き換えた・消したのかもしれない: ";

constexpr const char* kWorkFolderGoneOpen = "）が、作業フォルダー（";
constexpr const char* kWorkFolderGoneClose = "）ごと、実行の途中でなくなった（移されたか消されたか、ドライブが外された。";

// A module up to this size is read again before each session to the quick
// digest the intake took of it as it was copied (a few milliseconds for
// 20 MB, a fraction of its SHA-256, once a session). A larger one is checked
// by its stamp alone, which any removal, truncation or replacement changes.
constexpr std::uint64_t kRehashedModuleMaxBytes = 32ull << 20;

const FileHash* module_hash(const StaticInspection& s) {
    for (const FileHash& f : s.files)
        if (f.path == s.module_path) return &f;
    return nullptr;
}

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " バイト"; }

}  // namespace

std::string staged_module_path(const StaticInspection& s) {
    if (!s.work_folder || s.module_path.empty()) return {};
    if (s.shape == PluginShape::bundle || s.shape == PluginShape::malformed_bundle)
        return join_relative(s.work_folder->plugin_path, s.module_path);
    return s.work_folder->plugin_path;
}

void stamp_staged_copy(StaticInspection& s) {
    if (!s.work_folder || !s.work_folder->copy_verified || !s.error.empty() || !module_hash(s)) return;
    std::string error;
    s.work_folder->module_stamp = platform::read_file_stamp(staged_module_path(s), error);
    if (!s.work_folder->module_stamp) s.work_folder->module_stamp_error = error.empty() ? "読めない" : error;
}

namespace {

// The files of the copy beside its module, as the folders of the copy list
// them now: one that is gone, is no longer a file, or was emptied. Nothing
// is opened. Their contents are not compared: a plug-in that runs outside
// the AppContainer may write its own files, and only what no plug-in does
// to itself (a file removed, cut to nothing, or a folder that cannot be
// seen any more) is said to be our copy's state.
std::string other_file_problem(const StaticInspection& s) {
    std::map<std::string, std::vector<const FileHash*>> by_folder;
    for (const FileHash& f : s.files)
        if (f.path != s.module_path) by_folder[parent_folder_of(f.path)].push_back(&f);
    for (const auto& [folder, files] : by_folder) {
        const std::string full = folder.empty() ? s.work_folder->plugin_path
                                                : join_relative(s.work_folder->plugin_path, folder);
        const std::optional<std::vector<platform::DirectoryEntry>> listing = platform::list_directory(full);
        if (!listing) {
            // Why the folder cannot be listed, as the first of its files says.
            std::string error;
            if (platform::read_file_stamp(join_relative(s.work_folder->plugin_path, files.front()->path), error))
                error = "フォルダーの中を見られない";
            return files.front()->path +
                   (error == platform::kNothingThereText ? " がない" : " を確かめられない: " + error);
        }
        std::map<std::string, const platform::DirectoryEntry*> entries;
        for (const platform::DirectoryEntry& e : *listing) entries[to_lower_ascii(e.name)] = &e;
        for (const FileHash* f : files) {
            const std::string name(file_name_of(f->path));
            const auto it = entries.find(to_lower_ascii(name));
            if (it == entries.end()) return f->path + " がない";
            if (it->second->kind != platform::PathKind::file || it->second->is_link)
                return f->path + " を確かめられない: ファイルではない（フォルダー・リンク）";
            if (f->size != 0 && it->second->size == 0)
                return f->path + " の大きさが、" + size_text(f->size) + " から 0 バイト に変わった";
        }
    }
    return {};
}

}  // namespace

std::string staged_copy_problem(const StaticInspection& s) {
    const std::string change = staged_copy_change(s);
    if (change.empty()) return {};
    return staged_copy_problem(s, change);
}

std::string staged_copy_problem(const StaticInspection& s, const std::string& change) {
    return kCopyChangedOpen + strip_long_path_prefix(s.work_folder->plugin_path) + kCopyChanged + "（" +
           not_doing_of(Party::plugin) + "）: " + change;
}

std::string copy_changed_in_session(const StaticInspection& s, std::string_view session, const std::string& change) {
    const std::string folder = s.work_folder ? strip_long_path_prefix(s.work_folder->plugin_path) : std::string();
    // The whole work folder gone with the copy (its drive taken away, the
    // data folder moved or deleted) is no doing of the plug-in.
    if (s.work_folder && platform::path_kind(s.work_folder->path) != platform::PathKind::directory)
        return kCopyChangedOpen + folder + kWorkFolderGoneOpen + strip_long_path_prefix(s.work_folder->path) +
               kWorkFolderGoneClose + not_doing_of(Party::plugin) + "）: " + change;
    return kCopyChangedOpen + folder + kCopyChangedInSession + std::string(session) + kCopyChangedInSessionClose + change;
}

bool restage_copy(StaticInspection& s, std::string& error) {
    if (!s.work_folder || !s.work_folder->copy_verified) {
        error = "写しが、確かめたものではない";
        return false;
    }
    const bool bundle = s.shape == PluginShape::bundle || s.shape == PluginShape::malformed_bundle;
    const std::string& root = s.work_folder->plugin_path;
    platform::FileCopier copier;
    platform::Sha256Stream digest;
    for (const FileHash& f : s.files) {
        const std::string source = bundle ? join_relative(s.path, f.path) : s.path;
        const std::string target = bundle ? join_relative(root, f.path) : root;
        if (bundle) {
            // Folders are made only below a copy that is still there.
            if (platform::path_kind(root) != platform::PathKind::directory) {
                error = strip_long_path_prefix(root) + " がない";
                return false;
            }
            const std::string parent = parent_folder_of(f.path);
            if (!parent.empty() && !platform::create_directories(join_relative(root, parent), error)) return false;
        }
        // Written beside and moved over the target, so that a file the
        // plug-in left open or made into something else is replaced whole.
        const std::string piece = platform::temporary_path_beside(target);
        platform::CopiedFile copied;
        digest.restart();
        if (!copier.copy(source, piece, [&](std::span<const std::uint8_t> bytes) { digest.feed(bytes); }, copied,
                         error)) {
            error = f.path + " を写せない: " + error;
            std::string ignored;
            platform::delete_file(piece, ignored);
            return false;
        }
        const std::optional<std::string> hex = digest.finish_hex();
        if (copied.bytes != f.size || !hex || *hex != f.sha256) {
            std::string ignored;
            platform::delete_file(piece, ignored);
            error = "元のバンドルの " + f.path + " が、スキャンしたときと違う（元のファイルが変わった）";
            return false;
        }
        if (!platform::replace_file(piece, target, error)) {
            error = f.path + " を置き換えられない: " + error;
            std::string ignored;
            platform::delete_file(piece, ignored);
            return false;
        }
    }
    s.work_folder->module_stamp.reset();
    s.work_folder->module_stamp_error.clear();
    stamp_staged_copy(s);
    return true;
}

std::string staged_copy_change(const StaticInspection& s, bool rehash) {
    if (!s.work_folder) return {};
    const std::string shown = s.module_path;
    auto problem = [](const std::string& what) { return what; };
    const auto unreadable = [&](const std::string& why) {
        return problem(shown + (why == platform::kNothingThereText ? " がない" : " を確かめられない: " + why));
    };
    std::string error;
    if (!s.work_folder->module_stamp) {
        // A verified copy whose module went before it could be stamped is
        // not the verified copy any more, whatever is there now.
        if (s.work_folder->module_stamp_error.empty()) return {};
        return unreadable(s.work_folder->module_stamp_error);
    }
    const platform::FileStamp& then = *s.work_folder->module_stamp;
    const std::string module = staged_module_path(s);
    const std::optional<platform::FileStamp> now = platform::read_file_stamp(module, error);
    if (!now) return unreadable(error);
    if (now->identity != then.identity) return problem(shown + " が、別のファイルに置き換わった");
    if (now->size != then.size)
        return problem(shown + " の大きさが、" + size_text(then.size) + " から " + size_text(now->size) + " に変わった");
    if (now->write_time != then.write_time) return problem(shown + " が書き換えられた（最後に書いた時刻が変わった）");
    if (const std::string other = other_file_problem(s); !other.empty()) {
        // The whole copy (or its drive) going at once while its files were
        // looked at is named by its module, as it would be a moment later.
        if (!platform::read_file_stamp(module, error)) return unreadable(error);
        return problem(other);
    }
    if (!rehash || now->size > kRehashedModuleMaxBytes || !s.work_folder->module_digest) return {};
    const std::optional<std::uint64_t> digest = platform::content_digest_file(module, error);
    if (!digest) return problem(shown + " を読めない: " + error);
    if (*digest != *s.work_folder->module_digest) return problem(shown + " の中身が、スキャンしたものと違う（ハッシュが違う）");
    return {};
}

}  // namespace quarnel::core
