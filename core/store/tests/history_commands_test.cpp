#include "core/store/history_commands.h"

#include "core/platform/containment.h"
#include "core/platform/sha256.h"
#include "core/store/evidence_image.h"
#include "core/store/history_sql.h"
#include "core/store/tests/store_fixture.h"
#include "core/words/owner_record.h"

namespace quarnel::core {
namespace {

using testing::FixtureRun;

// A data folder with stored runs whose run folders really exist.
struct StoredData {
    std::string data;
    std::vector<FixtureRun> runs;
};

StoredData store_runs(const std::string& data, int count, const std::string& extra_folder_file = "a.txt") {
    StoredData s{data, {}};
    HistoryError open_error;
    auto db = open_default_history_db(data, HistoryOpenMode::create, open_error);
    EXPECT_TRUE(db) << open_error.message;
    for (int i = 0; i < count; ++i) {
        FixtureRun f;
        f.run_id = "2024010" + std::to_string(i + 1) + "-000000-00000" + std::to_string(i);
        f.started_at = "2024-01-0" + std::to_string(i + 1) + "T00:00:00";
        f.data_folder = data;
        f.version = i == 0 ? "" : "2.0";
        f.hash = std::string(64, static_cast<char>('0' + i));
        const std::string folder = join_path(join_path(platform::absolute_path(data), "runs"), f.run_id);
        std::string error;
        EXPECT_TRUE(platform::create_directories(folder + "\\evidence", error));
        EXPECT_TRUE(platform::write_file(folder + "\\" + extra_folder_file, std::string_view("x"), error));
        RunRecord r;
        EXPECT_TRUE(import_run_result(testing::fixture_text(f), r, error)) << error;
        HistorySaveResult result;
        EXPECT_TRUE(db->save_run_to_history(r, testing::fixture_text(f), "要約 " + f.run_id + "\n", result, error))
            << error;
        s.runs.push_back(f);
    }
    return s;
}

TEST(HistoryCommands, WithoutADatabase) {
    const std::string data = testing::scratch_folder("") + "\\none";
    std::string error;
    ASSERT_TRUE(platform::create_directories(data, error));
    const CommandOutput list = history_list_command(data, "", 20, false);
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_EQ(list.stdout_text, "保存してある実行は、ありません。\n");
    EXPECT_EQ(list.stderr_text, "");
    EXPECT_NE(history_list_command(data, "", 20, true).stdout_text.find("\"runs\": []"), std::string::npos);
    for (const CommandOutput& out : {show_command(data, "latest", false), delete_command(data, {}),
                                     delete_command(data, {"latest"})}) {
        EXPECT_EQ(out.exit_code, 3);
        EXPECT_EQ(out.stderr_text, "保存してある実行がありません。\n");
        EXPECT_EQ(out.stdout_text, "");
    }
    EXPECT_EQ(platform::list_directory(data)->size(), 0u);
    std::string document;
    EXPECT_FALSE(load_run_document("latest", data, document, error));
    EXPECT_EQ(error, "ファイルでもなく、保存してある実行もない: latest");
}

// A data folder that is not there keeps the listing's words for a folder
// without a history and says what is so beside them: a folder given that
// does not exist (a typing slip) or cannot be reached (a share that does not
// answer) is a failure, the default place that no run has made yet is not.
TEST(HistoryCommands, AMissingOrUnreachableDataFolderIsSaid) {
    const std::string root = testing::scratch_folder("");
    const std::string missing = root + "\\typo";
    const std::string local = root + "\\local";
    std::string error;
    ASSERT_TRUE(platform::create_directories(local, error));
    testing::ScopedVariable d("QUARNEL_DATA_DIR", nullptr);
    testing::ScopedVariable l("LOCALAPPDATA", local.c_str());
    const std::string place = join_path(local, "PluginQuarnel");
    struct Case {
        const char* name;
        std::string data_folder;
        int code;
        std::string err;
    } cases[] = {
        {"given", missing, 3,
         "データのフォルダー（" + missing +
             "）がない（--data-dir か QUARNEL_DATA_DIR の名前の打ち間違いか、つながっていない共有フォルダーかもしれない）\n"},
        {"default", "", 0, "（データのフォルダー " + place + " は、まだない。最初の run で作られる）\n"},
        {"default-named", place, 0, "（データのフォルダー " + place + " は、まだない。最初の run で作られる）\n"},
        {"share", "\\\\quarnel-no-such-host\\share\\data", 3, "データのフォルダー（\\\\quarnel-no-such-host\\share\\data）を開けない: "},
    };
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            const CommandOutput out = history_list_command(c.data_folder, "", 20, json);
            EXPECT_EQ(out.exit_code, c.code) << c.name << out.stderr_text;
            EXPECT_EQ(out.stdout_text, json ? history_list_json({}, "", 20) : "保存してある実行は、ありません。\n") << c.name;
            EXPECT_EQ(out.stderr_text.substr(0, c.err.size()), c.err) << c.name;
        }
    }
    // Every command that reads the history names the folder the same way, in
    // place of "no runs"; the default place no run has made yet has no runs.
    for (const Case& c : cases) {
        std::string document, error;
        for (const CommandOutput& out : {show_command(c.data_folder, "latest", false), delete_command(c.data_folder, {}),
                                         delete_command(c.data_folder, {"latest"})}) {
            EXPECT_EQ(out.exit_code, 3) << c.name;
            EXPECT_EQ(out.stderr_text.substr(0, c.code == 3 ? c.err.size() : std::string::npos),
                      c.code == 3 ? c.err : "保存してある実行がありません。\n")
                << c.name << out.stderr_text;
        }
        EXPECT_FALSE(load_run_document("latest", c.data_folder, document, error));
        const std::string neither = "ファイルでもなく、保存してある実行もない: latest";
        if (c.code == 3) {
            EXPECT_EQ(error.rfind(neither + "。" + c.err.substr(0, c.err.size() - (c.err.back() == '\n')), 0), 0u)
                << c.name << error;
        } else {
            EXPECT_EQ(error, neither) << c.name;
        }
    }
    // Through the environment as well.
    testing::ScopedVariable e("QUARNEL_DATA_DIR", missing.c_str());
    const CommandOutput out = history_list_command("", "", 20, false);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_NE(out.stderr_text.find("（" + missing + "）がない"), std::string::npos) << out.stderr_text;
    EXPECT_EQ(platform::path_kind(missing), platform::PathKind::missing);
    EXPECT_EQ(platform::path_kind(place), platform::PathKind::missing);
}

