// The supervisor's side of the snapshot files: names, the folder reader
// (through the listing seam for links and folders) and the inputs writer.
#include "core/suite_driver/snapshot_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::core {
namespace {

constexpr const char* kA = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kB = "FEDCBA9876543210FEDCBA9876543210";

std::string document(const std::string& cls) {
    return R"({"schema":"quarnel.snapshot/1","class":")" + cls +
           R"(","seed":1,"parameters_total":0,"truncated":false,"parameters":[]})";
}

std::string fresh_folder(const std::string& name) {
    const std::string folder = join_path(QUARNEL_TEST_TMP_DIR, name);
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(folder, counts, error);
    EXPECT_TRUE(platform::create_directories(folder, error)) << error;
    return folder;
}

void put(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string error;
    ASSERT_TRUE(platform::write_file(join_path(folder, name), bytes, error)) << error;
}

void put_class(const std::string& folder, const std::string& cls, bool controller) {
    put(folder, snapshot_file_name(cls, SnapshotFileKind::default_component), "dc-" + cls);
    put(folder, snapshot_file_name(cls, SnapshotFileKind::values_component), "vc-" + cls);
    put(folder, snapshot_file_name(cls, SnapshotFileKind::values_document), document(cls));
    if (controller) {
        put(folder, snapshot_file_name(cls, SnapshotFileKind::default_controller), "dk");
        put(folder, snapshot_file_name(cls, SnapshotFileKind::values_controller), "vk");
    }
}

TEST(SnapshotFiles, NamesAreExact) {
    const std::string a = kA;
    const auto parsed = parse_snapshot_file_name(a + ".values.controller.bin");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->class_id, a);
    EXPECT_EQ(parsed->kind, SnapshotFileKind::values_controller);
    for (const std::string& bad : {std::string("0123456789abcdef0123456789ABCDEF.values.json"), a + ".VALUES.JSON",
                                  a + ".values.json.bak", a + "values.json", a.substr(0, 31) + ".values.json", a + "."})
        EXPECT_FALSE(parse_snapshot_file_name(bad)) << bad;
    EXPECT_EQ(snapshot_input_name(SnapshotFileKind::values_document), "parameters");
    EXPECT_EQ(snapshot_input_file_name("old", a, SnapshotFileKind::values_document), "old." + a + ".values.json");
}

TEST(SnapshotFiles, InputNameRule) {
    const std::string long_name(129, 'a');
    for (const std::string& bad : {std::string(""), long_name, std::string(".x"), std::string("a..b"), std::string("a/b"),
                                  std::string("a b"), std::string("a\\b"), std::string("c:x"), std::string("\xe3\x81\x82")})
        EXPECT_FALSE(is_valid_input_name(bad)) << bad;
    for (const std::string& good : {"old." + std::string(kA) + ".values.json", std::string("-x_1"), std::string(128, 'a')})
        EXPECT_TRUE(is_valid_input_name(good)) << good;
}

TEST(SnapshotFiles, FolderKeepsCompleteClassesInOrderAndNamesEveryProblem) {
    const std::string folder = fresh_folder("snapshot-folder");
    // Written B first: the records still come in ascending class order.
    put_class(folder, kB, false);
    put_class(folder, kA, true);
    const std::string c = "11111111111111111111111111111111";
    put(folder, snapshot_file_name(c, SnapshotFileKind::values_document), document(c));  // only the document
    const std::string d = "22222222222222222222222222222222";
    put_class(folder, d, false);
    put(folder, snapshot_file_name(d, SnapshotFileKind::values_document), document(kA));  // names another class
    const std::string e = "33333333333333333333333333333333";
    put_class(folder, e, false);
    put(folder, snapshot_file_name(e, SnapshotFileKind::values_component), std::string(20000000, 'x'));
    put(folder, "notes.txt", "x");

    const SnapshotFolder f = read_snapshot_folder(folder);
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].class_id, kA);
    EXPECT_EQ(f.records[0].default_component, std::string("dc-") + kA);
    EXPECT_EQ(f.records[0].default_controller, std::optional<std::string>("dk"));
    EXPECT_EQ(f.records[0].values_controller, std::optional<std::string>("vk"));
    EXPECT_EQ(f.records[0].document, document(kA));
    EXPECT_EQ(f.records[1].class_id, kB);
    EXPECT_FALSE(f.records[1].default_controller);
    EXPECT_EQ(f.problems,
              (std::vector<std::string>{
                  snapshot_file_name(e, SnapshotFileKind::values_component) + " を読めない: 大きすぎる（20000000 バイト）",
                  "名前の決まりに合わないものを、読まない: notes.txt", c + " の記録が、そろっていない",
                  d + ": values.json のクラス ID が、ファイルの名前と違う"}));
    EXPECT_TRUE(read_snapshot_folder(join_path(folder, "missing")).records.empty());
}

