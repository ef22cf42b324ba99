#include "core/store/run_folders.h"

#include <span>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/run_model/run_reader.h"
#include "core/words/run_folder.h"

namespace quarnel::core {

std::vector<std::string> run_folder_ids(std::string_view data_folder) {
    std::vector<std::string> ids;
    const auto entries = platform::list_directory(join_path(data_folder, "runs"));
    if (!entries) return ids;
    for (const platform::DirectoryEntry& e : *entries)
        if (e.kind == platform::PathKind::directory && !e.is_link && is_run_id(e.name)) ids.push_back(e.name);
    return ids;
}

bool holds_saved_run_document(std::string_view run_folder) {
    const std::string path = join_path(run_folder, "run.json");
    if (platform::path_kind(path) != platform::PathKind::file) return false;
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file || file->size() > run_model::kMaxDocumentBytes) return true;
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    if (!text.empty() &&
        !file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size())))
        return true;
    file.reset();
    const auto document = json::parse(text);
    if (!document || !document->is_object()) return true;
    const json::Json* run = json::find(*document, "run");
    if (run == nullptr || !run->is_object()) return true;
    const std::optional<bool> saved = json::get_bool(*run, "saved");
    return !saved.has_value() || *saved;
}

}  // namespace quarnel::core
