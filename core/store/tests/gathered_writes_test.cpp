#include "core/store/gathered_writes.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/store/history_db.h"
#include "core/store/history_sql.h"
#include "core/store/tests/store_fixture.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

// One open file of the layer, closed at the end.
class LayerFile {
public:
    LayerFile(sqlite3_vfs* vfs, const std::string& path, int flags) : memory_(vfs->szOsFile) {
        file_ = reinterpret_cast<sqlite3_file*>(memory_.data());
        int out = 0;
        opened_ = vfs->xOpen(vfs, path.c_str(), file_, flags | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &out) ==
                  SQLITE_OK;
    }
    ~LayerFile() { close(); }
    bool opened() const { return opened_; }
    int close() {
        if (!file_ || !file_->pMethods) return SQLITE_OK;
        const int rc = file_->pMethods->xClose(file_);
        file_ = nullptr;
        return rc;
    }
    int write(sqlite3_int64 offset, const std::string& bytes) {
        return file_->pMethods->xWrite(file_, bytes.data(), static_cast<int>(bytes.size()), offset);
    }
    std::string read(sqlite3_int64 offset, int amount) {
        std::string out(static_cast<std::size_t>(amount), '\0');
        const int rc = file_->pMethods->xRead(file_, out.data(), amount, offset);
        return rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ ? out : std::string("read failed");
    }
    sqlite3_int64 size() {
        sqlite3_int64 n = -1;
        file_->pMethods->xFileSize(file_, &n);
        return n;
    }
    int truncate(sqlite3_int64 size) { return file_->pMethods->xTruncate(file_, size); }
    int sync() { return file_->pMethods->xSync(file_, SQLITE_SYNC_NORMAL); }

private:
    std::vector<unsigned char> memory_;
    sqlite3_file* file_ = nullptr;
    bool opened_ = false;
};

// What the file must hold after the same writes made one by one.
struct Model {
    std::string bytes;
    void write(sqlite3_int64 offset, const std::string& data) {
        const std::size_t at = static_cast<std::size_t>(offset);
        if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), '\0');
        bytes.replace(at, data.size(), data);
    }
};

struct Step {
    int file;  // 0 or 1
    char what;  // 'w' write, 'r' read the last write back, 't' truncate, 's' sync
    sqlite3_int64 offset;  // the offset, or the size of a truncation
    std::size_t length;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

std::string pattern(std::size_t length, std::size_t seed) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed * 13) % 26);
    return s;
}

TEST(GatheredWrites, FilesEndAsTheSameWritesMadeOneByOneWouldLeaveThem) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(gathered_writes_vfs());
    ASSERT_NE(vfs, nullptr);
    ASSERT_NE(vfs, sqlite3_vfs_find(nullptr)) << "the layer is not the default";
    const std::size_t limit = kGatheredWriteLimit;
    std::vector<Step> pages;
    for (int i = 0; i < 300; ++i) pages.push_back({0, 'w', i * 4096, 4096});
    const std::vector<Case> cases = {
        {"pages one after another", pages},
        {"a page written again inside what is held", {{0, 'w', 0, 8192}, {0, 'w', 100, 300}, {0, 'w', 8192, 10}}},
        {"a write before the held ones", {{0, 'w', 4096, 4096}, {0, 'w', 0, 4096}}},
        {"a gap left between two writes", {{0, 'w', 0, 100}, {0, 'w', 10000, 100}}},
        {"runs longer than what is held at most",
         {{0, 'w', 0, limit - 10}, {0, 'w', limit - 10, 20}, {0, 'w', limit + 10, limit + 5}}},
        {"two files in turns", {{0, 'w', 0, 512}, {1, 'w', 0, 28}, {0, 'w', 512, 4096}, {1, 'w', 28, 4096},
                                {0, 'w', 4608, 100}}},
        {"a truncation of held bytes", {{0, 'w', 0, 20000}, {0, 't', 5000, 0}, {0, 'w', 5000, 10}}},
        {"a sync in between", {{0, 'w', 0, 4096}, {0, 's', 0, 0}, {0, 'w', 4096, 4096}}},
        {"a read of held bytes", {{0, 'w', 0, 4096}, {0, 'w', 4096, 4096}, {0, 'r', 0, 0}, {0, 'w', 8192, 4096}}},
    };
    const std::string folder = testing::scratch_folder("");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string paths[2] = {join_path(folder, std::to_string(++number) + "-a"),
                                      join_path(folder, std::to_string(number) + "-b")};
        Model models[2];
        {
            LayerFile files[2] = {LayerFile(vfs, paths[0], SQLITE_OPEN_MAIN_JOURNAL),
                                  LayerFile(vfs, paths[1], SQLITE_OPEN_MAIN_JOURNAL)};
            ASSERT_TRUE(files[0].opened() && files[1].opened());
            std::size_t seed = 0;
            Step last{};
            std::string last_bytes;
            for (const Step& s : c.steps) {
                if (s.what == 'w') {
                    last_bytes = pattern(s.length, ++seed);
                    last = s;
                    ASSERT_EQ(files[s.file].write(s.offset, last_bytes), SQLITE_OK);
                    models[s.file].write(s.offset, last_bytes);
                } else if (s.what == 'r') {
                    EXPECT_EQ(files[last.file].read(last.offset, static_cast<int>(last.length)), last_bytes);
                } else if (s.what == 't') {
                    ASSERT_EQ(files[s.file].truncate(s.offset), SQLITE_OK);
                    models[s.file].bytes.resize(static_cast<std::size_t>(s.offset));
                } else {
                    ASSERT_EQ(files[s.file].sync(), SQLITE_OK);
                }
            }
            for (int k = 0; k < 2; ++k) {
                const int size = static_cast<int>(models[k].bytes.size());
                EXPECT_EQ(files[k].size(), size);
                if (size > 0) EXPECT_TRUE(files[k].read(0, size) == models[k].bytes) << "file " << k;
                EXPECT_EQ(files[k].close(), SQLITE_OK);
            }
        }
        for (int k = 0; k < 2; ++k) EXPECT_TRUE(testing::read_all(paths[k]) == models[k].bytes) << "file " << k;
    }
}

