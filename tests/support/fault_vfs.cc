// The file methods forward to the default VFS's files, except that xWrite and
// xSync ask the controller first. The real file lives right after the
// shim's own record, in the space SQLite allocates for it.
#include "support/fault_vfs.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace tesro::testing {
namespace {

// SQLite hands the callbacks below its own structures, so the active FaultVfs is reached through
// this pointer. It is set while a FaultVfs exists; when it is null, shim_write and shim_sync
// forward without counting.
FaultVfs *controller = nullptr;
sqlite3_vfs *base_vfs = nullptr;
// SQLite keeps the address it is registered with, so the object needs static storage; the
// constructor refills it for each installation.
sqlite3_vfs shim_vfs;

// The base member has to stay first: SQLite passes a pointer to it, and kind_of and real_of cast
// that same address back to the whole record.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file *real;
    FaultVfs::File kind;
};

FaultVfs::File kind_of(sqlite3_file *file) { return reinterpret_cast<ShimFile *>(file)->kind; }

sqlite3_file *real_of(sqlite3_file *file) { return reinterpret_cast<ShimFile *>(file)->real; }

// Nothing is freed here, because both the record and the real file sit in memory that SQLite
// allocated and releases.
int shim_close(sqlite3_file *file) {
    sqlite3_file *real = real_of(file);
    return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}
int shim_read(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset) {
    return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}
int shim_write(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset) {
    if (controller != nullptr) {
        // Recording comes before the verdict, so a write that is failed still appears in events(),
        // and the list stays as long as the operation count.
        controller->record(kind_of(file), false);
        int rc = controller->next(false);
        // Returning here keeps the failed write from the real file entirely; no part of the buffer
        // reaches it.
        if (rc != SQLITE_OK) return rc;
    }
    return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}
