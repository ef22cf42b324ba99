#include "core/session/write_locations.h"

#include <gtest/gtest.h>

namespace write_locations_test {
using namespace quarnel::core;

namespace {
const std::string kProfile = "Users\\テスト ユーザー\\";
const std::string kNote = "（仮のユーザーの外への書き込みの試みを見る確かめは、ここにはない。AppContainer の中では、OS が止める）";
constexpr std::uint64_t kMiB = 1048576;

WrittenEntry file(const std::string& path, std::uint64_t bytes) { return {path, false, bytes}; }
WrittenEntry folder(const std::string& path) { return {path, true, 0}; }

ObservationJudgement judge(const std::vector<WrittenEntry>& entries, std::uint64_t dropped = 0, bool onedrive = false,
                           const Thresholds& limits = Thresholds{}) {
    return judge_write_locations(entries, dropped, true, onedrive, true, limits);
}
}  // namespace

TEST(WriteLocationFinding, TextHelpers) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0.0 MB"}, {1048575, "0.9 MB"}, {1572864, "1.5 MB"}, {10485760, "10.0 MB"}, {120 * kMiB, "120.0 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(megabytes_text(bytes), text) << bytes;

    std::vector<std::string> names;
    EXPECT_EQ(first_ten_text(names), "");
    for (int i = 0; i < 10; ++i) names.push_back(std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(first_ten_text(names), "a、b、c、d、e、f、g、h、i、j");
    names.push_back("k");
    names.push_back("l");
    EXPECT_EQ(first_ten_text(names), "a、b、c、d、e、f、g、h、i、j、ほか 2 件");
    EXPECT_EQ(quarnel::core::protocol::render_line_value(strings_json({"a\\b", "ユーザー"})), R"(["a\\b", "ユーザー"])");
}

TEST(WriteLocationFinding, NothingWrittenAndPlainSettings) {
    auto none = judge({});
    EXPECT_EQ(none.verdict, Verdict::pass);
    EXPECT_EQ(none.code, "ok");
    EXPECT_EQ(none.message, "仮のユーザーには、何も書かなかった" + kNote);
    EXPECT_EQ(none.detail, R"({"listed": true, "tests_ran": true, "locations": [], "unusual": [], "large_logs": [], "dropped": 0})");

    // Folders alone in the right places are neither counted nor named.
    auto settings = judge({folder(kProfile + "AppData\\Roaming\\Vendor"), file(kProfile + "AppData\\Roaming\\Vendor\\a.xml", 1572864),
                           file(kProfile + "AppData\\Roaming\\Vendor\\b.xml", 1572864),
                           file(kProfile + "AppData\\Local\\Temp\\x.tmp", 10), file("ProgramData\\Vendor\\lic.dat", 0)});
    EXPECT_EQ(settings.verdict, Verdict::pass);
    EXPECT_EQ(settings.code, "ok");
    EXPECT_EQ(settings.message, "仮のユーザーに書いたもの: AppData に 2 個（3.0 MB）、一時フォルダー に 1 個（0.0 MB）、"
                                "ProgramData に 1 個（0.0 MB）。どれも決まった場所" + kNote);
    EXPECT_EQ(settings.detail, R"({"listed": true, "tests_ran": true, "locations": [{"location": "app_data", "files": 2}, )"
                               R"({"location": "temp", "files": 1}, {"location": "program_data", "files": 1}], )"
                               R"("unusual": [], "large_logs": [], "dropped": 0})");
}

TEST(WriteLocationFinding, Warnings) {
    const std::string roaming = kProfile + "AppData\\Roaming\\";
    struct Case {
        const char* name;
        std::vector<WrittenEntry> entries;
        const char* code;
        std::string part;        // expected between the summary and the note
        const char* large_logs;  // the detail's list
    };
    const Case cases[] = {
        {"empty folder on the desktop", {folder(kProfile + "Desktop\\Vendor")}, "unusual_location",
         "。ふつう設定を置かない場所（デスクトップ・ダウンロード・ユーザーフォルダーの直下など）に書いた: " + kProfile +
             "Desktop\\Vendor。設定やキャッシュは AppData に置くこと",
         "[]"},
        {"large log, letters in any case", {file(roaming + "debug.LOG", 20 * kMiB)}, "large_log",
         "。大きなログらしいファイルがある（目安 10.0 MB）: " + roaming + "debug.LOG。ログには大きさの上限を付けること",
         R"(["Users\\テスト ユーザー\\AppData\\Roaming\\debug.LOG"])"},
        {"a log of exactly the guide value is not large", {file(roaming + "trace.txt", 10485760)}, "ok", "。どれも決まった場所", "[]"},
        {"a file that is only .log is not a log", {file(".log", 20 * kMiB)}, "unusual_location",
         "。ふつう設定を置かない場所（デスクトップ・ダウンロード・ユーザーフォルダーの直下など）に書いた: .log。設定やキャッシュは AppData に置くこと",
         "[]"},
        {"large total", {file(kProfile + "AppData\\Local\\Temp\\a.bin", 60 * kMiB), file(kProfile + "AppData/Local/Temp/b.bin", 60 * kMiB)},
         "large_writes", "。書いた量が多い（合計 120.0 MB。目安 100.0 MB）", "[]"},
        {"unusual wins over a large log", {file(roaming + "big.log", 20 * kMiB), file(kProfile + "notes.dat", 1)}, "unusual_location",
         "。ふつう設定を置かない場所（デスクトップ・ダウンロード・ユーザーフォルダーの直下など）に書いた: " + kProfile +
             "notes.dat。設定やキャッシュは AppData に置くこと",
         R"(["Users\\テスト ユーザー\\AppData\\Roaming\\big.log"])"},
    };
    for (const auto& c : cases) {
        auto j = judge(c.entries);
        EXPECT_EQ(j.code, c.code) << c.name;
        EXPECT_EQ(j.verdict, j.code == "ok" ? Verdict::pass : Verdict::warn) << c.name;
        auto at = j.message.find("。");
        ASSERT_NE(at, std::string::npos) << c.name;
        EXPECT_EQ(j.message.substr(at), c.part + kNote) << c.name;
        EXPECT_NE(j.detail.find(std::string(R"("large_logs": )") + c.large_logs + ","), std::string::npos) << c.name << j.detail;
    }
}

TEST(WriteLocationFinding, UnusualListIsSortedAndCut) {
    std::vector<WrittenEntry> entries;
    for (int i = 11; i >= 0; --i) entries.push_back(file("Users\\" + std::string(1, static_cast<char>('a' + i)), 1));
    auto j = judge(entries);
    EXPECT_EQ(j.code, "unusual_location");
    EXPECT_NE(j.message.find("に書いた: Users\\a、Users\\b、Users\\c、Users\\d、Users\\e、Users\\f、Users\\g、Users\\h、"
                             "Users\\i、Users\\j、ほか 2 件。"),
              std::string::npos)
        << j.message;
    // Twelve files anywhere still give one line for their class.
    EXPECT_TRUE(j.message.starts_with("仮のユーザーに書いたもの: ふつう設定を置かない場所 に 12 個（0.0 MB）。")) << j.message;
    EXPECT_NE(j.detail.find(R"("locations": [{"location": "unusual", "files": 12}])"), std::string::npos);
    EXPECT_NE(j.detail.find(R"("Users\\k", "Users\\l"], "large_logs")"), std::string::npos) << j.detail;
}

TEST(WriteLocationFinding, InputsBeyondTheEntries) {
    // The OneDrive switch moves the documents folder.
    const std::string onedrive_doc = kProfile + "OneDrive\\ドキュメント\\preset.fxp";
    EXPECT_EQ(judge({file(onedrive_doc, 1)}, 0, true).code, "ok");
    EXPECT_EQ(judge({file(onedrive_doc, 1)}, 0, false).code, "unusual_location");

    // The run's own guide values are used, not the built-in ones.
    Thresholds small;
    small.vm_large_log_bytes = 1024;
    small.vm_large_writes_bytes = kMiB;
    auto log = judge({file(kProfile + "AppData\\Local\\v\\a.txt", 2048)}, 0, false, small);
    EXPECT_EQ(log.code, "large_log");
    EXPECT_NE(log.message.find("（目安 0.0 MB）"), std::string::npos) << log.message;
    auto writes = judge({file(kProfile + "Documents\\take.wav", 2 * kMiB)}, 0, false, small);
    EXPECT_EQ(writes.code, "large_writes");
    EXPECT_NE(writes.message.find("ドキュメント に 1 個（2.0 MB）。書いた量が多い（合計 2.0 MB。目安 1.0 MB）"), std::string::npos);

    auto dropped = judge({}, 4);
    EXPECT_EQ(dropped.code, "ok");
    EXPECT_TRUE(dropped.message.ends_with(kNote + "（多すぎて、4 件は一覧に入れていない）")) << dropped.message;
    EXPECT_TRUE(dropped.detail.ends_with(R"("dropped": 4})"));

    auto no_vm = judge_write_locations({file("Desktop\\x", 1)}, 0, false, false, false, Thresholds{});
    EXPECT_EQ(no_vm.verdict, Verdict::not_run);
    EXPECT_EQ(no_vm.code, "no_vm");
    EXPECT_EQ(no_vm.message, "疑似 VM（仮のユーザー）を使わなかったので、確かめていない");
    EXPECT_EQ(no_vm.detail, R"({"listed": false})");
    auto no_tests = judge_write_locations({file("Desktop\\x", 1)}, 0, true, false, false, Thresholds{});
    EXPECT_EQ(no_tests.verdict, Verdict::not_run);
    EXPECT_EQ(no_tests.code, "no_tests_ran");
}

}  // namespace write_locations_test
