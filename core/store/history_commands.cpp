#include "core/store/history_commands.h"

#include <algorithm>
#include <functional>
#include <span>

#include "core/json/json.h"
#include "core/platform/environment.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/run_model/run_reader.h"
#include "core/store/run_folders.h"
#include "core/words/exit_codes.h"
#include "core/words/owner_record.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kCannotOpen = "履歴を開けません: ";
constexpr const char* kCannotRead = "履歴を読めません: ";
constexpr const char* kNoHistory = "保存してある実行がありません。\n";
constexpr const char* kRunUnreadable = "保存した実行を読めません: ";
constexpr const char* kRunDamagedOpen = "保存した実行の記録を使えません（実行 ";
constexpr const char* kDocumentWord = "実行の記録";
constexpr const char* kCannotRestoreOpen = "作業フォルダーに、履歴の記録から run.json を戻せません（";
constexpr const char* kFolderGone = "（作業フォルダーは、もうありません。証跡とダンプは、見られません）\n";
constexpr const char* kDeleting = "消します: 実行 ";
constexpr const char* kNotOwnFolderOpen = "  記録にある作業フォルダーは、消しません（";
constexpr const char* kNotOwnFolderMiddle = " の直下の、この実行のフォルダーではない: ";
constexpr const char* kFolderMissingOpen = "  作業フォルダー: もうありません（";
constexpr const char* kFolderLine = "  作業フォルダー: ";
constexpr const char* kRemoveFailedOpen = "作業フォルダーを消せません（";
constexpr const char* kRemoveFailedClose = "\n";
constexpr const char* kRemoveFailedRowsGoneOpen =
    "。データベースの行は、消してあります（フォルダーは、履歴にない実行のフォルダーとして残っている。使っているプログラムを終えてから、"
    "quarnel-cli delete ";
constexpr const char* kRemoveFailedRowsGoneClose = " で消せます）\n";
constexpr const char* kRowsKeptClose = "。何も消していません（作業フォルダーも、そのまま）\n";
constexpr const char* kRemovedFiles = "  消したもの: ファイル ";
constexpr const char* kRemovedFolders = "、フォルダー ";
constexpr const char* kRemovedLinks = "、リンク ";
constexpr const char* kLinksKept = "（リンクの先は、消していません）";
constexpr const char* kRowsDeleted = "  データベースの行を消しました\n";
constexpr const char* kRowsFailedOpen = "データベースの行を消せません（";
constexpr const char* kUnsavedRun = "（履歴にない実行のフォルダー）\n";
constexpr const char* kNothingDeleted = "何も消していません（名前の全部が実行に当たったときだけ消します）\n";
constexpr const char* kFolderInUse = "実行かスキャンが、いま使っている（終わってから、やり直してください）";
constexpr const char* kDocumentTooLarge = "ファイルが大きすぎる: ";
constexpr const char* kDocumentUnreadable = "ファイルを読めない: ";
constexpr const char* kNeitherFileNorRun = "ファイルでもなく、保存してある実行もない: ";
constexpr const char* kNoSuchFile = "ファイルがない: ";
constexpr const char* kFileUnreachableOpen = "ファイルを見られない（";
constexpr const char* kFileUnreachableClose = "）: ";
constexpr const char* kStoredRunUnreadable = "保存した実行を読めない: ";
constexpr const char* kFolderDocumentOpen = "作業フォルダーの run.json（";
constexpr const char* kEmptyDocumentRestored = "）が空（0 バイト）だったので、履歴の記録から戻した";
constexpr const char* kEmptyDocumentKept = "）が空（0 バイト）。履歴の記録から戻せません: ";
constexpr const char* kDamagedDocumentRestored = "）が壊れていた（実行の記録として読めない）ので、履歴の記録から戻した";
constexpr const char* kDamagedDocumentKept = "）が壊れている（実行の記録として読めない）。履歴の記録から戻せません: ";
constexpr const char* kMissingDocumentRestored =
    "）がなかった（保存の途中で止められたのかもしれない）ので、履歴の記録から戻した";
constexpr const char* kOtherDocumentRestored =
    "）が、履歴にあるこの実行の記録と違っていた（別の記録か、書き換えられたもの）ので、履歴の記録から戻した";
constexpr const char* kOtherDocumentKept =
    "）が、履歴にあるこの実行の記録と違う（別の記録か、書き換えられたもの）。履歴の記録から戻せません: ";