// Run folders that hold saved runs' documents beside no history lost the
// history they were saved to: their number is said beside the empty
// listing, and every folder is named with its removal.
TEST(HistoryCommands, AHistoryGoneBesideSavedRunsIsSaid) {
    const std::string data = testing::scratch_folder("");
    const std::string runs = join_path(platform::absolute_path(data), "runs");
    std::string error;
    const std::pair<const char*, const char*> folders[] = {
        {"20240301-000000-000001", R"({"run":{"saved":true}})"},
        {"20240301-000000-000002", R"({"run":{"saved":true}})"},
        {"20240301-000000-000003", R"({"run":{"saved":false}})"},
        {"20240301-000000-000004", nullptr},
    };
    for (const auto& [id, document] : folders) {
        ASSERT_TRUE(platform::create_directories(join_path(runs, id), error));
        if (document) {
            ASSERT_TRUE(platform::write_file(join_path(join_path(runs, id), "run.json"), document, error));
        }
    }
    const CommandOutput out = history_list_command(data, "", 20, false);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stderr_text, "履歴（" + join_path(platform::absolute_path(data), "quarnel.db") +
                                   "）がないのに、runs に保存した実行のフォルダーが 2 個ある（履歴が消されたか、移されたのかもしれない。"
                                   "その実行は、フォルダーの run.json にだけ残っている）\n");
    EXPECT_EQ(out.stdout_text.rfind("保存してある実行は、ありません。\n\n履歴にない実行のフォルダーが 4 個、", 0), 0u)
        << out.stdout_text;
    for (const auto& [id, document] : folders)
        EXPECT_NE(out.stdout_text.find("quarnel-cli delete " + std::string(id)), std::string::npos) << id;
}

TEST(HistoryCommands, BrokenDatabase) {
    const std::string data = testing::scratch_folder("");
    std::string error;
    ASSERT_TRUE(platform::write_file(data + "\\quarnel.db", std::string_view("not a database at all, no"), error));
    for (const CommandOutput& out : {history_list_command(data, "", 20, false), show_command(data, "latest", true),
                                     delete_command(data, {"latest"})}) {
        EXPECT_EQ(out.exit_code, 3);
        EXPECT_EQ(out.stderr_text.rfind("履歴を開けません: データベースとして読めない（書き換えていない）: ", 0), 0u)
            << out.stderr_text;
        EXPECT_EQ(out.stderr_text.back(), '\n');
    }
}

TEST(HistoryCommands, ShowAndSelect) {
    const StoredData s = store_runs(testing::scratch_folder(""), 2);
    const CommandOutput json = show_command(s.data, "latest", true);
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.stdout_text, testing::fixture_text(s.runs[1]));
    const CommandOutput text = show_command(s.data, "20240101", false);
    EXPECT_EQ(text.stdout_text, "要約 " + s.runs[0].run_id + "\n");
    const CommandOutput ambiguous = show_command(s.data, "2024", false);
    EXPECT_EQ(ambiguous.exit_code, 3);
    EXPECT_EQ(ambiguous.stderr_text, "実行が 1 つに決まらない（2 件に当たる）: 2024\n  " + s.runs[1].run_id + "\n  " +
                                         s.runs[0].run_id + "\n");
    // The run folder gone, or a file in its place: the note, but never in JSON.
    platform::RemovalCounts counts;
    std::string error;
    const std::string folder = join_path(join_path(platform::absolute_path(s.data), "runs"), s.runs[0].run_id);
    ASSERT_TRUE(platform::remove_directory_tree(folder, counts, error));
    ASSERT_TRUE(platform::write_file(folder, std::string_view("f"), error));
    EXPECT_EQ(show_command(s.data, s.runs[0].run_id, false).stdout_text,
              "要約 " + s.runs[0].run_id + "\n（作業フォルダーは、もうありません。証跡とダンプは、見られません）\n");
    EXPECT_EQ(show_command(s.data, s.runs[0].run_id, true).stdout_text, testing::fixture_text(s.runs[0]));
}

