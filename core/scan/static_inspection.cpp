#include "core/scan/static_inspection.h"

#include <algorithm>
#include <set>

#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/words/exit_codes.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

const char* const kWalkIncomplete = "バンドルの中を全部は読めなかった";
const char* const kCopyDiffers = "写したファイルのハッシュが元と違う（写している間に、元のファイルが変わった可能性がある）";
const char* const kManifestFailed = "バンドル全体のハッシュを計算できない";

std::vector<SheetResult>& sorted_by_sheet(std::vector<SheetResult>& results) {
    std::stable_sort(results.begin(), results.end(),
                     [](const SheetResult& a, const SheetResult& b) { return a.sheet_id < b.sheet_id; });
    return results;
}

}  // namespace

std::string join_relative(std::string_view base, std::string_view relative) {
    std::string out(base);
    for (const std::string& part : split_relative_path(relative)) out = join_path(out, part);
    return out;
}

std::string parent_folder_of(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(relative.substr(0, slash));
}

PeFacts open_plugin_binary(std::string_view path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file) {
        PeFacts facts;
        facts.issues.push_back({"cannot_open", error});
        return facts;
    }
    auto source = make_file_byte_source(std::move(file));
    return read_pe(*source);
}

namespace {

// One pass of the copy over the input: one buffer and one digest serve every
// file, so that the cost of a file is its read and its write.
struct CopyPass {
    platform::FileCopier copier;
    platform::Sha256Stream digest;
};

// Copies one file, hashing its bytes and scanning them for clues (the
// module's only) as they pass; keeps what it read and what it wrote.
bool copy_reading(CopyPass& pass, std::string_view from, std::string_view to, const PluginFile& file,
                  CopyReadings& readings, WorkFolder& work, std::string& copy_error, std::string& error) {
    std::optional<NeedleScanner> scanner;
    if (file.path == readings.module_path) scanner.emplace(kNeedleScanCap);
    pass.digest.restart();
    platform::CopiedFile copied;
    const bool ok = pass.copier.copy(
        from, to,
        [&](std::span<const std::uint8_t> piece) {
            pass.digest.feed(piece);
            if (scanner) scanner->feed(piece);
        },
        copied, copy_error);
    if (!ok) return false;
    auto hex = pass.digest.finish_hex();
    if (!hex) {
        error = file.path + " のハッシュを取れない: " + platform::kSha256FailedText;
        return false;
    }
    readings.hashes.push_back({file.path, file.size, *hex});
    readings.bytes.push_back(copied.bytes);
    work.staged.push_back({file.path, copied.size, copied.last_write_time, *hex});
    if (scanner) readings.clues = scanner->finish();
    return true;
}

}  // namespace

bool copy_to_work_folder(const StaticInspection& inspection, const std::vector<PluginFile>& files, bool bundle,
                         const IntakeOptions& options, WorkFolder& work, CopyReadings& readings,
                         std::string& error) {
    readings.hashes.clear();
    readings.bytes.clear();
    readings.clues.reset();
    work.staged.clear();
    if (!options.work_folder.empty()) {
        work.path = options.work_folder;
    } else {
        std::string run_folder;
        if (!create_run_folder(options.data_folder, run_folder, work.lock, error)) return false;
        work.path = run_folder;
    }
    // Folders are made only below a run folder that is still there: one
    // moved or deleted meanwhile is not made again at its old place.
    auto make_below = [&](const std::string& folder) {
        if (platform::path_kind(work.path) != platform::PathKind::directory) {
            error = "作業フォルダー（" + work.path + "）がない（途中で、移されたか消された）";
            return false;
        }
        return platform::create_directories(folder, error);
    };
    const std::string target = join_path(work.path, options.copy_folder_name);
    if (!make_below(target)) return false;
    work.plugin_path = join_path(target, inspection.name);
    CopyPass pass;
    if (!bundle) {
        if (files.empty()) return platform::copy_file(inspection.path, work.plugin_path, error);
        std::string copy_error;
        if (copy_reading(pass, inspection.path, work.plugin_path, files.front(), readings, work, copy_error, error))
            return true;
        if (error.empty()) error = copy_error;
        return false;
    }
    if (!make_below(work.plugin_path)) return false;
    std::set<std::string> created;
    for (const PluginFile& f : files) {
        const std::string parent = parent_folder_of(f.path);
        if (!parent.empty() && created.insert(parent).second) {
            if (!make_below(join_relative(work.plugin_path, parent))) return false;
        }
        std::string copy_error;
        if (!copy_reading(pass, join_relative(inspection.path, f.path), join_relative(work.plugin_path, f.path), f,
                          readings, work, copy_error, error)) {
            if (error.empty()) error = f.path + " を写せない: " + copy_error;
            return false;
        }
    }
    return true;
}