constexpr const char* kKeptOpen = "（前の中身は、";
constexpr const char* kKeptClose = " に残した）\n";
constexpr const char* kFolderKeptName = "run.json.damaged";
constexpr const char* kHistoryKeptName = "history-run.json.damaged";
constexpr int kKeptNames = 99;
constexpr const char* kNoKeptName = "残す名前が、どれも使われている";
constexpr const char* kCopyEmpty = "空（0 バイト）";
constexpr const char* kCopyOtherRunOpen = "この実行の記録ではない（実行の ID が ";
constexpr const char* kCopyClose = "）";
constexpr const char* kCopyUnreadable = "実行の記録として読めない: ";
constexpr const char* kCopyDigestDiffers = "保存したときの記録と違う（SHA-256 が合わない）";
constexpr const char* kCopyFactsDiffer = "保存したときの記録と違う（ビルドのハッシュか、始めた時刻が違う）";
constexpr const char* kHistoryDamagedOpen = "履歴にあるこの実行の記録が壊れている（";
constexpr const char* kHistoryRestoredOpen = "履歴にあるこの実行の記録が壊れていた（";
constexpr const char* kHistoryRestoredMiddle = "）ので、作業フォルダーの run.json（";
constexpr const char* kHistoryRestoredClose = "）から戻した（壊れていた記録は、";
constexpr const char* kHistoryUsedMiddle = "）。作業フォルダーの run.json（";
constexpr const char* kHistoryUsedClose = "）は保存したときの記録なので、それを使った。履歴の記録は、戻せなかった: ";
constexpr const char* kNoFolderCopyOpen = "）。作業フォルダー（";
constexpr const char* kNoFolderCopyClose = "）もないので、戻せない（何も変えていない）\n";
constexpr const char* kNoDocumentCopyOpen = "）。作業フォルダーの run.json（";
constexpr const char* kNoDocumentCopyClose = "）もないので、戻せない（何も変えていない）\n";
constexpr const char* kUnreadCopyClose = "）を読めないので、戻せない（何も変えていない）\n";
constexpr const char* kOddCopyClose = "ので、戻せない（何も変えていない）\n";
constexpr const char* kBothCopiesOpen = "履歴にあるこの実行の記録（";
constexpr const char* kBothCopiesMiddle = "）も、作業フォルダーの run.json（";
constexpr const char* kBothCopiesClose = "）も、保存したときの記録ではない。どちらも変えていない\n";
constexpr const char* kSameCopiesOpen = "履歴にあるこの実行の記録も、作業フォルダーの run.json（";
constexpr const char* kSameCopiesMiddle = "）も同じで、保存したときの記録ではない（";
constexpr const char* kSameCopiesClose = "）。どちらも変えていない\n";
constexpr const char* kOddDocumentWord = "作業フォルダーの run.json";
constexpr const char* kOddDocumentClose = "。戻していない（ここに見せているのは、履歴の記録）\n";
constexpr const char* kDataFolderOpen = "データのフォルダー（";
constexpr const char* kDataFolderMissingClose =
    "）がない（--data-dir か QUARNEL_DATA_DIR の名前の打ち間違いか、つながっていない共有フォルダーかもしれない）";
constexpr const char* kDataFolderUnreachable = "）を開けない: ";
constexpr const char* kDataFolderNotYetOpen = "（データのフォルダー ";
constexpr const char* kDataFolderNotYetClose = " は、まだない。最初の run で作られる）";
constexpr const char* kHistoryGoneOpen = "履歴（";
constexpr const char* kHistoryGoneMiddle = "）がないのに、runs に保存した実行のフォルダーが ";
constexpr const char* kHistoryGoneClose =
    " 個ある（履歴が消されたか、移されたのかもしれない。その実行は、フォルダーの run.json にだけ残っている）\n";
constexpr const char* kLeftoverOpen = "\n履歴にない実行のフォルダーが ";
constexpr const char* kLeftoverClose =
    " 個、残っています（スキャンか、途中で止められたか保存できなかった実行が残したもの。履歴にないので、見直せない）。"
    "消すには:\n";

constexpr std::uint64_t kDocumentLimit = 67108864;

CommandOutput failed(std::string stderr_text) {
    CommandOutput out;
    out.exit_code = kExitInputOrToolError;
    out.stderr_text = std::move(stderr_text);
    return out;
}

// Step 4 with a fresh list of run ids; false with the text for standard error.
bool select_run_id(HistoryDatabase& db, std::string_view reference, std::string& run_id, std::string& error_text) {
    std::string error;
    const std::vector<std::string> ids = db.list_run_ids(error);
    if (!error.empty()) {
        error_text = kCannotRead + error + "\n";
        return false;
    }
    const RunSelection selection = resolve_run_selector(reference, ids);
    if (selection.run_id.empty()) {
        error_text = selection_error_text(selection);
        return false;
    }
    run_id = selection.run_id;
    return true;
}

