#include "core/store/gathered_writes.h"

#include <sqlite3.h>

#include "core/platform/files.h"

#include <mutex>
#include <new>
#include <string>

namespace quarnel::core {
namespace {

constexpr const char* kName = "quarnel-gathered";

// The bytes written one after another and not handed on yet. There is one
// such run for the whole process, so that every write reaches the platform
// in the order SQLite made it, across files too: a page of the database never
// overtakes the journal record that can undo it, whatever the sync setting.
struct Held {
    std::mutex mutex;
    sqlite3_file* file = nullptr;  // the platform's file they go to
    sqlite3_int64 offset = 0;
    std::string bytes;
};

Held& held() {
    static Held h;
    return h;
}

// SQLite allocates szOsFile bytes for each open file: this header, then the
// platform layer's own file object.
struct GatheredFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;  // SQLite keeps it until the file is closed
    bool gather;  // false: this file's writes go on at once
    // A journal's folder is flushed at its first sync: a journal that
    // vanished from its folder with the power could not undo the pages it
    // was written for.
    bool flush_folder_at_sync;
};

constexpr int kHeader = static_cast<int>((sizeof(GatheredFile) + 7) / 8 * 8);

GatheredFile* gathered(sqlite3_file* file) { return reinterpret_cast<GatheredFile*>(file); }
sqlite3_file* real_of(sqlite3_file* file) { return gathered(file)->real; }
sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Hands the held bytes on; the caller holds the mutex. They are let go also
// when that fails: the error stands for them, and SQLite ends the
// transaction on it.
int hand_on(Held& h) {
    if (h.file == nullptr) return SQLITE_OK;
    sqlite3_file* file = h.file;
    h.file = nullptr;
    const int rc = h.bytes.empty()
                       ? SQLITE_OK
                       : file->pMethods->xWrite(file, h.bytes.data(), static_cast<int>(h.bytes.size()), h.offset);
    h.bytes.clear();
    return rc;
}

// Every call on a file first hands on what is held (only writes that follow
// the held ones in the same file are added to them), so nothing can see the
// file, sync it or let another connection in before the bytes are there.
using Lock = std::lock_guard<std::mutex>;

int x_close(sqlite3_file* file) {
    Held& h = held();
    Lock lock(h.mutex);
    const int handed = hand_on(h);
    const int closed = real_of(file)->pMethods->xClose(real_of(file));
    return handed != SQLITE_OK ? handed : closed;
}

int x_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}

int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    GatheredFile* g = gathered(file);
    Held& h = held();
    Lock lock(h.mutex);
    const std::size_t n = amount > 0 ? static_cast<std::size_t>(amount) : 0;
    const char* bytes = static_cast<const char*>(data);
    if (g->gather && h.file == g->real && n > 0 && offset == h.offset + static_cast<sqlite3_int64>(h.bytes.size()) &&
        h.bytes.size() + n <= kGatheredWriteLimit) {
        try {
            h.bytes.append(bytes, n);
            return SQLITE_OK;
        } catch (const std::bad_alloc&) {
            // Written on at once below, after what came before it.
        }
    }
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    if (!g->gather || n == 0 || n >= kGatheredWriteLimit)
        return g->real->pMethods->xWrite(g->real, data, amount, offset);
    try {
        h.bytes.assign(bytes, n);
        h.offset = offset;
        h.file = g->real;
        return SQLITE_OK;
    } catch (const std::bad_alloc&) {
        h.bytes.clear();
        return g->real->pMethods->xWrite(g->real, data, amount, offset);
    }
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    return real_of(file)->pMethods->xTruncate(real_of(file), size);
}

