#include "core/store/evidence_image.h"

#include "core/platform/png.h"
#include "core/platform/sha256.h"
#include "core/store/tests/store_fixture.h"

namespace quarnel::core {
namespace {

struct Image {
    std::string data;
    std::string work;
    std::string document;
    std::string bytes;
    std::string sha;
};

// A run folder under data\runs with one real PNG screenshot in "evidence".
Image make_image(const std::string& root) {
    Image i;
    i.data = root + "\\data";
    testing::FixtureRun f;
    f.data_folder = i.data;
    i.work = join_path(join_path(platform::absolute_path(i.data), "runs"), f.run_id);
    std::string error;
    EXPECT_TRUE(platform::create_directories(i.work + "\\evidence", error));
    std::vector<std::uint8_t> pixels(8 * 4 * 4, 0x80);
    EXPECT_TRUE(platform::write_png(i.work + "\\evidence\\shot.png", 8, 4, pixels, error)) << error;
    i.bytes = testing::read_all(i.work + "\\evidence\\shot.png");
    i.sha = *platform::sha256_hex(i.bytes);
    i.document = testing::fixture_text(f);
    return i;
}

TEST(EvidenceImage, ReadsTheRecordedImage) {
    const Image i = make_image(testing::scratch_folder(""));
    ASSERT_EQ(i.bytes.substr(1, 3), "PNG");
    const EvidenceImageReader read = evidence_image_reader(i.data, i.document);
    std::string data, error;
    ASSERT_TRUE(read("evidence/shot.png", i.bytes.size(), i.sha, data, error)) << error;
    EXPECT_EQ(data, i.bytes);
    std::string upper = i.sha;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(read("evidence/shot.png", i.bytes.size(), upper, data, error));
    // A reader outlives the texts it was made from.
    EvidenceImageReader copy;
    {
        const std::string doc = i.document;
        copy = evidence_image_reader(std::string(i.data), doc);
    }
    EXPECT_TRUE(copy("evidence/shot.png", i.bytes.size(), i.sha, data, error));
}

TEST(EvidenceImage, Refusals) {
    const std::string root = testing::scratch_folder("");
    const Image i = make_image(root);
    std::string error;
    ASSERT_TRUE(platform::write_file(i.work + "\\evidence\\empty.png", std::string_view(), error));
    std::string same_size = i.bytes;
    same_size.back() ^= 1;
    ASSERT_TRUE(platform::write_file(i.work + "\\evidence\\swapped.png", same_size, error));
    ASSERT_TRUE(platform::create_directories(i.work + "\\evidence\\dir.png", error));
    const std::string empty_sha = *platform::sha256_hex(std::string_view());

    // The data folder moved: the run recorded another place, and its images
    // are found in the run's folder of the data folder given now.
    json::Json moved = *json::parse(i.document);
    moved["work_folder"]["path"] = root + "\\other\\runs\\" + std::string(moved["run"]["id"]);
    json::Json no_id = *json::parse(i.document);
    no_id["run"].erase("id");
    json::Json plain = *json::parse(i.document);
    plain["work_folder"] = i.work;
    // A recorded folder is never followed, even to the image itself: another
    // run's id finds that run's folder only.
    json::Json other = *json::parse(i.document);
    other["run"]["id"] = "20240102-030405-abcde0";

    const std::string not_shape = "証跡の画像の場所の形ではない";
    const std::string not_folder = "作業フォルダーが、データの場所の runs の中の、この実行のフォルダーではない";
    struct Case {
        std::string document;
        std::string file;
        std::uint64_t bytes;
        std::string sha;
        std::string error;
    } cases[] = {
        {i.document, "evidence/../shot.png", i.bytes.size(), i.sha, not_shape},
        {i.document, "evidence/C:\\shot.png", i.bytes.size(), i.sha, not_shape},
        {i.document, "evidence/sub/shot.png", i.bytes.size(), i.sha, not_shape},
        {i.document, "dumps/shot.png", i.bytes.size(), i.sha, not_shape},
        {json::write_compact(moved), "evidence/shot.png", i.bytes.size(), i.sha, ""},
        {json::write_compact(plain), "evidence/shot.png", i.bytes.size(), i.sha, ""},
        {json::write_compact(other), "evidence/shot.png", i.bytes.size(), i.sha, "作業フォルダーが、もうない"},
        {json::write_compact(no_id), "evidence/shot.png", i.bytes.size(), i.sha, not_folder},
        {"{", "evidence/shot.png", i.bytes.size(), i.sha, not_folder},
        {i.document, "evidence/shot.png", 16777217, i.sha, "画像が大きすぎる（16 MB を超える）"},
        {i.document, "evidence/missing.png", i.bytes.size(), i.sha, "画像のファイルがない、またはリンク"},
        {i.document, "evidence/SHOT.png", i.bytes.size(), i.sha, "画像のファイルがない、またはリンク"},
        {i.document, "evidence/dir.png", 0, i.sha, "画像のファイルがない、またはリンク"},
        {i.document, "evidence/shot.png", i.bytes.size() + 1, i.sha, "画像の大きさが、記録と違う"},
        {i.document, "evidence/swapped.png", i.bytes.size(), i.sha,
         "画像の SHA-256 が、記録と違う（書き換えられたかもしれないので、見せない）"},
        {i.document, "evidence/empty.png", 0, empty_sha, ""},
    };
    for (const Case& c : cases) {
        const EvidenceImageReader read = evidence_image_reader(i.data, c.document);
        std::string data, message;
        EXPECT_EQ(read(c.file, c.bytes, c.sha, data, message), c.error.empty()) << c.file;
        EXPECT_EQ(message, c.error) << c.file;
        if (!c.error.empty()) {
            EXPECT_TRUE(data.empty());
        }
    }

    // The evidence folder named with a capital E is not found, although
    // Windows would open it; then the work folder gone altogether.
    platform::RemovalCounts counts;
    std::string data;
    ASSERT_TRUE(platform::remove_directory_tree(i.work + "\\evidence", counts, error));
    ASSERT_TRUE(platform::create_directories(i.work + "\\Evidence", error));
    const EvidenceImageReader read = evidence_image_reader(i.data, i.document);
    EXPECT_FALSE(read("evidence/shot.png", 1, i.sha, data, error));
    EXPECT_EQ(error, "証跡のフォルダーがない、またはリンク");
    ASSERT_TRUE(platform::remove_directory_tree(i.work, counts, error));
    EXPECT_FALSE(read("evidence/shot.png", 1, i.sha, data, error));
    EXPECT_EQ(error, "作業フォルダーが、もうない");
}

TEST(EvidenceImage, LinksInTheListingAreNeverFollowed) {
    // Wine cannot make links: the listing seam says which entry is one.
    const Image i = make_image(testing::scratch_folder(""));
    auto listing = [&](bool folder_link, bool file_link) -> DirectoryLister {
        return [=](std::string_view folder) -> std::optional<std::vector<platform::DirectoryEntry>> {
            auto entries = platform::list_directory(folder);
            if (!entries) return entries;
            for (auto& e : *entries) {
                if (e.name == "evidence") e.is_link = folder_link;
                if (e.name == "shot.png") e.is_link = file_link;
            }
            return entries;
        };
    };
    struct Case {
        bool folder_link, file_link;
        std::string error;
    } cases[] = {{false, false, ""},
                 {true, false, "証跡のフォルダーがない、またはリンク"},
                 {false, true, "画像のファイルがない、またはリンク"}};
    for (const Case& c : cases) {
        std::string data, error;
        EXPECT_EQ(read_evidence_image(i.work, "evidence/shot.png", i.bytes.size(), i.sha, data, error,
                                      listing(c.folder_link, c.file_link)),
                  c.error.empty());
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(find_directory_entry(i.work, "evidence", platform::PathKind::file));
    EXPECT_TRUE(find_directory_entry(i.work, "evidence", platform::PathKind::directory));
}

}  // namespace
}  // namespace quarnel::core