// The rows go first, the folder only once they are gone: a history that
// refuses the deletion leaves the whole run (see the tests between processes).
TEST(HistoryCommands, DeleteRowsFirstFolderAfter) {
    const std::string root = testing::scratch_folder("");
    StoredData s = store_runs(root + "\\data", 3);
    const std::string runs = join_path(platform::absolute_path(s.data), "runs");
    // Run 0's work folder column is tampered to name a real folder elsewhere.
    const std::string elsewhere = root + "\\elsewhere";
    std::string error;
    ASSERT_TRUE(platform::create_directories(elsewhere, error));
    ASSERT_TRUE(platform::write_file(elsewhere + "\\keep.txt", std::string_view("k"), error));
    {
        HistoryError e;
        auto db = open_default_history_db(s.data, HistoryOpenMode::existing_only, e);
        ASSERT_TRUE(exec_sql(db->connection(), "UPDATE run SET work_folder = '" + elsewhere + "' WHERE id = '" +
                                                   s.runs[0].run_id + "'",
                             error));
    }
    // Run 2's folder is removed by hand first.
    platform::RemovalCounts counts;
    ASSERT_TRUE(platform::remove_directory_tree(join_path(runs, s.runs[2].run_id), counts, error));

    // Two names of one run remove it once.
    const CommandOutput out = delete_command(s.data, {s.runs[0].run_id, "20240102", "latest", "20240102"});
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    const std::string folder0 = join_path(runs, s.runs[0].run_id);
    const std::string folder1 = join_path(runs, s.runs[1].run_id);
    // The recorded folder elsewhere is not followed; the run's own folder in
    // this data folder goes all the same.
    EXPECT_EQ(out.stdout_text,
              "消します: 実行 " + s.runs[0].run_id + "（Gain、2024-01-01T00:00:00）\n"
              "  データベースの行を消しました\n"
              "  作業フォルダー: " + folder0 + "\n"
              "  消したもの: ファイル 1、フォルダー 2\n"
              "  記録にある作業フォルダーは、消しません（" + runs + " の直下の、この実行のフォルダーではない: " + elsewhere + "）\n"
              "消します: 実行 " + s.runs[1].run_id + "（Gain 2.0、2024-01-02T00:00:00）\n"
              "  データベースの行を消しました\n"
              "  作業フォルダー: " + folder1 + "\n"
              "  消したもの: ファイル 1、フォルダー 2\n"
              "消します: 実行 " + s.runs[2].run_id + "（Gain 2.0、2024-01-03T00:00:00）\n"
              "  データベースの行を消しました\n"
              "  作業フォルダー: もうありません（" + join_path(runs, s.runs[2].run_id) + "）\n");
    EXPECT_EQ(out.stderr_text, "");
    EXPECT_EQ(platform::path_kind(elsewhere + "\\keep.txt"), platform::PathKind::file);
    EXPECT_EQ(platform::path_kind(folder0), platform::PathKind::missing);
    EXPECT_EQ(platform::path_kind(folder1), platform::PathKind::missing);
    EXPECT_EQ(history_list_command(s.data, "", 20, false).stdout_text, "保存してある実行は、ありません。\n");
    const CommandOutput none = delete_command(s.data, {});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.stdout_text + none.stderr_text, "");
}

// Every name is resolved before anything is removed: one that names no run
// (mistyped, or a run folder that is not there) refuses the whole command,
// with every refusal said, and nothing of the good names goes.
TEST(HistoryCommands, DeleteRemovesNothingWhenANameDoesNotResolve) {
    const std::string root = testing::scratch_folder("");
    StoredData s = store_runs(root + "\\data", 2);
    const std::string runs = join_path(platform::absolute_path(s.data), "runs");
    const std::string unsaved = "20240105-000000-0000aa";
    std::string error;
    ASSERT_TRUE(platform::create_directories(join_path(runs, unsaved), error));
    const std::string nothing = "何も消していません（名前の全部が実行に当たったときだけ消します）\n";
    struct Case {
        const char* name;
        std::vector<std::string> references;
        std::string err;
    } cases[] = {
        {"good then bad", {"latest", "nosuch"}, "実行の指定の形が違う"},
        {"bad then good", {"nosuch", s.runs[0].run_id}, "実行の指定の形が違う"},
        {"an unsaved folder and an id of nothing", {unsaved, "20240106-000000-0000aa"}, "その実行は、保存されていない"},
    };
    for (const Case& c : cases) {
        const CommandOutput out = delete_command(s.data, c.references);
        EXPECT_EQ(out.exit_code, 3) << c.name;
        EXPECT_EQ(out.stdout_text, "") << c.name;
        EXPECT_EQ(out.stderr_text.rfind(c.err, 0), 0u) << c.name << out.stderr_text;
        EXPECT_TRUE(out.stderr_text.ends_with(nothing)) << c.name << out.stderr_text;
    }
    for (const FixtureRun& f : s.runs) EXPECT_EQ(platform::path_kind(join_path(runs, f.run_id)), platform::PathKind::directory);
    EXPECT_EQ(platform::path_kind(join_path(runs, unsaved)), platform::PathKind::directory);
    EXPECT_NE(history_list_command(s.data, "", 20, true).stdout_text.find(s.runs[1].run_id), std::string::npos);
    // Both refusals of one command are said, each once.
    const CommandOutput two = delete_command(s.data, {"nosuch", "latest", "2025"});
    EXPECT_NE(two.stderr_text.find("nosuch"), std::string::npos) << two.stderr_text;
    EXPECT_NE(two.stderr_text.find("2025"), std::string::npos) << two.stderr_text;
    // Without a history, a folder without rows beside a name of nothing: kept.
    const std::string bare = root + "\\bare";
    ASSERT_TRUE(platform::create_directories(join_path(join_path(platform::absolute_path(bare), "runs"), unsaved), error));
    const CommandOutput none = delete_command(bare, {unsaved, "latest"});
    EXPECT_EQ(none.exit_code, 3);
    EXPECT_EQ(none.stderr_text, "保存してある実行がありません。\n" + nothing);
    EXPECT_EQ(platform::path_kind(join_path(join_path(platform::absolute_path(bare), "runs"), unsaved)),
              platform::PathKind::directory);
}