// Step 5; false with the text for standard error.
std::optional<StoredRun> load_run(HistoryDatabase& db, const std::string& run_id, std::string& error_text) {
    std::string error;
    auto run = db.load_history_run(run_id, error);
    if (!error.empty()) error_text = kCannotRead + error + "\n";
    else if (!run) error_text = kRunUnreadable + run_id + "\n";
    return run;
}

// The stored summary names the folder the run was made in; a data folder
// copied or moved since has the run's folder elsewhere. Every mention of the
// recorded folder (its own line, evidence and dump paths beneath it) is
// turned into the folder in use: only where the recorded text ends or a
// path goes on beneath it, never inside a longer name.
std::string with_folder_in_use(std::string text, std::string_view recorded, std::string_view in_use) {
    if (recorded.empty() || in_use.empty() || recorded == in_use) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(recorded); at != std::string::npos; at = text.find(recorded, at + 1)) {
        const std::size_t end = at + recorded.size();
        if (end < text.size() && text[end] != '\\' && text[end] != '/' && text[end] != '\n' && text[end] != '\r') continue;
        if (at < from) continue;
        out.append(text, from, at - from);
        out.append(in_use);
        from = end;
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

CommandOutput error_output(const HistoryError& error) { return failed(kCannotOpen + error.message + "\n"); }

CommandOutput query_error_output(std::string_view error) { return failed(kCannotRead + std::string(error) + "\n"); }

std::string data_folder_text(std::string_view data_folder, DataFolderState& state) {
    state = DataFolderState::present;
    const std::string data = absolute_data_dir(data_folder);
    if (data.empty()) return {};
    const std::uint32_t code = platform::path_lookup_error(data);
    if (code == 0) return {};
    if (code != 2 && code != 3) {
        state = DataFolderState::unreachable;
        return kDataFolderOpen + data + kDataFolderUnreachable + platform::os_error_text(code);
    }
    std::string place = portable_data_dir();
    if (place.empty()) {
        const std::string local = platform::local_app_data_folder();
        if (!local.empty()) place = join_path(local, "PluginQuarnel");
    }
    if (!place.empty() && equals_ignoring_case(strip_long_path_prefix(platform::absolute_path(place)),
                                               strip_long_path_prefix(data))) {
        state = DataFolderState::not_yet;
        return kDataFolderNotYetOpen + data + kDataFolderNotYetClose;
    }
    state = DataFolderState::missing;
    return kDataFolderOpen + data + kDataFolderMissingClose;
}

std::string data_folder_problem(std::string_view data_folder) {
    DataFolderState state = DataFolderState::present;
    std::string text = data_folder_text(data_folder, state);
    return state == DataFolderState::missing || state == DataFolderState::unreachable ? text : std::string();
}

std::string missing_history_reference_text(std::string_view reference, std::string_view data_folder) {
    std::string text = kNeitherFileNorRun + std::string(reference);
    if (const std::string problem = data_folder_problem(data_folder); !problem.empty()) text += "。" + problem;
    return text;
}

std::string missing_document_file_text(std::string_view reference) {
    const bool path_like = reference.find_first_of("\\/:") != std::string_view::npos ||
                           ends_with_ignoring_case(reference, ".json");
    if (!path_like) return {};
    const std::uint32_t code = platform::path_lookup_error(reference);
    if (code == 0) return {};
    if (code == 2 || code == 3) return kNoSuchFile + std::string(reference);
    return kFileUnreachableOpen + platform::os_error_text(code) + kFileUnreachableClose + std::string(reference);
}

std::string selection_error_text(const RunSelection& selection) {
    std::string t = selection.message + "\n";
    for (const std::string& id : selection.candidates) t += "  " + id + "\n";
    return t;
}

std::unique_ptr<HistoryDatabase> open_history_for_command(std::string_view data_folder, CommandOutput& failure) {
    HistoryError error;
    auto db = open_default_history_db(data_folder, HistoryOpenMode::existing_only, error);
    if (db) return db;
    if (error.code != "missing") {
        failure = error_output(error);
        return db;
    }
    // A mistyped or unreachable data folder is named, as `history` names it:
    // "no runs" would send the user looking for runs that are elsewhere.
    const std::string problem = data_folder_problem(data_folder);
    failure = failed(problem.empty() ? std::string(kNoHistory) : problem + "\n");
    return db;
}

std::optional<StoredRun> select_stored_run(HistoryDatabase& db, std::string_view reference, CommandOutput& failure) {
    std::string run_id, error_text;
    if (!select_run_id(db, reference, run_id, error_text)) {
        failure = failed(error_text);
        return std::nullopt;
    }
    auto run = load_run(db, run_id, error_text);
    if (!run) failure = failed(error_text);
    return run;
}

namespace {

enum class DocumentInFolder { missing, same, unread, empty, damaged, other };

// What the run folder's run.json file holds against the history's text: the
// same text, nothing (what a power loss after the move leaves), bytes that
// are no document (a write the system never finished: cut short, or zeros in
// its place), or a document that is not the stored one (another run's, `{}`,
// one edited by hand). One that cannot be read is left alone.
DocumentInFolder document_in_folder(const std::string& path, std::string_view stored, std::string& text) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file) return DocumentInFolder::unread;
    if (file->size() == 0) return DocumentInFolder::empty;
    if (file->size() > run_model::kMaxDocumentBytes) return DocumentInFolder::other;
    text.assign(static_cast<std::size_t>(file->size()), '\0');
    if (!file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()))) {
        text.clear();
        return DocumentInFolder::unread;
    }
    if (text == stored) return DocumentInFolder::same;
    const auto document = json::parse(text);
    return document && document->is_object() ? DocumentInFolder::other : DocumentInFolder::damaged;
}

