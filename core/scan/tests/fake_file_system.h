#pragma once
// An in-memory folder tree with links, for the walk and search tests (Wine
// makes no real links).
#include <map>
#include <string>

#include "core/platform/text.h"
#include "core/scan/intake_reading.h"

namespace quarnel::core::testing {

class FakeFileSystem final : public FileSystemView {
public:
    struct Node {
        PathKind kind = PathKind::file;
        std::uint64_t size = 0;
        std::string link_to;  // not empty: the entry is a link to this path
        bool unreadable = false;
        // A link the listing does not mark (Wine shows a link of the host's
        // file system as an ordinary file or folder).
        bool unmarked = false;
    };

    void folder(const std::string& path) { nodes_[path] = {PathKind::directory, 0, "", false}; }
    void file(const std::string& path, std::uint64_t size = 1) { nodes_[path] = {PathKind::file, size, "", false}; }
    void link(const std::string& path, const std::string& target, PathKind kind) {
        nodes_[path] = {kind, 0, target, false};
    }
    void host_link(const std::string& path, const std::string& target, PathKind kind) {
        nodes_[path] = {kind, 0, target, false, true};
    }
    void device(const std::string& path) { nodes_[path] = {PathKind::device, 0, "", false}; }
    void unreadable(const std::string& path) { nodes_[path].unreadable = true; }
    void no_identity(const std::string& path) { no_identity_.insert({path, true}); }

    PathKind path_kind(std::string_view path) override {
        auto it = nodes_.find(std::string(path));
        return it == nodes_.end() ? PathKind::missing : it->second.kind;
    }

    std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path) override {
        std::string real = resolve(std::string(path));
        auto it = nodes_.find(real);
        if (it == nodes_.end() || it->second.kind != PathKind::directory || it->second.unreadable) return std::nullopt;
        ++listings;
        std::vector<DirectoryEntry> out;
        const std::string prefix = real + "\\";
        for (auto n = nodes_.upper_bound(prefix); n != nodes_.end() && n->first.starts_with(prefix); ++n) {
            const std::string rest = n->first.substr(prefix.size());
            if (rest.find('\\') != std::string::npos) continue;
            out.push_back({rest, n->second.kind == PathKind::directory ? PathKind::directory : PathKind::file,
                           !n->second.link_to.empty() && !n->second.unmarked, n->second.size});
        }
        std::sort(out.begin(), out.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
        return out;
    }

    std::string file_identity(std::string_view path) override {
        if (no_identity_.count(std::string(path))) return {};
        std::string real = resolve(std::string(path));
        if (!nodes_.count(real)) return {};
        return "id:" + real;
    }

    // A link followed to its end: the path it leads to, or false (code 1921,
    // as the system says of a loop or a link to nothing).
    bool resolve(std::string_view path, platform::ResolvedPath& resolved, std::uint32_t& code) override {
        const std::string real = resolve(std::string(path));
        auto it = nodes_.find(real);
        if (it == nodes_.end() || !it->second.link_to.empty()) {
            code = 1921;
            return false;
        }
        resolved.final_path = real;
        resolved.kind = it->second.kind;
        return true;
    }

    int listings = 0;

private:
    // Follows links in every leading component.
    std::string resolve(std::string path) const {
        for (int guard = 0; guard < 64; ++guard) {
            bool changed = false;
            std::size_t at = 0;
            while (true) {
                const std::size_t next = path.find('\\', at + 1);
                const std::string head = path.substr(0, next);
                auto it = nodes_.find(head);
                if (it != nodes_.end() && !it->second.link_to.empty()) {
                    path = it->second.link_to + (next == std::string::npos ? "" : path.substr(next));
                    changed = true;
                    break;
                }
                if (next == std::string::npos) break;
                at = next;
            }
            if (!changed) break;
        }
        return path;
    }

    std::map<std::string, Node> nodes_;
    std::map<std::string, bool> no_identity_;
};

}  // namespace quarnel::core::testing
