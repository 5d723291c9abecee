// A test VFS over the default one that can fail the N-th write or sync, the
// way a disk that fills up or a device that breaks would. While installed it
// is the default VFS, so every connection opened meanwhile (the library's
// own included) goes through it.
#pragma once

#include <cstdint>
#include <vector>

namespace tesro::testing {

enum class Fault {
    kFull,   // SQLITE_FULL: the disk is full
    kIoError // SQLITE_IOERR_WRITE or SQLITE_IOERR_FSYNC
};

class FaultVfs {
public:
    // Installs the VFS as the process's default; the destructor restores
    // the previous default.
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs &) = delete;
    FaultVfs &operator=(const FaultVfs &) = delete;

    // Counts writes and syncs from 0 again and fails none.
    void reset();
    // Fails the `n`-th write or sync from now on (1-based) with `fault`; when
    // `persistent`, every one after it fails too (a disk that stays full).
    void arm(uint64_t n, Fault fault, bool persistent);
    void disarm() { target_ = 0; }

    // Writes and syncs seen since the last reset or arm.
    uint64_t operations() const;
    // Whether an operation was failed since the last arm.
    bool fired() const;

    // Called by the VFS for every write or sync: SQLITE_OK, or the fault.
    int next(bool is_sync);

    // The writes and syncs seen since the last reset or arm, in order: which
    // file (the database itself or its write-ahead log) and which operation.
    enum class File { kDatabase, kLog, kOther };
    struct Event {
        File file;
        bool is_sync;
    };
    const std::vector<Event> &events() const { return events_; }
    void record(File file, bool is_sync) { events_.push_back({file, is_sync}); }

private:
    uint64_t count_ = 0;
    uint64_t target_ = 0;  // 0: fail nothing
    Fault fault_ = Fault::kFull;
    bool persistent_ = false;
    bool fired_ = false;
    std::vector<Event> events_;
};

}  // namespace tesro::testing