// The bytes a write leaves with the layer reach the file before the next
// call on another of its files: another program sees them then.
TEST(GatheredWrites, HeldBytesReachTheFileBeforeAnotherFileIsWritten) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(gathered_writes_vfs());
    ASSERT_NE(vfs, nullptr);
    const std::string folder = testing::scratch_folder("");
    const std::string journal = join_path(folder, "history-journal");
    LayerFile first(vfs, journal, SQLITE_OPEN_MAIN_JOURNAL);
    LayerFile second(vfs, join_path(folder, "history"), SQLITE_OPEN_MAIN_JOURNAL);
    ASSERT_TRUE(first.opened() && second.opened());
    const std::string record = pattern(3000, 1);
    ASSERT_EQ(first.write(0, record), SQLITE_OK);
    // Held: only the layer has the bytes (so the gathering is really there).
    EXPECT_EQ(testing::read_all(journal), "");
    ASSERT_EQ(second.write(0, pattern(4096, 2)), SQLITE_OK);
    EXPECT_EQ(testing::read_all(journal), record);
}

// The history's connections write through the layer, and a commit is durable
// when it returns: full syncs, and the journal's deletion (the commit in this
// journal mode) made durable as well, by a flush of its folder, which this
// platform performs.
TEST(GatheredWrites, HistoryConnectionsCommitDurablyThroughTheLayer) {
    const std::string data = testing::scratch_folder("");
    HistoryError error;
    auto db = open_default_history_db(data, HistoryOpenMode::create, error);
    ASSERT_TRUE(db) << error.message;
    sqlite3_vfs* used = nullptr;
    ASSERT_EQ(sqlite3_file_control(db->connection(), "main", SQLITE_FCNTL_VFS_POINTER, &used), SQLITE_OK);
    EXPECT_EQ(used, sqlite3_vfs_find(gathered_writes_vfs()));
    Statement synchronous(db->connection(), "PRAGMA synchronous");
    ASSERT_EQ(synchronous.step(), SQLITE_ROW);
    EXPECT_EQ(column_int64(synchronous, 0), 3) << "EXTRA";
    Statement journal(db->connection(), "PRAGMA journal_mode");
    ASSERT_EQ(journal.step(), SQLITE_ROW);
    EXPECT_EQ(column_text(journal, 0), "delete");
    EXPECT_TRUE(platform::flush_folder(data));
    EXPECT_FALSE(platform::flush_folder(join_path(data, "missing")));
}

}  // namespace
}  // namespace quarnel::core