// A folder that will not go once its rows are gone stays as a folder
// without rows, named with the command that removes it; the others go.
TEST(HistoryCommands, ARefusedFolderStaysAsAFolderWithoutRowsAndTheOthersGo) {
    StoredData s = store_runs(testing::scratch_folder(""), 2);
    // This platform cannot make links: the removal's refusal of one is shown
    // through a remover that answers as the real one does for a link.
    const std::string link = join_path(join_path(platform::absolute_path(s.data), "runs"), s.runs[0].run_id);
    const RunFolderRemover remover = [&](std::string_view path, platform::RemovalCounts& counts, std::string& error) {
        if (path == link) {
            error = "リンクなので、消さない";
            return false;
        }
        counts.files = 1;
        counts.folders = 1;
        counts.links = 2;
        return true;
    };
    const CommandOutput out = delete_command(s.data, {s.runs[0].run_id, s.runs[1].run_id}, remover);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(out.stderr_text, "作業フォルダーを消せません（" + link +
                                   "）: リンクなので、消さない。データベースの行は、消してあります（フォルダーは、履歴にない実行の"
                                   "フォルダーとして残っている。使っているプログラムを終えてから、quarnel-cli delete " +
                                   s.runs[0].run_id + " --data-dir \"" + s.data + "\" で消せます）\n");
    EXPECT_NE(out.stdout_text.find("  消したもの: ファイル 1、フォルダー 1、リンク 2（リンクの先は、消していません）\n"),
              std::string::npos);
    const CommandOutput left = history_list_command(s.data, "", 20, true);
    EXPECT_EQ(left.stdout_text.find(s.runs[0].run_id), std::string::npos);
    EXPECT_EQ(left.stdout_text.find(s.runs[1].run_id), std::string::npos);
    EXPECT_NE(left.stderr_text.find("quarnel-cli delete " + s.runs[0].run_id), std::string::npos) << left.stderr_text;
    EXPECT_EQ(platform::path_kind(link), platform::PathKind::directory);
}

// A data folder copied or moved elsewhere (a restored profile, another drive
// letter): its runs recorded the old place, and are still found, shown with
// their evidence and deleted with their folders in the new one.
TEST(HistoryCommands, AMovedDataFolderKeepsItsRunsReachable) {
    const std::string root = testing::scratch_folder("");
    const std::string data = root + "\\moved";
    HistoryError open_error;
    auto db = open_default_history_db(data, HistoryOpenMode::create, open_error);
    ASSERT_TRUE(db) << open_error.message;
    FixtureRun f;
    f.data_folder = root + "\\before";  // where the run was made; gone now
    const std::string folder = join_path(join_path(platform::absolute_path(data), "runs"), f.run_id);
    std::string error;
    ASSERT_TRUE(platform::create_directories(folder + "\\evidence", error));
    ASSERT_TRUE(platform::write_file(folder + "\\evidence\\shot.png", std::string_view("png!"), error));
    const std::string sha = *platform::sha256_hex(std::string_view("png!"));
    RunRecord r;
    ASSERT_TRUE(import_run_result(testing::fixture_text(f), r, error)) << error;
    HistorySaveResult saved;
    // The summary names the folder the run was made in, as a run writes it.
    const std::string before = join_path(join_path(platform::absolute_path(f.data_folder), "runs"), f.run_id);
    const std::string summary = "要約\n作業フォルダー: \\\\?\\" + before + "\n証跡: " + before + "\\evidence\\shot.png\n" +
                                "別の名前: " + before + "x\n";
    ASSERT_TRUE(db->save_run_to_history(r, testing::fixture_text(f), summary, saved, error)) << error;
    db.reset();

    EXPECT_EQ(show_command(data, "latest", false).stdout_text,
              "要約\n作業フォルダー: " + folder + "\n証跡: " + folder + "\\evidence\\shot.png\n別の名前: " + before + "x\n");
    // The folder held no run.json: reading the stored run gave it back.
    EXPECT_EQ(testing::read_all(folder + "\\run.json"), testing::fixture_text(f));
    std::string bytes;
    EXPECT_TRUE(evidence_image_reader(data, testing::fixture_text(f))("evidence/shot.png", 4, sha, bytes, error))
        << error;
    EXPECT_EQ(bytes, "png!");
    const CommandOutput out = delete_command(data, {"latest"});
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    EXPECT_NE(out.stdout_text.find("  作業フォルダー: " + folder + "\n  消したもの: ファイル 2、フォルダー 2\n"),
              std::string::npos)
        << out.stdout_text;
    EXPECT_EQ(platform::path_kind(folder), platform::PathKind::missing);
}