// Why a copy of a run's document is not the one its save wrote; empty when it
// is. A run saved with a digest is told by it byte for byte; one saved before
// digests were kept, by what else its save recorded: a run document of this
// run's id, of the stored build, started at the stored time.
std::string unsound_reason(std::string_view text, const StoredRun& run) {
    if (!run.document_sha256.empty()) {
        const auto digest = platform::sha256_hex(text);
        if (digest && *digest == run.document_sha256) return {};
    }
    if (text.empty()) return kCopyEmpty;
    RunRecord record;
    std::string error;
    const bool imported = import_run_result(text, record, error);
    if (!record.run_id.empty() && record.run_id != run.id) return kCopyOtherRunOpen + record.run_id + kCopyClose;
    if (!imported) return kCopyUnreadable + error;
    if (!run.document_sha256.empty()) return kCopyDigestDiffers;
    if (record.hash != run.hash || record.started_at != run.started_at) return kCopyFactsDiffer;
    return {};
}

// A copy that is not the run's, kept beside run.json under a name of its own
// and never over another file: `write_piece` writes it into the piece given.
// Its path, or empty with the reason when it could not be kept.
std::string keep_beside(const std::string& folder, std::string_view name,
                        const std::function<bool(const std::string&, std::string&)>& write_piece, std::string& error) {
    const std::string base = join_path(folder, name);
    const std::string piece = platform::temporary_path_beside(base);
    if (!write_piece(piece, error)) return {};
    for (int n = 1; n <= kKeptNames; ++n) {
        const std::string kept = n == 1 ? base : base + "-" + std::to_string(n);
        bool existed = false;
        if (platform::move_file_into_place(piece, kept, existed, error)) return kept;
        if (!existed) break;
        error = kNoKeptName;
    }
    std::string ignored;
    platform::delete_file(piece, ignored);
    return {};
}

// The history's copy is not the run's: the folder's run.json serves when it
// is, and the history's text is made whole from it, the damaged text kept
// beside. Where neither is, nothing is changed.
std::string reconcile_from_folder(HistoryDatabase& db, StoredRun& run, const std::string& folder,
                                  const std::string& path, DocumentInFolder found, std::string text,
                                  const std::string& history_why) {
    switch (found) {
        case DocumentInFolder::missing:
            return kHistoryDamagedOpen + history_why + kNoDocumentCopyOpen + path + kNoDocumentCopyClose;
        case DocumentInFolder::unread:
            return kHistoryDamagedOpen + history_why + kNoDocumentCopyOpen + path + kUnreadCopyClose;
        case DocumentInFolder::same:
            return kSameCopiesOpen + path + kSameCopiesMiddle + history_why + kSameCopiesClose;
        default:
            break;
    }
    const std::string folder_why = unsound_reason(text, run);
    if (!folder_why.empty())
        return kBothCopiesOpen + history_why + kBothCopiesMiddle + path + "、" + folder_why + kBothCopiesClose;
    std::string damaged = std::move(run.document);
    run.document = std::move(text);
    const std::string used = kHistoryDamagedOpen + history_why + kHistoryUsedMiddle + path + kHistoryUsedClose;
    std::string error;
    const std::string kept = keep_beside(
        folder, kHistoryKeptName,
        [&](const std::string& piece, std::string& e) { return platform::write_file(piece, damaged, e); }, error);
    if (kept.empty()) return used + error + "\n";
    if (!db.replace_run_document(run.id, damaged, run.document, error)) {
        std::string ignored;
        platform::delete_file(kept, ignored);
        return used + error + "\n";
    }
    return kHistoryRestoredOpen + history_why + kHistoryRestoredMiddle + path + kHistoryRestoredClose + kept +
           kKeptClose;
}

