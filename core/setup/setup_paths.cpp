#include "core/setup/setup_paths.h"

#include "core/platform/environment.h"
#include "core/platform/text.h"

namespace quarnel::core::setup {
namespace {

bool trimmed_away(char c) { return c == ' ' || c == '\t' || c == '"'; }

bool only_blanks(std::string_view piece) {
    return piece.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

EnvironmentLookup environment_lookup() {
    return [](std::string_view name) { return platform::get_environment_variable(name); };
}

std::string normalize_path_text(std::string_view text, const EnvironmentLookup& lookup) {
    while (!text.empty() && trimmed_away(text.front())) text.remove_prefix(1);
    while (!text.empty() && trimmed_away(text.back())) text.remove_suffix(1);
    std::string expanded;
    if (lookup) {
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == '%') {
                const std::size_t close = text.find('%', i + 1);
                if (close != std::string_view::npos && close > i + 1) {
                    if (auto value = lookup(text.substr(i + 1, close - i - 1))) {
                        expanded += *value;
                        i = close + 1;
                        continue;
                    }
                }
            }
            expanded.push_back(text[i]);
            ++i;
        }
    } else {
        expanded.assign(text);
    }
    for (char& c : expanded) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (!expanded.empty() && expanded.back() == '\\') expanded.pop_back();
    return expanded;
}

bool path_entry_names_folder(std::string_view entry, std::string_view folder, const EnvironmentLookup& lookup) {
    const std::string e = normalize_path_text(entry, lookup);
    return !e.empty() && e == normalize_path_text(folder, lookup);
}

std::vector<std::string_view> split_path_list(std::string_view value) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t cut = value.find(';');
        pieces.push_back(value.substr(0, cut));
        if (cut == std::string_view::npos) return pieces;
        value.remove_prefix(cut + 1);
    }
}

bool path_list_contains(std::string_view value, std::string_view folder, const EnvironmentLookup& lookup) {
    for (std::string_view piece : split_path_list(value))
        if (!only_blanks(piece) && path_entry_names_folder(piece, folder, lookup)) return true;
    return false;
}

PathChange add_path_entry(std::string_view value, std::string_view entry, const EnvironmentLookup& lookup) {
    if (path_list_contains(value, entry, lookup)) return {false, std::string(value)};
    std::string out(value);
    if (out.empty()) {
        out.assign(entry);
    } else if (out.back() == ';') {
        out += std::string(entry) + ";";
    } else {
        out += ";" + std::string(entry);
    }
    return {true, out};
}

PathChange remove_path_entry(std::string_view value, std::string_view folder, const EnvironmentLookup& lookup) {
    std::string out;
    bool first = true;
    bool dropped = false;
    for (std::string_view piece : split_path_list(value)) {
        if (!only_blanks(piece) && path_entry_names_folder(piece, folder, lookup)) {
            dropped = true;
            continue;
        }
        if (!first) out.push_back(';');
        out += piece;
        first = false;
    }
    if (!dropped) return {false, std::string(value)};
    return {true, out};
}

std::string path_entry_text(std::string_view install_dir, std::string_view local_app_data, bool allow_variable) {
    const std::size_t n = local_app_data.size();
    if (allow_variable && n > 0 && n < install_dir.size() &&
        equals_ignoring_case(install_dir.substr(0, n), local_app_data) && install_dir[n] == '\\')
        return "%LOCALAPPDATA%" + std::string(install_dir.substr(n));
    return std::string(install_dir);
}

std::string file_name_text(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string parent_folder_text(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string join_names_limited(const std::vector<std::string>& names, std::size_t limit) {
    std::string out;
    const std::size_t shown = names.size() < limit ? names.size() : limit;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += "、";
        out += names[i];
    }
    if (names.size() > shown) out += "、ほか " + std::to_string(names.size() - shown) + " 個";
    return out;
}

bool same_path(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    auto form = [](std::string_view p) {
        std::string absolute = platform::absolute_path(p);
        return normalize_path_text(absolute.empty() ? p : std::string_view(absolute), nullptr);
    };
    return form(a) == form(b);
}

std::string format_process_list(const std::vector<platform::RunningProcess>& processes) {
    std::vector<std::string> items;
    for (const auto& p : processes)
        items.push_back(file_name_text(p.image_path) + "（プロセス " + std::to_string(p.process_id) + "）");
    return join_names_limited(items, 8);
}

}  // namespace quarnel::core::setup