// The folder a file name lies in, for a flush of its entries.
std::string folder_of_name(const char* name) {
    const std::string path = name != nullptr ? name : "";
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Best effort, as SQLite's own layers treat a folder's sync: where the
// platform refuses it, the file's own sync is all there is.
void flush_folder_of(const char* name) {
    const std::string folder = folder_of_name(name);
    if (!folder.empty()) platform::flush_folder(folder);
}

int x_sync(sqlite3_file* file, int flags) {
    GatheredFile* g = gathered(file);
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    const int rc = g->real->pMethods->xSync(g->real, flags);
    if (rc == SQLITE_OK && g->flush_folder_at_sync) {
        g->flush_folder_at_sync = false;
        flush_folder_of(g->name);
    }
    return rc;
}

int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    return real_of(file)->pMethods->xFileSize(real_of(file), size);
}

int x_lock(sqlite3_file* file, int level) {
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    return real_of(file)->pMethods->xLock(real_of(file), level);
}

// Another connection may read the file as soon as the lock is down.
int x_unlock(sqlite3_file* file, int level) {
    Held& h = held();
    Lock lock(h.mutex);
    const int handed = hand_on(h);
    const int unlocked = real_of(file)->pMethods->xUnlock(real_of(file), level);
    return handed != SQLITE_OK ? handed : unlocked;
}

int x_check_reserved_lock(sqlite3_file* file, int* out) {
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}

int x_file_control(sqlite3_file* file, int op, void* argument) {
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    return real_of(file)->pMethods->xFileControl(real_of(file), op, argument);
}

int x_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }

int x_device_characteristics(sqlite3_file* file) {
    return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}

int x_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    sqlite3_file* real = real_of(file);
    if (real->pMethods->iVersion < 2 || real->pMethods->xShmMap == nullptr) return SQLITE_IOERR_SHMMAP;
    return real->pMethods->xShmMap(real, region, size, extend, out);
}

int x_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* real = real_of(file);
    if (real->pMethods->iVersion < 2 || real->pMethods->xShmLock == nullptr) return SQLITE_IOERR_SHMLOCK;
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void x_shm_barrier(sqlite3_file* file) {
    sqlite3_file* real = real_of(file);
    if (real->pMethods->iVersion >= 2 && real->pMethods->xShmBarrier != nullptr) real->pMethods->xShmBarrier(real);
}

int x_shm_unmap(sqlite3_file* file, int delete_flag) {
    sqlite3_file* real = real_of(file);
    if (real->pMethods->iVersion < 2 || real->pMethods->xShmUnmap == nullptr) return SQLITE_OK;
    return real->pMethods->xShmUnmap(real, delete_flag);
}

int x_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    *out = nullptr;
    sqlite3_file* real = real_of(file);
    if (real->pMethods->iVersion < 3 || real->pMethods->xFetch == nullptr) return SQLITE_OK;
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    return real->pMethods->xFetch(real, offset, amount, out);
}

int x_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    sqlite3_file* real = real_of(file);
    if (real->pMethods->iVersion < 3 || real->pMethods->xUnfetch == nullptr) return SQLITE_OK;
    return real->pMethods->xUnfetch(real, offset, page);
}

const sqlite3_io_methods kMethods = {
    3,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    x_shm_map,
    x_shm_lock,
    x_shm_barrier,
    x_shm_unmap,
    x_fetch,
    x_unfetch,
};

// Only the database and its journal are gathered: SQLite's temporary files
// are never synced, and nothing waits on them, but they keep the order too.
int v_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    GatheredFile* g = gathered(file);
    g->base.pMethods = nullptr;
    g->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeader);
    g->name = name;
    g->gather = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
    g->flush_folder_at_sync = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    sqlite3_vfs* real = real_vfs(vfs);
    int rc = SQLITE_OK;
    {
        Held& h = held();
        Lock lock(h.mutex);
        rc = hand_on(h);
        if (rc == SQLITE_OK) rc = real->xOpen(real, name, g->real, flags, out_flags);
    }
    if (g->real->pMethods == nullptr) return rc;
    g->base.pMethods = &kMethods;
    return rc;
}

