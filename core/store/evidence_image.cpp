#include "core/store/evidence_image.h"

#include <span>

#include "core/json/kept_members.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/store/run_record.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kNotEvidencePath = "証跡の画像の場所の形ではない";
constexpr const char* kNotRunFolder = "作業フォルダーが、データの場所の runs の中の、この実行のフォルダーではない";
constexpr const char* kEvidenceFolderGone = "作業フォルダーが、もうない";
constexpr const char* kTooLarge = "画像が大きすぎる（16 MB を超える）";
constexpr const char* kNoEvidenceFolder = "証跡のフォルダーがない、またはリンク";
constexpr const char* kNoImage = "画像のファイルがない、またはリンク";
constexpr const char* kSizeDiffers = "画像の大きさが、記録と違う";
constexpr const char* kUnreadable = "画像を読めない";
constexpr const char* kDigestDiffers = "画像の SHA-256 が、記録と違う（書き換えられたかもしれないので、見せない）";

constexpr std::uint64_t kImageLimit = 16777216;

}  // namespace

std::optional<platform::DirectoryEntry> find_directory_entry(const std::string& folder, std::string_view name,
                                                             platform::PathKind wanted, const DirectoryLister& list) {
    const auto entries = list(folder);
    if (!entries) return std::nullopt;
    for (const platform::DirectoryEntry& e : *entries) {
        if (e.name != name) continue;
        if (e.kind != wanted || e.is_link) return std::nullopt;
        return e;
    }
    return std::nullopt;
}

std::optional<platform::DirectoryEntry> find_directory_entry(const std::string& folder, std::string_view name,
                                                             platform::PathKind wanted) {
    return find_directory_entry(folder, name, wanted, [](std::string_view f) { return platform::list_directory(f); });
}

bool read_evidence_image(const std::string& work_folder, std::string_view file, std::uint64_t recorded_bytes,
                         std::string_view recorded_sha256, std::string& data, std::string& error,
                         const DirectoryLister& list) {
    data.clear();
    if (recorded_bytes > kImageLimit) {
        error = kTooLarge;
        return false;
    }
    const std::string_view name = file.size() > 9 ? file.substr(9) : std::string_view();
    const std::string evidence = join_path(work_folder, "evidence");
    if (!find_directory_entry(work_folder, "evidence", platform::PathKind::directory, list)) {
        error = kNoEvidenceFolder;
        return false;
    }
    const auto entry = find_directory_entry(evidence, name, platform::PathKind::file, list);
    if (!entry) {
        error = kNoImage;
        return false;
    }
    if (entry->size != recorded_bytes) {
        error = kSizeDiffers;
        return false;
    }
    std::string open_error;
    auto image = platform::open_read_only_file(join_path(evidence, name), open_error);
    if (!image || image->size() != recorded_bytes) {
        error = kUnreadable;
        return false;
    }
    std::string bytes(static_cast<std::size_t>(recorded_bytes), '\0');
    if (!bytes.empty() &&
        !image->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) {
        error = kUnreadable;
        return false;
    }
    const auto digest = platform::sha256_hex(bytes);
    if (!digest || to_lower_ascii(*digest) != to_lower_ascii(recorded_sha256)) {
        error = kDigestDiffers;
        return false;
    }
    data = std::move(bytes);
    return true;
}

bool read_evidence_image(const std::string& work_folder, std::string_view file, std::uint64_t recorded_bytes,
                         std::string_view recorded_sha256, std::string& data, std::string& error) {
    return read_evidence_image(work_folder, file, recorded_bytes, recorded_sha256, data, error,
                               [](std::string_view f) { return platform::list_directory(f); });
}

EvidenceImageReader evidence_image_reader(const std::string& data_folder, std::string_view document) {
    std::string run_id;
    // Only the run's id is built of the document.
    static constexpr json::KeptMember kId[] = {{"id", {}}};
    static constexpr json::KeptMember kKept[] = {{"run", kId}};
    json::ParseOptions options;
    options.max_depth = run_model::kMaxDepth;
    if (const auto top = json::parse_kept(document, kKept, nullptr, options); top && top->is_object()) {
        const json::Json* root = &*top;
        const json::Json* run = member_view(root, "run");
        if (const json::Json* id = member_view(run, "id"); id != nullptr && id->is_string()) run_id = id->get<std::string>();
    }
    return evidence_image_reader_of_run(data_folder, run_id);
}

EvidenceImageReader evidence_image_reader_of_run(const std::string& data_folder, std::string_view run_id) {
    // The images are looked for in the run's folder of the data folder given
    // now, whatever folder the run recorded: a data folder copied or moved
    // elsewhere still shows them, and a recorded path is never followed.
    std::string folder = run_folder_of(data_folder, run_id);
    return [folder = std::move(folder)](std::string_view file, std::uint64_t recorded_bytes,
                                        std::string_view recorded_sha256, std::string& out, std::string& error) {
        out.clear();
        if (!is_evidence_image_path(file)) {
            error = kNotEvidencePath;
            return false;
        }
        if (folder.empty()) {
            error = kNotRunFolder;
            return false;
        }
        if (platform::path_kind(folder) != platform::PathKind::directory) {
            error = kEvidenceFolderGone;
            return false;
        }
        return read_evidence_image(folder, file, recorded_bytes, recorded_sha256, out, error);
    };
}

}  // namespace quarnel::core
