#include "core/scan/static_inspection.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <system_error>
#include <thread>

#include "core/platform/content_digest.h"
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
const char* const kRefusedOpen = "バンドルの中に、写さないもの（たどれないリンクなど）がある。何も写していない: ";
const char* const kRefusedMoreOpen = "、ほか ";
const char* const kRefusedMoreClose = " 個";
const char* const kTooLargeOpen = "プラグインが大きすぎるので、写していない（ファイルの合計 ";
const char* const kTooLargeClose = " バイト。写すのは 8 GiB（8589934592 バイト）まで）";
constexpr std::size_t kRefusedNamed = 20;

// What one copy of a plug-in may hold in all: far above any product's
// modules (tens of megabytes) and resources, far below what an endless or
// runaway file would fill a disk with.
constexpr std::uint64_t kCopyLimitBytes = 8589934592ull;

std::string refused_text(const std::vector<RefusedEntry>& refused) {
    std::string text = kRefusedOpen;
    for (std::size_t i = 0; i < refused.size() && i < kRefusedNamed; ++i) {
        if (i > 0) text += "、";
        text += refused[i].path + "（" + refused[i].reason + "）";
    }
    if (refused.size() > kRefusedNamed)
        text += kRefusedMoreOpen + std::to_string(refused.size() - kRefusedNamed) + kRefusedMoreClose;
    return text;
}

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

// One copier and one digest serve every file a worker copies, so that the
// cost of a file is its read and its write.
struct CopyPass {
    platform::FileCopier copier;
    platform::Sha256Stream digest;
    platform::ContentDigest quick;
};

// What the copy of one file found: its digest and the bytes it read, the
// module's clues, or why it failed.
struct CopiedReading {
    bool done = false;
    std::string sha256;
    std::uint64_t bytes = 0;
    std::optional<DllNeedleScan> clues;
    std::optional<std::uint64_t> quick_digest;
    std::string error;
};

// Copies one file, hashing its bytes and scanning them for clues and taking
// their quick digest (the module's only) as they pass.
void copy_reading(CopyPass& pass, std::string_view from, std::string_view to, const PluginFile& file,
                  bool is_module, bool in_bundle, CopiedReading& out) {
    std::optional<NeedleScanner> scanner;
    if (is_module) scanner.emplace(kNeedleScanCap);
    pass.digest.restart();
    pass.quick.restart();
    platform::CopiedFile copied;
    std::string copy_error;
    const bool ok = pass.copier.copy(
        from, to,
        [&](std::span<const std::uint8_t> piece) {
            pass.digest.feed(piece);
            if (scanner) {
                scanner->feed(piece);
                pass.quick.feed(piece);
            }
        },
        copied, copy_error, file.size);
    if (!ok) {
        out.error = in_bundle ? file.path + " を写せない: " + copy_error : copy_error;
        return;
    }
    auto hex = pass.digest.finish_hex();
    if (!hex) {
        out.error = file.path + " のハッシュを取れない: " + platform::kSha256FailedText;
        return;
    }
    out.sha256 = std::move(*hex);
    out.bytes = copied.bytes;
    if (scanner) {
        out.clues = scanner->finish();
        out.quick_digest = pass.quick.finish();
    }
    out.done = true;
}

// Under Wine every opening and creation of a file waits on one server
// process, and a new file costs more there than the read of a small one:
// copying a few files at once keeps that server busy instead of waiting on
// each call in turn. A handful is enough; a bundle of a few files gets one.
constexpr std::size_t kCopyWorkers = 3;
constexpr std::size_t kFilesPerWorker = 64;

// Copies every file, each by the first worker free; `results` in list
// order. After a failure no worker starts a file later in the list, so
// everything before the first failing file is copied and hashed.
void copy_all(const std::string& from_root, const std::string& to_root, const std::vector<PluginFile>& files,
              const std::string& module_path, std::vector<CopiedReading>& results) {
    results.assign(files.size(), CopiedReading{});
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failed{files.size()};
    auto work = [&] {
        CopyPass pass;
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= files.size() || i > first_failed.load()) return;
            const PluginFile& f = files[i];
            copy_reading(pass, join_relative(from_root, f.path), join_relative(to_root, f.path), f,
                         f.path == module_path, true, results[i]);
            if (results[i].done) continue;
            std::size_t seen = first_failed.load();
            while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
            }
        }
    };
    const std::size_t workers = std::clamp<std::size_t>(files.size() / kFilesPerWorker, 1, kCopyWorkers);
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < workers; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers: the copy is only slower
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
}

}  // namespace

bool copy_to_work_folder(const StaticInspection& inspection, const std::vector<PluginFile>& files, bool bundle,
                         const IntakeOptions& options, WorkFolder& work, CopyReadings& readings,
                         std::string& error) {
    readings.hashes.clear();
    readings.bytes.clear();
    readings.clues.reset();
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
    std::vector<CopiedReading> results;
    if (!bundle) {
        if (files.empty()) return platform::copy_file(inspection.path, work.plugin_path, error);
        CopyPass pass;
        results.resize(1);
        copy_reading(pass, inspection.path, work.plugin_path, files.front(), true, false, results.front());
    } else {
        if (!make_below(work.plugin_path)) return false;
        // Every folder first, so that the files can be copied in any order.
        std::set<std::string> created;
        for (const PluginFile& f : files) {
            const std::string parent = parent_folder_of(f.path);
            if (!parent.empty() && created.insert(parent).second) {
                if (!make_below(join_relative(work.plugin_path, parent))) return false;
            }
        }
        copy_all(inspection.path, work.plugin_path, files, readings.module_path, results);
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        CopiedReading& r = results[i];
        if (!r.done) {
            error = r.error;
            return false;
        }
        readings.hashes.push_back({files[i].path, files[i].size, std::move(r.sha256)});
        readings.bytes.push_back(r.bytes);
        if (r.clues) readings.clues = std::move(r.clues);
        if (r.quick_digest) readings.module_digest = r.quick_digest;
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
            if (!walk.refused.empty()) s.error = refused_text(walk.refused);
            else if (!walk.complete) s.error = kWalkIncomplete;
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

    // The listed sizes are checked before anything is copied; the copy of
    // each file then reads no more than its listed size.
    std::uint64_t total = 0;
    for (const PluginFile& f : files) total = f.size > UINT64_MAX - total ? UINT64_MAX : total + f.size;
    if (s.accepted && s.error.empty() && total > kCopyLimitBytes)
        s.error = kTooLargeOpen + std::to_string(total) + kTooLargeClose;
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
    work.module_digest = readings.module_digest;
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
