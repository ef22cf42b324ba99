#include "core/store/protected_files.h"

#include <vector>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kDatabaseName = "quarnel.db";

// One component as the system takes it: a stream name after ':' and the
// dots and blanks at its end are no part of the name ("quarnel.db." and
// "quarnel.db::$DATA" are the database itself).
std::string folded_component(std::string_view component) {
    std::string text = to_lower_ascii(component.substr(0, component.find(':')));
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// The absolute path, without an extended-length prefix, with backslashes
// only and no trailing one (a drive root keeps its own).
std::string plain_absolute(std::string_view path) {
    std::string text = strip_long_path_prefix(platform::absolute_path(path));
    for (char& c : text)
        if (c == '/') c = '\\';
    while (text.size() > 3 && text.back() == '\\') text.pop_back();
    return text;
}

std::string folded_path(std::string_view path) {
    std::string out;
    std::size_t from = 0;
    const std::string plain = plain_absolute(path);
    while (from <= plain.size()) {
        const std::size_t slash = plain.find('\\', from);
        const std::string_view part =
            std::string_view(plain).substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        // The drive ("c:") keeps its colon.
        out += from == 0 ? to_lower_ascii(part) : folded_component(part);
        if (slash == std::string::npos) break;
        out += '\\';
        from = slash + 1;
    }
    return out;
}

// The history's own files beside it: the database, its journal, write-ahead
// log and shared memory, the backups the migrations keep, and the pieces a
// creation of it writes before its move.
bool is_database_name(std::string_view folded) {
    if (folded == kDatabaseName) return true;
    for (std::string_view suffix : {"-journal", "-wal", "-shm"})
        if (folded.size() == kDatabaseName.size() + suffix.size() && folded.starts_with(kDatabaseName) &&
            folded.ends_with(suffix))
            return true;
    if (folded.starts_with("quarnel.db.bak-v")) return true;
    std::string_view piece = folded;
    if (piece.ends_with("-journal")) piece.remove_suffix(8);
    return platform::is_temporary_piece_of(piece, kDatabaseName);
}

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from < path.size()) {
        const std::size_t slash = path.find('\\', from);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > from) parts.emplace_back(path.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

// Below the data folder, the components that follow it name the store's
// own files: anything in "runs", or one of the database's names.
bool names_store_file(const std::vector<std::string>& below) {
    if (below.empty()) return false;
    if (folded_component(below.front()) == "runs") return true;
    return below.size() == 1 && is_database_name(folded_component(below.front()));
}

}  // namespace

bool is_protected_store_file(const std::string& path, const std::string& data_folder) {
    const std::string data = absolute_data_dir(data_folder);
    if (data.empty()) return false;
    const std::string target = folded_path(path);
    const std::string folded_data = folded_path(data);
    if (target.empty() || folded_data.empty()) return false;
    const std::string data_prefix = folded_data.ends_with('\\') ? folded_data : folded_data + "\\";
    if (target.size() > data_prefix.size() && target.starts_with(data_prefix) &&
        names_store_file(components(std::string_view(target).substr(data_prefix.size()))))
        return true;

    // Another spelling of the same place: a short (8.3) name, another drive
    // or share that leads to the same folder, a link on the way. The nearest
    // folders on the target's way are compared with the data folder and its
    // "runs" by what they are, not by how they are written.
    const std::string data_plain = plain_absolute(data);
    const std::string runs = join_path(data_plain, "runs");
    const std::string data_identity = platform::file_identity(data_plain);
    const std::string runs_identity = platform::file_identity(runs);
    std::vector<std::string> below;
    std::string at = plain_absolute(path);
    while (!data_identity.empty()) {
        const std::string identity = platform::file_identity(at);
        if (!identity.empty()) {
            if (identity == runs_identity) return true;
            if (identity == data_identity) {
                if (names_store_file(below)) return true;
                break;
            }
        }
        const std::size_t slash = at.find_last_of('\\');
        if (slash == std::string::npos || slash + 1 >= at.size()) break;
        below.insert(below.begin(), at.substr(slash + 1));
        // A drive's root keeps its backslash.
        at = slash == 2 && at[1] == ':' ? at.substr(0, 3) : at.substr(0, slash);
    }

    // A second name of one of those files (a hard link).
    const std::string identity = platform::file_identity(path);
    if (identity.empty()) return false;
    if (const auto entries = platform::list_directory(data_plain)) {
        for (const platform::DirectoryEntry& e : *entries)
            if (is_database_name(folded_component(e.name)) &&
                platform::file_identity(join_path(data_plain, e.name)) == identity)
                return true;
    }
    if (const auto folders = platform::list_directory(runs)) {
        for (const platform::DirectoryEntry& f : *folders) {
            if (f.kind != platform::PathKind::directory) continue;
            const std::string folder = join_path(runs, f.name);
            for (const char* file : {"run.json", "scan.json"})
                if (platform::file_identity(join_path(folder, file)) == identity) return true;
        }
    }
    return false;
}

}  // namespace quarnel::core
