#pragma once
// The file layer the history's connections write through. SQLite writes a
// page at a time (4 KiB), and every write is one system call; under Wine such
// a call costs a hundred times what its bytes do, so a run of 17 MB stored as
// 4,300 page writes took most of a second where one plain write of the same
// bytes takes a few milliseconds. This layer gathers writes that follow each
// other in a file into one and hands the gathered bytes on before any other
// call on any of the history's files (a write elsewhere, a read, a sync, a
// size, a truncation, a lock, a file control, a close, a deletion). Every
// write therefore reaches the platform in the order SQLite made it, and
// before anything could see it or depends on it being on disk: what a killed
// program leaves, and what a sync makes durable, is what SQLite asked for;
// only the number of calls changes.
#include <cstddef>

namespace quarnel::core {

// The name of the layer as a SQLite VFS, registered on first use over the
// platform's own (never made the default). Null when it cannot be registered,
// which, handed to sqlite3_open_v2, opens with SQLite's own layer.
const char* gathered_writes_vfs();

// The most bytes a file holds back before it writes them.
inline constexpr std::size_t kGatheredWriteLimit = 8u << 20;

}  // namespace quarnel::core