// A stored run's run.json left empty or damaged (what a power loss leaves:
// nothing, a cut text, zeros in its place), missing, or replaced by any
// document that is not the stored one, is given its stored text back and
// said so, for the report, the document and the comparison alike, and what
// stood there is kept beside it under a name of its own; a folder in its
// place is left alone, which is said; the stored report is shown all the same.
TEST(HistoryCommands, ADamagedRunDocumentIsSaid) {
    StoredData s = store_runs(testing::scratch_folder(""), 1);
    const std::string folder = join_path(join_path(platform::absolute_path(s.data), "runs"), s.runs[0].run_id);
    const std::string path = folder + "\\run.json";
    const std::string stored = testing::fixture_text(s.runs[0]);
    const std::string empty = "作業フォルダーの run.json（" + path + "）が空（0 バイト）だったので、履歴の記録から戻した\n";
    const std::string damaged =
        "作業フォルダーの run.json（" + path + "）が壊れていた（実行の記録として読めない）ので、履歴の記録から戻した";
    const std::string other = R"({"schema":"quarnel.run/1"})";
    const std::string replaced = "作業フォルダーの run.json（" + path +
                                 "）が、履歴にあるこの実行の記録と違っていた（別の記録か、書き換えられたもの）ので、履歴の記録から戻した";
    struct Case {
        const char* name;
        std::string content;
        std::string said;  // without the name it was kept under
    } cases[] = {
        {"empty", "", empty},
        {"cut", stored.substr(0, stored.size() / 2), damaged},
        {"zeros", std::string(stored.size(), '\0'), damaged},
        // Any document that is not the stored one: `{}`, another run's.
        {"another document", other, replaced},
        {"an empty object", "{}", replaced},
    };
    std::string error;
    int kept_count = 0;
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            ASSERT_TRUE(platform::write_file_replacing(path, c.content, error)) << error;
            const CommandOutput out = show_command(s.data, "latest", json);
            EXPECT_EQ(out.exit_code, 0) << c.name;
            EXPECT_EQ(out.stdout_text, json ? stored : "要約 " + s.runs[0].run_id + "\n") << c.name;
            if (c.content.empty()) {
                EXPECT_EQ(out.stderr_text, c.said) << c.name << " " << json;
            } else {
                // Never written over: what stood there is kept, each time
                // under a name no other file has.
                ++kept_count;
                const std::string kept =
                    path + ".damaged" + (kept_count == 1 ? std::string() : "-" + std::to_string(kept_count));
                EXPECT_EQ(out.stderr_text, c.said + "（前の中身は、" + kept + " に残した）\n") << c.name << " " << json;
                EXPECT_EQ(testing::read_all(kept), c.content) << c.name;
            }
            EXPECT_EQ(testing::read_all(path), stored) << c.name;
        }
    }
    // Missing (a save killed before its move): put back and said, by the
    // comparison's reading as by `show`.
    const std::string missing =
        "作業フォルダーの run.json（" + path + "）がなかった（保存の途中で止められたのかもしれない）ので、履歴の記録から戻した\n";
    ASSERT_TRUE(platform::delete_file(path, error));
    EXPECT_EQ(show_command(s.data, "latest", false).stderr_text, missing);
    EXPECT_EQ(testing::read_all(path), stored);
    for (const std::string& content : {std::string("{}"), std::string()}) {
        if (content.empty()) ASSERT_TRUE(platform::delete_file(path, error));
        else ASSERT_TRUE(platform::write_file_replacing(path, content, error));
        std::string document, note;
        ASSERT_TRUE(load_run_document("latest", s.data, document, error, &note)) << error;
        EXPECT_EQ(document, stored);
        EXPECT_EQ(note, content.empty() ? missing
                                        : replaced + "（前の中身は、" + path + ".damaged-" + std::to_string(++kept_count) +
                                              " に残した）\n");
        EXPECT_EQ(testing::read_all(path), stored);
    }
    ASSERT_TRUE(platform::delete_file(path, error));
    ASSERT_TRUE(platform::create_directories(path, error));
    const CommandOutput out = show_command(s.data, "latest", false);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_text, "要約 " + s.runs[0].run_id + "\n");
    EXPECT_EQ(out.stderr_text, "作業フォルダーの run.json（" + path +
                                   "）はファイルではない（デバイス・パイプ・フォルダー）。戻していない（ここに見せているのは、履歴の記録）\n");
    EXPECT_EQ(platform::path_kind(path), platform::PathKind::directory);
}