// A stored run has two copies of its document: the history's and run.json in
// its folder, written from the same text. The sound one (the one its save
// wrote) serves the command; the other, when damaged or missing, is made
// whole again from it, and what stood there is kept beside, so that nothing
// anyone may still want is lost. Where neither is sound nothing is changed:
// the command goes on with the history's text, and it is said. Something
// other than a file in run.json's place is left and said. A folder a live run
// still holds is left to that run. A restore that cannot be made (a
// read-only data folder, a locked history) is said, so that nobody takes
// either copy for whole; the command itself still serves.
std::string reconcile_run_document(HistoryDatabase& db, std::string_view data_folder, StoredRun& run) {
    const std::string history_why = unsound_reason(run.document, run);
    const std::string folder = run_folder_of(data_folder, run.id);
    if (folder.empty() || platform::path_kind(folder) != platform::PathKind::directory)
        return history_why.empty() ? std::string()
                                   : kHistoryDamagedOpen + history_why + kNoFolderCopyOpen + folder + kNoFolderCopyClose;
    const std::string path = join_path(folder, "run.json");
    const platform::PathKind kind = platform::path_kind(path);
    if (kind == platform::PathKind::directory || kind == platform::PathKind::device) {
        const std::string odd = platform::not_a_file_text(kOddDocumentWord, path);
        return history_why.empty() ? odd + kOddDocumentClose
                                   : kHistoryDamagedOpen + history_why + "）。" + odd + kOddCopyClose;
    }
    std::string text;
    const DocumentInFolder found = kind == platform::PathKind::file ? document_in_folder(path, run.document, text)
                                                                    : DocumentInFolder::missing;
    if (!history_why.empty()) return reconcile_from_folder(db, run, folder, path, found, std::move(text), history_why);
    if (found == DocumentInFolder::same || found == DocumentInFolder::unread) return {};
    if (!run_folder_lock_is_free(folder)) return {};
    std::string error, kept;
    // What stood in run.json is kept before it is written over.
    if (found == DocumentInFolder::damaged || found == DocumentInFolder::other) {
        kept = keep_beside(
            folder, kFolderKeptName,
            [&](const std::string& piece, std::string& e) { return platform::copy_file(path, piece, e); }, error);
        if (kept.empty())
            return kFolderDocumentOpen + path +
                   (found == DocumentInFolder::damaged ? kDamagedDocumentKept : kOtherDocumentKept) + error + "\n";
    }
    const bool restored = platform::write_file_replacing(path, run.document, error);
    if (!restored && !kept.empty()) {
        std::string ignored;
        platform::delete_file(kept, ignored);
    }
    const std::string said = kept.empty() ? std::string("\n") : kKeptOpen + kept + kKeptClose;
    switch (found) {
        case DocumentInFolder::empty:
            return kFolderDocumentOpen + path +
                   (restored ? kEmptyDocumentRestored + said : kEmptyDocumentKept + error + "\n");
        case DocumentInFolder::damaged:
            return kFolderDocumentOpen + path +
                   (restored ? kDamagedDocumentRestored + said : kDamagedDocumentKept + error + "\n");
        case DocumentInFolder::other:
            return kFolderDocumentOpen + path +
                   (restored ? kOtherDocumentRestored + said : kOtherDocumentKept + error + "\n");
        default:
            return restored ? kFolderDocumentOpen + path + kMissingDocumentRestored + said
                            : kCannotRestoreOpen + path + "）: " + error + "\n";
    }
}

// What is so of a data folder that holds no history, beside the empty
// listing: nothing when the folder is there; else it is named as missing or
// unreachable, which is a failure (`failed`) unless it is the default place
// that a first run makes.
std::string data_folder_note(std::string_view data_folder, bool& failed) {
    DataFolderState state = DataFolderState::present;
    const std::string text = data_folder_text(data_folder, state);
    failed = state == DataFolderState::missing || state == DataFolderState::unreachable;
    return text.empty() ? text : text + "\n";
}

// A data folder without its history whose run folders hold saved runs'
// documents lost the history they were saved to: said with their number.
std::string history_gone_note(std::string_view data_folder) {
    const std::string data = absolute_data_dir(data_folder);
    if (data.empty()) return {};
    std::size_t saved = 0;
    for (const std::string& id : run_folder_ids(data))
        if (holds_saved_run_document(join_path(join_path(data, "runs"), id))) ++saved;
    if (saved == 0) return {};
    return kHistoryGoneOpen + join_path(data, "quarnel.db") + kHistoryGoneMiddle + std::to_string(saved) +
           kHistoryGoneClose;
}

}  // namespace