// The journal's deletion is a transaction's commit: what was written before
// it is there first, and, when SQLite asks for it (synchronous EXTRA), the
// deletion itself is made durable, which the platform's layer leaves undone
// (a journal back after a power loss would undo a saved run).
int v_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    Held& h = held();
    Lock lock(h.mutex);
    if (const int rc = hand_on(h); rc != SQLITE_OK) return rc;
    const int rc = real_vfs(vfs)->xDelete(real_vfs(vfs), name, sync_dir);
    if (rc == SQLITE_OK && sync_dir) flush_folder_of(name);
    return rc;
}
int v_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return real_vfs(vfs)->xAccess(real_vfs(vfs), name, flags, out);
}
int v_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return real_vfs(vfs)->xFullPathname(real_vfs(vfs), name, size, out);
}
void* v_dl_open(sqlite3_vfs* vfs, const char* name) { return real_vfs(vfs)->xDlOpen(real_vfs(vfs), name); }
void v_dl_error(sqlite3_vfs* vfs, int size, char* out) { real_vfs(vfs)->xDlError(real_vfs(vfs), size, out); }
void (*v_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return real_vfs(vfs)->xDlSym(real_vfs(vfs), handle, symbol);
}
void v_dl_close(sqlite3_vfs* vfs, void* handle) { real_vfs(vfs)->xDlClose(real_vfs(vfs), handle); }
int v_randomness(sqlite3_vfs* vfs, int size, char* out) {
    return real_vfs(vfs)->xRandomness(real_vfs(vfs), size, out);
}
int v_sleep(sqlite3_vfs* vfs, int microseconds) { return real_vfs(vfs)->xSleep(real_vfs(vfs), microseconds); }
int v_current_time(sqlite3_vfs* vfs, double* out) { return real_vfs(vfs)->xCurrentTime(real_vfs(vfs), out); }
int v_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
    return real_vfs(vfs)->xGetLastError ? real_vfs(vfs)->xGetLastError(real_vfs(vfs), size, out) : 0;
}
int v_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return real_vfs(vfs)->xCurrentTimeInt64(real_vfs(vfs), out);
}
int v_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return real_vfs(vfs)->xSetSystemCall(real_vfs(vfs), name, call);
}
sqlite3_syscall_ptr v_get_system_call(sqlite3_vfs* vfs, const char* name) {
    return real_vfs(vfs)->xGetSystemCall(real_vfs(vfs), name);
}
const char* v_next_system_call(sqlite3_vfs* vfs, const char* name) {
    return real_vfs(vfs)->xNextSystemCall(real_vfs(vfs), name);
}

const char* register_layer() {
    if (sqlite3_initialize() != SQLITE_OK) return nullptr;
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    // The forwarders of the later versions call what the platform's layer
    // has; one older than that is used as it is.
    if (real == nullptr || real->iVersion < 3) return nullptr;
    static sqlite3_vfs layer{};
    layer.iVersion = 3;
    layer.szOsFile = kHeader + real->szOsFile;
    layer.mxPathname = real->mxPathname;
    layer.zName = kName;
    layer.pAppData = real;
    layer.xOpen = v_open;
    layer.xDelete = v_delete;
    layer.xAccess = v_access;
    layer.xFullPathname = v_full_pathname;
    layer.xDlOpen = v_dl_open;
    layer.xDlError = v_dl_error;
    layer.xDlSym = v_dl_sym;
    layer.xDlClose = v_dl_close;
    layer.xRandomness = v_randomness;
    layer.xSleep = v_sleep;
    layer.xCurrentTime = v_current_time;
    layer.xGetLastError = v_get_last_error;
    layer.xCurrentTimeInt64 = v_current_time_int64;
    layer.xSetSystemCall = v_set_system_call;
    layer.xGetSystemCall = v_get_system_call;
    layer.xNextSystemCall = v_next_system_call;
    if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) return nullptr;
    return kName;
}

}  // namespace

const char* gathered_writes_vfs() {
    static const char* const name = register_layer();
    return name;
}

}  // namespace quarnel::core