// The history's own copy of a run's document damaged (`{}`, `null`, cut
// short, another run's, another id, not JSON) while run.json in the run's
// folder is the one the save wrote: the folder's copy serves, the history's
// is made whole from it with the damaged text kept beside, and run.json is
// never touched. A run saved before digests were kept is told by what else
// its save recorded. Where neither copy is the saved one nothing changes;
// where the history cannot be written (another program holds its lock) the
// folder's copy still serves and the history stays as it was.
TEST(HistoryCommands, ADamagedHistoryCopyIsMadeWholeFromTheFolder) {
    StoredData s = store_runs(testing::scratch_folder(""), 1);
    const std::string id = s.runs[0].run_id;
    const std::string folder = join_path(join_path(platform::absolute_path(s.data), "runs"), id);
    const std::string path = folder + "\\run.json";
    const std::string stored = testing::fixture_text(s.runs[0]);
    FixtureRun another = s.runs[0];
    another.run_id = "20240109-000000-0000bb";
    std::string wrong_id = stored;
    for (std::size_t at = wrong_id.find(id); at != std::string::npos; at = wrong_id.find(id, at + 1))
        wrong_id.replace(at, id.size(), "20991231-235959-abcdef");
    std::string error;
    ASSERT_TRUE(platform::write_file(path, stored, error));
    auto set_stored = [&](const std::string& text, const char* column = "document") {
        HistoryError e;
        auto db = open_default_history_db(s.data, HistoryOpenMode::existing_only, e);
        ASSERT_TRUE(db) << e.message;
        Statement update(db->connection(), std::string("UPDATE run SET ") + column + " = ?1 WHERE id = ?2");
        update.bind_text(1, text);
        update.bind_text(2, id);
        ASSERT_TRUE(update.run());
    };
    auto stored_now = [&] {
        std::string err;
        HistoryError e;
        auto db = open_default_history_db(s.data, HistoryOpenMode::existing_only, e);
        return db ? db->load_history_run(id, err)->document : std::string("no history");
    };
    struct Case {
        const char* name;
        std::string damaged;
        std::string why;  // a part of what is said of it
    } cases[] = {
        {"{}", "{}", "実行の記録として読めない: 結果の形の名前（schema）が quarnel.run/1 ではない"},
        {"null", "null", "実行の記録として読めない: 結果の JSON のいちばん外側が、オブジェクトではない"},
        {"cut short", stored.substr(0, stored.size() / 2), "実行の記録として読めない: 結果の JSON を読めない: "},
        {"another run's", testing::fixture_text(another), "この実行の記録ではない（実行の ID が 20240109-000000-0000bb）"},
        {"another id", wrong_id, "この実行の記録ではない（実行の ID が 20991231-235959-abcdef）"},
        {"not JSON", "not json", "実行の記録として読めない: 結果の JSON を読めない: "},
    };
    int kept = 0;
    for (const bool digest : {true, false}) {
        if (!digest) set_stored("", "document_sha256");
        for (const Case& c : cases) {
            for (int way = 0; way < 3; ++way) {
                set_stored(c.damaged);
                std::string said, document;
                if (way < 2) {
                    const CommandOutput out = show_command(s.data, id, way == 1);
                    EXPECT_EQ(out.exit_code, 0) << c.name << out.stderr_text;
                    EXPECT_EQ(out.stdout_text, way == 1 ? stored : "要約 " + id + "\n") << c.name;
                    said = out.stderr_text;
                } else {
                    ASSERT_TRUE(load_run_document(id, s.data, document, error, &said)) << c.name << error;
                    EXPECT_EQ(document, stored) << c.name;
                }
                const std::string kept_path = folder + "\\history-run.json.damaged" +
                                              (++kept == 1 ? std::string() : "-" + std::to_string(kept));
                EXPECT_EQ(said.rfind("履歴にあるこの実行の記録が壊れていた（" + c.why, 0), 0u) << c.name << " " << said;
                EXPECT_TRUE(said.ends_with("）ので、作業フォルダーの run.json（" + path + "）から戻した（壊れていた記録は、" +
                                           kept_path + " に残した）\n"))
                    << c.name << " " << said;
                EXPECT_EQ(testing::read_all(path), stored) << c.name;
                EXPECT_EQ(stored_now(), stored) << c.name;
                EXPECT_EQ(testing::read_all(kept_path), c.damaged) << c.name;
            }
        }
    }
    ASSERT_TRUE(platform::write_file_replacing(path, "{}", error));
    // Neither copy the saved one: both stay, and it is said; the report is
    // still shown, the document refused as the exports refuse it.
    set_stored("null");
    const std::string neither = "履歴にあるこの実行の記録（実行の記録として読めない: 結果の JSON のいちばん外側が、オブジェクトではない）も、"
                                "作業フォルダーの run.json（" + path + "、実行の記録として読めない: 結果の形の名前（schema）が "
                                "quarnel.run/1 ではない）も、保存したときの記録ではない。どちらも変えていない\n";
    const CommandOutput text = show_command(s.data, id, false);
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_EQ(text.stderr_text, neither);
    const CommandOutput json = show_command(s.data, id, true);
    EXPECT_EQ(json.exit_code, 3);
    EXPECT_TRUE(json.stderr_text.ends_with(neither)) << json.stderr_text;
    EXPECT_EQ(testing::read_all(path), "{}");
    EXPECT_EQ(stored_now(), "null");
    ASSERT_TRUE(platform::write_file_replacing(path, "null", error));
    EXPECT_EQ(show_command(s.data, id, false).stderr_text,
              "履歴にあるこの実行の記録も、作業フォルダーの run.json（" + path +
                  "）も同じで、保存したときの記録ではない（実行の記録として読めない: 結果の JSON のいちばん外側が、"
                  "オブジェクトではない）。どちらも変えていない\n");
    ASSERT_TRUE(platform::delete_file(path, error));
    EXPECT_EQ(show_command(s.data, id, false).stderr_text,
              "履歴にあるこの実行の記録が壊れている（実行の記録として読めない: 結果の JSON のいちばん外側が、"
              "オブジェクトではない）。作業フォルダーの run.json（" + path + "）もないので、戻せない（何も変えていない）\n");
    EXPECT_EQ(platform::path_kind(path), platform::PathKind::missing);

    // Another program holds the history's write lock: the folder's copy
    // serves, the history is left as it was, and nothing is kept for it.
    ASSERT_TRUE(platform::write_file(path, stored, error));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(history_db_path(s.data).c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_TRUE(exec_sql(other, "BEGIN IMMEDIATE", error)) << error;
    const CommandOutput locked = show_command(s.data, id, true);
    exec_sql(other, "ROLLBACK", error);
    sqlite3_close(other);
    EXPECT_EQ(locked.exit_code, 0);
    EXPECT_EQ(locked.stdout_text, stored);
    EXPECT_EQ(locked.stderr_text.rfind("履歴にあるこの実行の記録が壊れている（実行の記録として読めない: 結果の JSON のいちばん外側が、"
                                       "オブジェクトではない）。作業フォルダーの run.json（" + path +
                                           "）は保存したときの記録なので、それを使った。履歴の記録は、戻せなかった: ",
                                       0),
              0u)
        << locked.stderr_text;
    EXPECT_EQ(stored_now(), "null");
    EXPECT_EQ(platform::path_kind(folder + "\\history-run.json.damaged-" + std::to_string(kept + 1)),
              platform::PathKind::missing);
    EXPECT_EQ(testing::read_all(path), stored);
}

// Folders without history rows (a scan's, a run's without saving, one an
// interrupted run left): `delete` takes them by their whole id unless a run
// or scan holds them, with or without a history.
TEST(HistoryCommands, RunFoldersWithoutRowsAreDeletedWhenNotInUse) {
    const std::string root = testing::scratch_folder("");
    const std::string id = "20240105-000000-0000aa";
    struct Case {
        const char* name;
        bool history;
        bool held;
        bool stale_lock;
        std::vector<std::string> references;
        int code;
        bool removed;
        std::string err;
    } cases[] = {
        {"scan-left", false, false, false, {id}, 0, true, ""},
        {"unsaved", true, false, true, {id}, 0, true, ""},
        {"in-use", true, true, false, {id}, 3, false, "in use"},
        {"prefix", true, false, false, {id.substr(0, 12)}, 3, false, "その実行は、保存されていない: 20240105-000\n"},
        {"unknown-id", false, false, false, {"20240106-000000-0000aa"}, 3, false, "保存してある実行がありません。\n"},
    };
    for (const Case& c : cases) {
        const std::string data = root + "\\" + c.name;
        const std::string folder = join_path(join_path(platform::absolute_path(data), "runs"), id);
        std::string error;
        ASSERT_TRUE(platform::create_directories(folder + "\\plugin", error));
        ASSERT_TRUE(platform::write_file(folder + "\\scan.json", std::string_view("{}"), error));
        if (c.history) store_runs(data, 1);
        if (c.stale_lock) {
            ASSERT_TRUE(platform::write_file(folder + ".lock", std::string_view(), error));
        }
        std::unique_ptr<platform::HeldFile> held;
        if (c.held) held = platform::hold_file(folder + ".lock", error);
        const CommandOutput out = delete_command(data, c.references);
        EXPECT_EQ(out.exit_code, c.code) << c.name << out.stderr_text;
        EXPECT_EQ(platform::path_kind(folder) == platform::PathKind::missing, c.removed) << c.name;
        if (c.removed) {
            EXPECT_EQ(out.stdout_text, "消します: 実行 " + id + "（履歴にない実行のフォルダー）\n  作業フォルダー: " +
                                           folder + "\n  消したもの: ファイル 1、フォルダー 2\n")
                << c.name;
            EXPECT_EQ(platform::path_kind(folder + ".lock"), platform::PathKind::missing) << c.name;
        } else if (std::string(c.err) == "in use") {
            EXPECT_EQ(out.stderr_text, "作業フォルダーを消せません（" + folder +
                                           "）: 実行かスキャンが、いま使っている（終わってから、やり直してください）\n");
            EXPECT_EQ(platform::path_kind(folder + "\\scan.json"), platform::PathKind::file);
        } else {
            EXPECT_EQ(out.stderr_text.substr(0, c.err.size()), c.err) << c.name << out.stderr_text;
        }
        if (c.history) {
            // The stored run is untouched.
            EXPECT_NE(history_list_command(data, "", 20, true).stdout_text.find("20240101-000000-000000"),
                      std::string::npos)
                << c.name;
        }
    }
}

TEST(HistoryCommands, LoadRunDocument) {
    const std::string root = testing::scratch_folder("");
    StoredData s = store_runs(root + "\\data", 1);
    std::string document, error;
    ASSERT_TRUE(load_run_document("latest", s.data, document, error)) << error;
    EXPECT_EQ(document, testing::fixture_text(s.runs[0]));
    EXPECT_FALSE(load_run_document("2025", s.data, document, error));
    EXPECT_EQ(error, "その実行は、保存されていない: 2025");
    // An existing folder is a run reference, not a file.
    EXPECT_FALSE(load_run_document(root, s.data, document, error));
    EXPECT_EQ(error.rfind("実行の指定の形が違う", 0), 0u);
    // A file's path where no file is names a missing file, never a run
    // reference of the wrong shape.
    for (const std::string& missing : {root + "\\missing.json", root + "/none/run.json", std::string("run.JSON")}) {
        EXPECT_FALSE(load_run_document(missing, s.data, document, error)) << missing;
        EXPECT_EQ(error, "ファイルがない: " + missing);
    }

    const std::string file = root + "\\run.json";
    std::string big(67108864, ' ');
    ASSERT_TRUE(platform::write_file(file, big, error));
    ASSERT_TRUE(load_run_document(file, s.data, document, error)) << error;
    EXPECT_EQ(document.size(), big.size());
    big.push_back(' ');
    ASSERT_TRUE(platform::write_file(file, big, error));
    EXPECT_FALSE(load_run_document(file, s.data, document, error));
    EXPECT_EQ(error, "ファイルが大きすぎる: " + file);
}

TEST(HistoryCommands, DamagedStoredDocumentsAreAnswersNeverCrashes) {
    const StoredData s = store_runs(testing::scratch_folder(""), 1);
    const std::string id = s.runs[0].run_id;
    struct Case {
        const char* name;
        std::string document;
        const char* column;
    } cases[] = {
        {"not json", "{\"schema\": ", "document"},
        {"conditions not json", "{", "conditions"},
        {"deep", std::string(100000, '[') + std::string(100000, ']'), "document"},
        {"invalid utf-8", "{\"schema\":\"quarnel.run/1\",\"x\":\"\xff\xfe\xc0\xaf\"}", "document"},
        {"64 MiB", "{\"schema\":\"quarnel.run/1\",\"pad\":\"" + std::string(67108800, 'p') + "\"}", "document"},
    };
    for (const Case& c : cases) {
        {
            HistoryError e;
            auto db = open_default_history_db(s.data, HistoryOpenMode::existing_only, e);
            ASSERT_TRUE(db);
            Statement update(db->connection(), std::string("UPDATE run SET ") + c.column + " = ?1 WHERE id = ?2");
            update.bind_text(1, c.document);
            update.bind_text(2, id);
            ASSERT_TRUE(update.run()) << c.name;
        }
        const CommandOutput list = history_list_command(s.data, "", 20, true);
        EXPECT_EQ(list.exit_code, 0) << c.name << list.stderr_text;
        EXPECT_NE(list.stdout_text.find(id), std::string::npos) << c.name;
        if (std::string_view(c.column) == "conditions") continue;
        std::string document, error;
        ASSERT_TRUE(load_run_document(id, s.data, document, error)) << c.name;
        EXPECT_TRUE(document == c.document) << c.name;
        RunRecord record;
        EXPECT_FALSE(import_run_result(document, record, error)) << c.name;
        if (document.size() > 1000000) continue;  // the big one costs seconds per read under Wine
        // The document is refused as the exports refuse it, never printed.
        const CommandOutput shown = show_command(s.data, id, true);
        EXPECT_EQ(shown.exit_code, 3) << c.name;
        EXPECT_TRUE(shown.stdout_text.empty()) << c.name;
        EXPECT_EQ(shown.stderr_text.rfind("保存した実行の記録を使えません（実行 " + id + "）: ", 0), 0u) << c.name;
        std::string data;
        EXPECT_FALSE(evidence_image_reader(s.data, document)("evidence/a.png", 1, "", data, error));
        EXPECT_EQ(error, "作業フォルダーが、データの場所の runs の中の、この実行のフォルダーではない") << c.name;
    }
}

}  // namespace
}  // namespace quarnel::core