std::optional<StoredRun> load_stored_run_for_command(std::string_view data_folder, std::string_view reference,
                                                     CommandOutput& failure) {
    auto db = open_history_for_command(data_folder, failure);
    if (!db) return std::nullopt;
    auto run = select_stored_run(*db, reference, failure);
    if (run) failure.stderr_text = reconcile_run_document(*db, data_folder, *run);
    return run;
}

std::vector<std::string> leftover_run_ids(std::string_view data_folder, const std::vector<std::string>& stored_ids) {
    std::vector<std::string> ids;
    const std::string data = absolute_data_dir(data_folder);
    if (data.empty()) return ids;
    const std::string runs = join_path(data, "runs");
    for (const std::string& id : run_folder_ids(data)) {
        if (std::find(stored_ids.begin(), stored_ids.end(), id) != stored_ids.end()) continue;
        // A folder a live run or scan holds is that program's for now.
        const std::string lock = run_folder_lock_path(join_path(runs, id));
        if (platform::file_is_held(lock) || lock_owner_alive(lock)) continue;
        ids.push_back(id);
    }
    return ids;
}

std::string leftover_runs_text(const std::vector<std::string>& ids, std::string_view data_folder) {
    if (ids.empty()) return {};
    std::string t = kLeftoverOpen + std::to_string(ids.size()) + kLeftoverClose;
    const std::string where = data_folder.empty() ? std::string() : " --data-dir \"" + std::string(data_folder) + "\"";
    for (const std::string& id : ids) t += "  quarnel-cli delete " + id + where + "\n";
    return t;
}

CommandOutput history_list_command(const std::string& data_folder, std::string_view filter, std::uint64_t limit,
                                   bool json) {
    HistoryError open_error;
    std::vector<HistoryRow> rows;
    std::vector<std::string> stored;
    auto db = open_default_history_db(data_folder, HistoryOpenMode::existing_only, open_error);
    if (!db && open_error.code != "missing") return error_output(open_error);
    if (db) {
        std::string error;
        rows = db->list_history_runs(filter, limit, error);
        if (!error.empty()) return query_error_output(error);
        stored = db->list_run_ids(error);
        if (!error.empty()) return query_error_output(error);
    }
    CommandOutput out;
    out.stdout_text = json ? history_list_json(rows, filter, limit) : history_list_text(rows);
    if (!db) {
        // The empty listing stays; what is so beside it is said: a folder
        // that is not there or cannot be reached (nothing could be listed),
        // or run folders of saved runs whose history is gone.
        bool failed = false;
        out.stderr_text = data_folder_note(data_folder, failed);
        if (failed) {
            out.exit_code = kExitInputOrToolError;
            return out;
        }
        out.stderr_text += history_gone_note(data_folder);
    }
    // Run folders that no row holds (a scan's, a run killed or left unsaved)
    // are named, so that nothing in the data folder stays unseen. The JSON
    // listing stays the rows alone.
    const std::string leftovers = leftover_runs_text(leftover_run_ids(data_folder, stored), data_folder);
    if (json) out.stderr_text += leftovers.empty() ? std::string() : leftovers.substr(1);
    else out.stdout_text += leftovers;
    return out;
}

CommandOutput show_command(const std::string& data_folder, std::string_view reference, bool json) {
    CommandOutput failure;
    const auto run = load_stored_run_for_command(data_folder, reference, failure);
    if (!run) return failure;
    CommandOutput out;
    out.stderr_text = failure.stderr_text;
    if (json) {
        // The document goes out only as the exports and the comparison would
        // take it: a damaged one is refused, never printed as it stands.
        run_model::Document checked;
        std::string error;
        if (!run_model::read_run_document(run->document, checked, error, run_model::export_reading()))
            return failed(kRunDamagedOpen + run->id + "）: " + error + "\n" + out.stderr_text);
        out.stdout_text = run->document;
        return out;
    }
    const std::string own = run_folder_of(data_folder, run->id);
    const std::string recorded = strip_long_path_prefix(run->work_folder);
    out.stdout_text = with_folder_in_use(with_folder_in_use(run->summary, "\\\\?\\" + recorded, own), recorded, own);
    if (platform::path_kind(own) != platform::PathKind::directory) out.stdout_text += kFolderGone;
    return out;
}

CommandOutput delete_command(const std::string& data_folder, const std::vector<std::string>& references) {
    return delete_command(data_folder, references, [](std::string_view path, platform::RemovalCounts& counts,
                                                      std::string& error) {
        return platform::remove_directory_tree(path, counts, error);
    });
}