int static_exit_code(const StaticInspection& inspection) {
    if (!inspection.error.empty()) return kExitInputOrToolError;
    if (inspection.shape == PluginShape::plain_folder) return kExitOk;
    if (!inspection.accepted) return kExitInputOrToolError;
    for (const SheetResult& r : inspection.results)
        if (r.verdict == Verdict::fail) return kExitFailed;
    return kExitOk;
}

void add_package_checks(StaticInspection& inspection) {
    const BundleLayout* layout = inspection.bundle ? &*inspection.bundle : nullptr;
    inspection.results.push_back(check_package_form(inspection.shape, layout));
    inspection.results.push_back(check_moduleinfo_present(inspection.shape, layout));
}

StaticInspection inspect_plugin(std::string_view input_path, const IntakeOptions& options) {
    StaticInspection s;
    s.path = platform::absolute_path(input_path);
    if (s.path.empty()) s.path = std::string(input_path);
    s.name = std::string(file_name_of(s.path));
    auto view = make_os_file_system();
    const PathClass cls = classify_plugin_path(s.name, view->path_kind(s.path));

    std::vector<PluginFile> files;
    bool is_bundle = false;
    switch (cls.kind) {
        case InputKind::bundle_folder: {
            is_bundle = true;
            BundleWalk walk = walk_bundle(*view, s.path);
            s.notes = walk.notes;
            s.bundle = check_bundle_layout(s.name, walk);
            if (!s.bundle->loadable_module.empty()) {
                s.module_path = s.bundle->loadable_module;
                s.pe = open_plugin_binary(join_relative(s.path, s.module_path));
            }
            const ShapeVerdict v = choose_bundle_dll(*s.bundle, s.pe ? &*s.pe : nullptr);
            s.shape = v.shape;
            s.accepted = v.accepted;
            s.reason = {v.code, v.message};
            if (!walk.complete) s.error = kWalkIncomplete;
            files = std::move(walk.files);
            break;
        }
        case InputKind::vst3_file: {
            s.module_path = s.name;
            s.pe = open_plugin_binary(s.path);
            const ShapeVerdict v = check_single_file(*s.pe);
            s.shape = v.shape;
            s.accepted = v.accepted;
            s.reason = {v.code, v.message};
            files.push_back({s.name, s.pe->file_size});
            break;
        }
        case InputKind::dll_file: {
            s.module_path = s.name;
            s.pe = open_plugin_binary(s.path);
            const ShapeVerdict v = check_dll_file(*s.pe);
            s.shape = v.shape;
            s.accepted = v.accepted;
            s.reason = {v.code, v.message};
            return s;
        }
        case InputKind::plain_folder:
            s.shape = PluginShape::plain_folder;
            s.accepted = false;
            s.reason = {kPlainFolderCode, kPlainFolderMessage};
            s.folder = find_vst3_in_folder(*view, s.path, FolderLimits{32, 20000});
            return s;
        default:
            s.shape = static_cast<PluginShape>(cls.kind);
            s.accepted = false;
            s.reason = {cls.code, cls.message};
            return s;
    }

    if (!s.accepted || !s.error.empty()) {
        if (s.shape != PluginShape::unsupported) add_package_checks(s);
        sorted_by_sheet(s.results);
        return s;
    }
    // The input is read once: the copy hashes each file and scans the module
    // for clues on its way, and writes exactly the bytes it hashed. A file
    // that held other than the walk's size when it was copied changed after
    // the walk: what was listed is not what was hashed.
    WorkFolder work;
    CopyReadings readings;
    readings.module_path = s.module_path;
    const bool copied = copy_to_work_folder(s, files, is_bundle, options, work, readings, s.error);
    s.files = std::move(readings.hashes);
    if (!copied) {
        if (!work.path.empty()) s.work_folder = work;
        return s;
    }
    const std::string staged_module = is_bundle ? join_relative(work.plugin_path, s.module_path) : work.plugin_path;
    work.copy_verified = s.files.size() == files.size() && readings.bytes.size() == files.size();
    for (std::size_t i = 0; work.copy_verified && i < files.size(); ++i)
        work.copy_verified = readings.bytes[i] == files[i].size;
    s.work_folder = work;
    if (!work.copy_verified) {
        s.error = kCopyDiffers;
        return s;
    }

    if (is_bundle) {
        auto digest = platform::sha256_hex(bundle_manifest_text(s.files));
        if (!digest || digest->empty()) {
            s.error = kManifestFailed;
            return s;
        }
        s.bundle_sha256 = *digest;
        s.plugin_sha256 = *digest;
    } else {
        s.plugin_sha256 = s.files.front().sha256;
    }
    // From here on only the verified copy is read.
    s.pe = open_plugin_binary(staged_module);
    s.signature = platform::check_code_signature(staged_module);
    if (readings.clues) s.frameworks = guess_frameworks(*readings.clues, &*s.pe);
    add_package_checks(s);
    s.results.push_back(judge_code_signature(s.signature));
    sorted_by_sheet(s.results);
    return s;
}

}  // namespace quarnel::core