namespace quarnel::core {
namespace {

// Every run folder that no row holds is named with the command that removes
// it, and that command does: a run or a scan ended from outside (its lock
// left), a scan's folder or an unsaved run's (no lock at all). A folder that
// a live run holds (open, or named by a record of a running process) and one
// a row holds are not named.
TEST(HistoryCommands, LeftoverRunFoldersAreNamedWithTheirRemoval) {
    const std::string data = testing::scratch_folder("");
    StoredData s = store_runs(data, 1);
    const std::string runs = join_path(platform::absolute_path(data), "runs");
    std::string error;
    struct Case {
        const char* id;
        const char* lock;  // "none", "left", "held", "recorded"
        bool listed;
    };
    const Case cases[] = {
        {"20240201-000000-0000a1", "left", true},
        {"20240201-000000-0000a2", "left", true},
        {"20240201-000000-0000a3", "held", false},
        {"20240201-000000-0000a4", "recorded", false},
        {"20240201-000000-0000a5", "none", true},
    };
    std::vector<std::unique_ptr<platform::HeldFile>> held;
    for (const Case& c : cases) {
        const std::string folder = join_path(runs, c.id);
        ASSERT_TRUE(platform::create_directories(folder + "\\plugin", error)) << error;
        const std::string lock = c.lock;
        if (lock == "left") {
            ASSERT_TRUE(platform::write_file(folder + ".lock", std::string_view(), error));
        }
        if (lock == "held") held.push_back(platform::hold_file(folder + ".lock", error));
        if (lock == "recorded") {
            ASSERT_TRUE(platform::write_file(folder + ".lock", own_owner_record(), error));
        }
    }
    // The stored run's lock left by a kill after its save: the row holds it.
    ASSERT_TRUE(platform::write_file(join_path(runs, s.runs[0].run_id) + ".lock", std::string_view(), error));

    const CommandOutput list = history_list_command(data, "", 20, false);
    EXPECT_EQ(list.exit_code, 0);
    const std::string note = "\n履歴にない実行のフォルダーが 3 個、残っています（スキャンか、途中で止められたか保存できなかった実行が"
                             "残したもの。履歴にないので、見直せない）。消すには:\n  quarnel-cli delete 20240201-000000-0000a1 --data-dir \"" +
                             data + "\"\n  quarnel-cli delete 20240201-000000-0000a2 --data-dir \"" + data +
                             "\"\n  quarnel-cli delete 20240201-000000-0000a5 --data-dir \"" + data + "\"\n";
    ASSERT_TRUE(list.stdout_text.ends_with(note)) << list.stdout_text;
    EXPECT_NE(list.stdout_text.find(s.runs[0].run_id), std::string::npos);
    // The JSON listing stays the rows' document; the note goes beside it.
    const CommandOutput json = history_list_command(data, "", 20, true);
    EXPECT_EQ(json.stdout_text, history_list_command(data, "", 20, true).stdout_text);
    EXPECT_EQ(json.stderr_text, note.substr(1));
    EXPECT_EQ(json.stdout_text.find("0000a1"), std::string::npos);

    const CommandOutput removed =
        delete_command(data, {"20240201-000000-0000a1", "20240201-000000-0000a2", "20240201-000000-0000a5"});
    EXPECT_EQ(removed.exit_code, 0) << removed.stderr_text;
    EXPECT_EQ(platform::path_kind(join_path(runs, "20240201-000000-0000a1")), platform::PathKind::missing);
    EXPECT_EQ(history_list_command(data, "", 20, false).stdout_text.find("残っています"), std::string::npos);
    // A running owner's folder cannot be removed even where its lock could be.
    const CommandOutput refused = delete_command(data, {"20240201-000000-0000a4"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(platform::path_kind(join_path(runs, "20240201-000000-0000a4")), platform::PathKind::directory);
    EXPECT_EQ(platform::path_kind(join_path(runs, "20240201-000000-0000a4.lock")), platform::PathKind::file);
}

}  // namespace
}  // namespace quarnel::core