namespace {

// The run's folder removed, with the lines of what went; false (and the
// failure on standard error, ended by `failed_close`) when it could not be.
bool remove_run_folder(const std::string& folder, const RunFolderRemover& remove_folder, CommandOutput& out,
                       std::string_view failed_close = kRemoveFailedClose) {
    if (platform::path_kind(folder) == platform::PathKind::missing) {
        out.stdout_text += kFolderMissingOpen + folder + "）\n";
        return true;
    }
    out.stdout_text += kFolderLine + folder + "\n";
    platform::RemovalCounts counts;
    std::string error;
    if (!remove_folder(folder, counts, error)) {
        out.stderr_text += kRemoveFailedOpen + folder + "）: " + error + std::string(failed_close);
        return false;
    }
    out.stdout_text += kRemovedFiles + std::to_string(counts.files) + kRemovedFolders + std::to_string(counts.folders);
    if (counts.links > 0) out.stdout_text += kRemovedLinks + std::to_string(counts.links) + kLinksKept;
    out.stdout_text += "\n";
    // A lock an interrupted run left beside its folder goes with it.
    run_folder_lock_is_free(folder);
    return true;
}

// A run folder without history rows (a scan's, an unsaved run's, or one an
// interrupted run left), named by its whole run id: its path when it is
// there, else empty.
std::string unsaved_run_folder(const std::string& data_folder, std::string_view reference) {
    const std::string folder = run_folder_of(data_folder, reference);
    if (folder.empty() || platform::path_kind(folder) != platform::PathKind::directory) return {};
    return folder;
}

// Removed when no run or scan holds it; false when it could not be.
bool delete_unsaved_run(const std::string& folder, std::string_view run_id, const RunFolderRemover& remove_folder,
                        CommandOutput& out) {
    out.stdout_text += kDeleting + std::string(run_id) + kUnsavedRun;
    if (!run_folder_lock_is_free(folder)) {
        out.stderr_text += kRemoveFailedOpen + folder + "）: " + kFolderInUse + "\n";
        return false;
    }
    return remove_run_folder(folder, remove_folder, out);
}

// A whole run id that the history does not list.
bool unlisted_run_id(std::string_view reference, const std::vector<std::string>& ids) {
    return is_run_id(reference) && std::find(ids.begin(), ids.end(), reference) == ids.end();
}

// One run a delete command removes: a stored run by its id, or a folder
// without rows (`unsaved_folder` set).
struct DeleteTarget {
    std::string id;
    std::string unsaved_folder;
};

// The stored run removed: its rows first, in one transaction that waits for
// no other program's lock beyond the usual time, then its folder. A refusal
// of the history (another program holds its lock, a read-only file) removes
// nothing; a folder that will not go once the rows are gone is left as a
// folder without rows, named with the command that removes it. False when
// either failed.
bool delete_stored_run(HistoryDatabase& db, const std::string& data_folder, const StoredRun& run,
                       const RunFolderRemover& remove_folder, CommandOutput& out) {
    out.stdout_text += kDeleting + run.id + "（" + run.name;
    if (!run.version.empty()) out.stdout_text += " " + run.version;
    out.stdout_text += "、" + run.started_at + "）\n";
    std::string error;
    if (!db.delete_history_run(run.id, error)) {
        out.stderr_text += kRowsFailedOpen + run.id + "）: " + error + kRowsKeptClose;
        return false;
    }
    out.stdout_text += kRowsDeleted;
    // The run's folder is the one the data folder given has for its id,
    // and it is removed whatever path the row records; a recorded path
    // elsewhere (tampered, or the data folder moved) is never followed.
    // The lines name the folder removed first, then the recorded one left.
    const std::string own = run_folder_of(data_folder, run.id);
    const std::string where = data_folder.empty() ? std::string() : " --data-dir \"" + data_folder + "\"";
    const bool removed =
        own.empty() || remove_run_folder(own, remove_folder, out,
                                         kRemoveFailedRowsGoneOpen + run.id + where + kRemoveFailedRowsGoneClose);
    const std::string data = absolute_data_dir(data_folder);
    if (!is_run_folder(data, run.id, run.work_folder))
        out.stdout_text += kNotOwnFolderOpen + join_path(data, "runs") + kNotOwnFolderMiddle + run.work_folder + "）\n";
    return removed;
}

}  // namespace