int shim_truncate(sqlite3_file *file, sqlite3_int64 size) {
    return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int shim_sync(sqlite3_file *file, int flags) {
    if (controller != nullptr) {
        controller->record(kind_of(file), true);
        // Writes and syncs advance the same counter. The true argument only selects the sync error
        // code when the fault is an I/O error.
        int rc = controller->next(true);
        if (rc != SQLITE_OK) return rc;
    }
    return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int shim_file_size(sqlite3_file *file, sqlite3_int64 *size) {
    return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int shim_lock(sqlite3_file *file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int shim_unlock(sqlite3_file *file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int shim_check_reserved_lock(sqlite3_file *file, int *out) {
    return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int shim_file_control(sqlite3_file *file, int op, void *arg) {
    return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int shim_sector_size(sqlite3_file *file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int shim_device_characteristics(sqlite3_file *file) {
    return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int shim_shm_map(sqlite3_file *file, int region, int size, int extend, void volatile **out) {
    return real_of(file)->pMethods->xShmMap(real_of(file), region, size, extend, out);
}
int shim_shm_lock(sqlite3_file *file, int offset, int n, int flags) {
    return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file *file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int shim_shm_unmap(sqlite3_file *file, int delete_flag) {
    return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}
// Memory-mapped writes would bypass xWrite, so mapping is not offered.
const sqlite3_io_methods shim_methods = {
    2,
    shim_close,
    shim_read,
    shim_write,
    shim_truncate,
    shim_sync,
    shim_file_size,
    shim_lock,
    shim_unlock,
    shim_check_reserved_lock,
    shim_file_control,
    shim_sector_size,
    shim_device_characteristics,
    shim_shm_map,
    shim_shm_lock,
    shim_shm_barrier,
    shim_shm_unmap,
    nullptr,
    nullptr,
};

// The VFS argument is ignored and base_vfs is passed on instead, because the default VFS's
// functions expect their own object. The other VFS-level functions below do the same.
int shim_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *out_flags) {
    auto *shim = reinterpret_cast<ShimFile *>(file);
    // Adding 1 moves a whole ShimFile forward, to the tail that szOsFile reserves in the
    // constructor.
    shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
    // The open flags are the only source of the kind: a rollback journal or a temporary file
    // matches neither test and becomes kOther.
    shim->kind = (flags & SQLITE_OPEN_MAIN_DB) != 0 ? FaultVfs::File::kDatabase
                 : (flags & SQLITE_OPEN_WAL) != 0   ? FaultVfs::File::kLog
                                                    : FaultVfs::File::kOther;
    // Zeroing leaves pMethods null if the real open fails before setting it, which the test after
    // xOpen relies on.
    std::memset(shim->real, 0, static_cast<size_t>(base_vfs->szOsFile));
    int rc = base_vfs->xOpen(base_vfs, name, shim->real, flags, out_flags);
    // SQLite calls xClose only when pMethods is set, which the real file's
    // open decides.
    shim->base.pMethods = shim->real->pMethods != nullptr ? &shim_methods : nullptr;
    return rc;
}
int shim_delete(sqlite3_vfs *, const char *name, int sync_dir) {
    return base_vfs->xDelete(base_vfs, name, sync_dir);
}
int shim_access(sqlite3_vfs *, const char *name, int flags, int *out) {
    return base_vfs->xAccess(base_vfs, name, flags, out);
}
int shim_full_pathname(sqlite3_vfs *, const char *name, int size, char *out) {
    return base_vfs->xFullPathname(base_vfs, name, size, out);
}
void *shim_dl_open(sqlite3_vfs *, const char *name) { return base_vfs->xDlOpen(base_vfs, name); }
void shim_dl_error(sqlite3_vfs *, int size, char *out) { base_vfs->xDlError(base_vfs, size, out); }
void (*shim_dl_sym(sqlite3_vfs *, void *library, const char *symbol))(void) {
    return base_vfs->xDlSym(base_vfs, library, symbol);
}
void shim_dl_close(sqlite3_vfs *, void *library) { base_vfs->xDlClose(base_vfs, library); }
int shim_randomness(sqlite3_vfs *, int size, char *out) { return base_vfs->xRandomness(base_vfs, size, out); }
int shim_sleep(sqlite3_vfs *, int micros) { return base_vfs->xSleep(base_vfs, micros); }
int shim_current_time(sqlite3_vfs *, double *out) { return base_vfs->xCurrentTime(base_vfs, out); }
int shim_get_last_error(sqlite3_vfs *, int size, char *out) {
    return base_vfs->xGetLastError != nullptr ? base_vfs->xGetLastError(base_vfs, size, out) : 0;
}
int shim_current_time_int64(sqlite3_vfs *, sqlite3_int64 *out) {
    return base_vfs->xCurrentTimeInt64(base_vfs, out);
}

}  // namespace

// base_vfs must be looked up before registration, since afterwards the default would be the shim
// itself and each call would forward to itself. The abort on a second instance prevents the same
// loop.
FaultVfs::FaultVfs() {
    if (controller != nullptr) std::abort();  // one at a time
    base_vfs = sqlite3_vfs_find(nullptr);
    shim_vfs = sqlite3_vfs{};
    // Version 2 is what tells SQLite that xCurrentTimeInt64 is present.
    shim_vfs.iVersion = 2;
    // Room for both records in one allocation: with a ShimFile of 24 bytes and a base file of 120,
    // SQLite allocates 144 and the real file starts at byte 24.
    shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + base_vfs->szOsFile;
    shim_vfs.mxPathname = base_vfs->mxPathname;
    shim_vfs.zName = "tesro-fault";
    shim_vfs.xOpen = shim_open;
    shim_vfs.xDelete = shim_delete;
    shim_vfs.xAccess = shim_access;
    shim_vfs.xFullPathname = shim_full_pathname;
    shim_vfs.xDlOpen = shim_dl_open;
    shim_vfs.xDlError = shim_dl_error;
    shim_vfs.xDlSym = shim_dl_sym;
    shim_vfs.xDlClose = shim_dl_close;
    shim_vfs.xRandomness = shim_randomness;
    shim_vfs.xSleep = shim_sleep;
    shim_vfs.xCurrentTime = shim_current_time;
    shim_vfs.xGetLastError = shim_get_last_error;
    shim_vfs.xCurrentTimeInt64 = shim_current_time_int64;
    controller = this;
    if (sqlite3_vfs_register(&shim_vfs, 1) != SQLITE_OK) std::abort();
}

// Unregistering the default leaves SQLite to pick some other VFS, so the previous one is
// registered again explicitly as the default. Clearing the controller last allows a new FaultVfs
// to be built.
FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(&shim_vfs);
    sqlite3_vfs_register(base_vfs, 1);
    controller = nullptr;
}

// The fault kind and persistence are left as they were; next() tests for a zero target first, so
// they have no effect until arm sets them again.
void FaultVfs::reset() {
    events_.clear();
    count_ = 0;
    target_ = 0;
    fired_ = false;
}

// Counting restarts here, so `n` is relative to this call and not to the writes and syncs that
// came before it.
void FaultVfs::arm(uint64_t n, Fault fault, bool persistent) {
    events_.clear();
    count_ = 0;
    target_ = n;
    fault_ = fault;
    persistent_ = persistent;
    fired_ = false;
}

uint64_t FaultVfs::operations() const { return count_; }

bool FaultVfs::fired() const { return fired_; }

// After arm(3, kIoError, false), calls 1 and 2 pass, call 3 fails and call 4 passes again; with
// persistent set, call 4 and those after it fail too. A target of 0 lets each call through but
// still counts it.
int FaultVfs::next(bool is_sync) {
    ++count_;
    if (target_ == 0 || count_ < target_ || (count_ > target_ && !persistent_)) return SQLITE_OK;
    fired_ = true;
    if (fault_ == Fault::kFull) return SQLITE_FULL;
    return is_sync ? SQLITE_IOERR_FSYNC : SQLITE_IOERR_WRITE;
}

}  // namespace tesro::testing