TEST(SnapshotFiles, LinksAndFoldersNamedLikeSnapshotsAreNotRead) {
    const std::string folder = fresh_folder("snapshot-links");
    put_class(folder, kA, false);
    const std::string linked = snapshot_file_name(kA, SnapshotFileKind::values_component);
    // The listing says the values component is a link (Wine makes none): it
    // is refused by name and the class is then incomplete.
    const SnapshotFolder f = read_snapshot_folder(folder, [&](std::string_view) {
        std::vector<SnapshotFolderEntry> entries;
        const auto listing = platform::list_directory(folder);
        for (const auto& e : *listing) entries.push_back({e.name, e.name != linked});
        entries.push_back({snapshot_file_name(kB, SnapshotFileKind::values_document), false});  // a folder
        return std::optional(entries);
    });
    EXPECT_TRUE(f.records.empty());
    EXPECT_EQ(f.problems, (std::vector<std::string>{"名前の決まりに合わないものを、読まない: " + linked,
                                                    "名前の決まりに合わないものを、読まない: " +
                                                        snapshot_file_name(kB, SnapshotFileKind::values_document),
                                                    std::string(kA) + " の記録が、そろっていない"}));
}

TEST(SnapshotFiles, InputsAreWrittenUnderThePrefixAndNamed) {
    const std::string inputs = fresh_folder("snapshot-inputs");
    StateSnapshot s;
    s.class_id = kA;
    s.default_component = "dc";
    s.values_component = "vc";
    s.document = document(kA);
    put(inputs, "old." + std::string(kA) + ".default.component.bin", "stale");
    InputFiles files;
    std::string error;
    ASSERT_TRUE(prepare_snapshot_inputs(s, inputs, "old", files, error)) << error;
    const std::string a = kA;
    EXPECT_EQ(files, (InputFiles{{"default_component", "old." + a + ".default.component.bin"},
                                 {"values_component", "old." + a + ".values.component.bin"},
                                 {"parameters", "old." + a + ".values.json"}}));
    std::string bytes;
    ASSERT_TRUE(read_snapshot_file(join_path(inputs, "old." + a + ".default.component.bin"), 100, bytes, error));
    EXPECT_EQ(bytes, "dc");  // the stale file was replaced

    s.values_controller = "vk";
    ASSERT_TRUE(prepare_snapshot_inputs(s, inputs, "new", files, error)) << error;
    const auto holds = [&](std::string_view entry) {
        return std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == entry; });
    };
    EXPECT_TRUE(holds("values_controller"));
    EXPECT_NE(std::find(files.begin(), files.end(),
                        std::pair<std::string, std::string>("values_controller", "new." + a + ".values.controller.bin")),
              files.end());
    EXPECT_FALSE(holds("default_controller"));

    error.clear();
    EXPECT_FALSE(prepare_snapshot_inputs(s, inputs, "a b", files, error));
    EXPECT_EQ(error, "inputs に置く名前が、決まりに合わない: a b." + a + ".default.component.bin");
}

}  // namespace
}  // namespace quarnel::core