CommandOutput delete_command(const std::string& data_folder, const std::vector<std::string>& references,
                             const RunFolderRemover& remove_folder) {
    HistoryError open_error;
    auto db = open_default_history_db(data_folder, HistoryOpenMode::existing_only, open_error);
    if (!db && open_error.code != "missing") return error_output(open_error);
    if (!db) {
        // A data folder that is not there holds nothing to remove.
        if (const std::string problem = data_folder_problem(data_folder); !problem.empty()) return failed(problem + "\n");
        if (references.empty()) return failed(kNoHistory);
    }
    // Every name is resolved before anything is removed: a name that is
    // mistyped, or names nothing, refuses the whole command, so that no run
    // goes because it was named beside one that was not found. Two names of
    // one run remove it once.
    std::vector<DeleteTarget> targets;
    std::string refusals;
    std::vector<std::string> ids;
    if (db) {
        std::string query_error;
        ids = db->list_run_ids(query_error);
        if (!query_error.empty()) return query_error_output(query_error);
    }
    bool no_history_said = false;
    for (const std::string& reference : references) {
        DeleteTarget target;
        if (!db || unlisted_run_id(reference, ids)) {
            // Without a history only folders without rows can be meant.
            target.unsaved_folder = unsaved_run_folder(data_folder, reference);
            if (!target.unsaved_folder.empty()) {
                target.id = reference;
            } else if (!db) {
                if (!no_history_said) refusals += kNoHistory;
                no_history_said = true;
                continue;
            }
        }
        if (target.id.empty()) {
            // A name resolves to an id the history lists; the run itself is
            // read only when its turn comes, so that a long list of names
            // never holds every document at once.
            std::string error_text;
            if (!select_run_id(*db, reference, target.id, error_text)) {
                refusals += error_text;
                continue;
            }
        }
        const bool named_before = std::any_of(targets.begin(), targets.end(),
                                              [&](const DeleteTarget& t) { return t.id == target.id; });
        if (!named_before) targets.push_back(std::move(target));
    }
    // The names that did resolve are said to be kept, not only the others refused.
    if (!refusals.empty()) return failed(targets.empty() ? refusals : refusals + kNothingDeleted);

    CommandOutput out;
    bool failed_any = false;
    for (const DeleteTarget& target : targets) {
        // A removal that fails keeps that run whole and goes on with the
        // others; so does a run another program deleted meanwhile.
        if (!target.unsaved_folder.empty()) {
            if (!delete_unsaved_run(target.unsaved_folder, target.id, remove_folder, out)) failed_any = true;
            continue;
        }
        std::string error_text;
        const auto run = load_run(*db, target.id, error_text);
        if (!run || !delete_stored_run(*db, data_folder, *run, remove_folder, out)) {
            out.stderr_text += error_text;
            failed_any = true;
        }
    }
    out.exit_code = failed_any ? kExitInputOrToolError : kExitOk;
    return out;
}

bool load_run_document(const std::string& reference, const std::string& data_folder, std::string& document,
                       std::string& error, std::string* note) {
    const platform::PathKind kind = platform::path_kind(reference);
    // A device or a pipe named where a run's document belongs is neither a
    // document nor a run id.
    if (kind == platform::PathKind::device) {
        error = platform::not_a_file_text(kDocumentWord, reference);
        return false;
    }
    if (kind == platform::PathKind::file) {
        auto file = platform::open_read_only_file(reference, error);
        if (!file) return false;
        if (file->size() > kDocumentLimit) {
            error = kDocumentTooLarge + reference;
            return false;
        }
        document.assign(static_cast<std::size_t>(file->size()), '\0');
        if (!document.empty() &&
            !file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(document.data()),
                                                      document.size()))) {
            document.clear();
            error = kDocumentUnreadable + reference;
            return false;
        }
        return true;
    }
    if (std::string missing = missing_document_file_text(reference); !missing.empty()) {
        error = std::move(missing);
        return false;
    }
    HistoryError open_error;
    auto db = open_default_history_db(data_folder, HistoryOpenMode::existing_only, open_error);
    if (!db) {
        error = open_error.code == "missing" ? missing_history_reference_text(reference, data_folder)
                                             : open_error.message;
        return false;
    }
    std::string run_id, error_text;
    if (!select_run_id(*db, reference, run_id, error_text)) {
        while (!error_text.empty() && error_text.back() == '\n') error_text.pop_back();
        error = error_text;
        return false;
    }
    std::string query_error;
    auto run = db->load_history_run(run_id, query_error);
    if (!query_error.empty()) {
        error = kCannotRead + query_error;
        return false;
    }
    if (!run) {
        error = kStoredRunUnreadable + run_id;
        return false;
    }
    const std::string restored = reconcile_run_document(*db, data_folder, *run);
    if (note != nullptr) *note += restored;
    document = std::move(run->document);
    return true;
}

}  // namespace quarnel::core
