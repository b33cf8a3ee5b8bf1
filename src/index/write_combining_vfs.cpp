/*
 * Registers an SQLite VFS that gathers adjacent writes to the main database file in memory and
 * passes them to the default VFS as one. Its file object has the lower layer's file object placed
 * right behind it in the same allocation, and calls are forwarded there. x_write collects bytes
 * while the exclusive lock is held; operations that depend on the file's contents or size, or that
 * let others see it, call release first. The lock level that x_lock and x_unlock record is what
 * decides whether x_write may hold anything.
 */
#include "index/write_combining_vfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <new>
#include <vector>

namespace corvelle {

namespace {

// Sixteen pages a call take most of the gain; the file system below cuts a
// single write at 128 KiB.
constexpr size_t kMaxHeld = 64 << 10;

// SQLite allocates the memory and knows nothing of the C++ members, so x_open constructs this
// object in place and x_close destroys it by hand. The bytes in held belong at offset held_at of
// the file; an empty held means nothing is pending.
struct File {
  sqlite3_file base;  // first: SQLite sees this
  sqlite3_file* below = nullptr;
  bool main_db = false;
  int lock = SQLITE_LOCK_NONE;
  sqlite3_int64 held_at = 0;
  std::vector<char> held;
};

// The lower layer's object starts at the next multiple of 16 so that it is suitably aligned: a
// File of 56 bytes would put it at 64.
constexpr size_t below_offset() { return (sizeof(File) + 15) & ~size_t{15}; }

File* as_file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
const sqlite3_io_methods* m(File* f) { return f->below->pMethods; }

// Writes what is held. A failure is reported by the operation that caused
// the write to be made, which SQLite then treats as that operation's failure.
int release(File* f) {
  if (f->held.empty()) return SQLITE_OK;
  int rc = m(f)->xWrite(f->below, f->held.data(), static_cast<int>(f->held.size()), f->held_at);
  // Cleared even after a failed write, so the bytes are not written again later by an unrelated
  // operation; clear also keeps the buffer's capacity for the next run of pages.
  f->held.clear();
  return rc;
}

int x_close(sqlite3_file* p) {
  File* f = as_file(p);
  int held = release(f);
  // The lower file is closed even if the held write failed, since SQLite does not close a file
  // twice; the earlier error is still the one returned.
  int rc = m(f)->xClose(f->below);
  f->~File();
  return held != SQLITE_OK ? held : rc;
}

int x_read(sqlite3_file* p, void* buf, int amt, sqlite3_int64 off) {
  File* f = as_file(p);
  if (int rc = release(f); rc != SQLITE_OK) return rc;
  return m(f)->xRead(f->below, buf, amt, off);
}

int x_write(sqlite3_file* p, const void* buf, int amt, sqlite3_int64 off) {
  File* f = as_file(p);
  const char* bytes = static_cast<const char*>(buf);
  const size_t n = static_cast<size_t>(amt);
  // Without the exclusive lock another connection could read the file and miss held bytes, so the
  // write goes down at once. Anything held earlier goes first, which keeps the writes in order.
  if (!f->main_db || f->lock != SQLITE_LOCK_EXCLUSIVE) {
    if (int rc = release(f); rc != SQLITE_OK) return rc;
    return m(f)->xWrite(f->below, buf, amt, off);
  }
  // A write joins only if it starts exactly where the held bytes end and the sum fits. With
  // 4096-byte pages, the sixteenth brings the buffer to 65536 and still joins; a seventeenth would
  // make 69632, so the sixteen are written and it starts a new run. A page that goes backwards or
  // leaves a gap also starts a new run.
  if (!f->held.empty() && off == f->held_at + static_cast<sqlite3_int64>(f->held.size()) &&
      f->held.size() + n <= kMaxHeld) {
    f->held.insert(f->held.end(), bytes, bytes + n);
    return SQLITE_OK;
  }
  if (int rc = release(f); rc != SQLITE_OK) return rc;
  // A write this large would fill the buffer alone, so copying it would gain nothing.
  if (n >= kMaxHeld) return m(f)->xWrite(f->below, buf, amt, off);
  f->held.assign(bytes, bytes + n);
  f->held_at = off;
  return SQLITE_OK;
}

int x_truncate(sqlite3_file* p, sqlite3_int64 size) {
  File* f = as_file(p);
  if (int rc = release(f); rc != SQLITE_OK) return rc;
  return m(f)->xTruncate(f->below, size);
}

int x_sync(sqlite3_file* p, int flags) {
  File* f = as_file(p);
  if (int rc = release(f); rc != SQLITE_OK) return rc;
  return m(f)->xSync(f->below, flags);
}

int x_file_size(sqlite3_file* p, sqlite3_int64* size) {
  File* f = as_file(p);
  // Held bytes may lie past the current end of the file, and the size must include them.
  if (int rc = release(f); rc != SQLITE_OK) return rc;
  return m(f)->xFileSize(f->below, size);
}

int x_lock(sqlite3_file* p, int level) {
  File* f = as_file(p);
  int rc = m(f)->xLock(f->below, level);
  // Recorded only on success, because x_write relies on this level to decide whether readers are
  // kept out.
  if (rc == SQLITE_OK) f->lock = level;
  return rc;
}

// The held writes go before the lock that kept readers out.
int x_unlock(sqlite3_file* p, int level) {
  File* f = as_file(p);
  int held = release(f);
  // The unlock is made even when the held write failed, so that a write error does not leave the
  // file locked; the write error is then reported first.
  int rc = m(f)->xUnlock(f->below, level);
  if (rc == SQLITE_OK) f->lock = level;
  return held != SQLITE_OK ? held : rc;
}

int x_check_reserved_lock(sqlite3_file* p, int* out) {
  File* f = as_file(p);
  return m(f)->xCheckReservedLock(f->below, out);
}

int x_file_control(sqlite3_file* p, int op, void* arg) {
  File* f = as_file(p);
  if (int rc = release(f); rc != SQLITE_OK) return rc;
  return m(f)->xFileControl(f->below, op, arg);
}

int x_sector_size(sqlite3_file* p) {
  File* f = as_file(p);
  return m(f)->xSectorSize(f->below);
}

int x_device_characteristics(sqlite3_file* p) {
  File* f = as_file(p);
  return m(f)->xDeviceCharacteristics(f->below);
}

int x_shm_map(sqlite3_file* p, int region, int size, int extend, void volatile** out) {
  File* f = as_file(p);
  // kMethods announces version 3 whatever the lower layer supports, so SQLite may call here
  // regardless. An older method table does not have these members, and the version must be checked
  // before they are read.
  if (m(f)->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return m(f)->xShmMap(f->below, region, size, extend, out);
}

int x_shm_lock(sqlite3_file* p, int offset, int n, int flags) {
  File* f = as_file(p);
  if (m(f)->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return m(f)->xShmLock(f->below, offset, n, flags);
}

void x_shm_barrier(sqlite3_file* p) {
  File* f = as_file(p);
  if (m(f)->iVersion >= 2) m(f)->xShmBarrier(f->below);
}

int x_shm_unmap(sqlite3_file* p, int remove) {
  File* f = as_file(p);
  if (m(f)->iVersion < 2) return SQLITE_OK;
  return m(f)->xShmUnmap(f->below, remove);
}

int x_fetch(sqlite3_file* p, sqlite3_int64 off, int amt, void** out) {
  File* f = as_file(p);
  *out = nullptr;
  if (m(f)->iVersion < 3) return SQLITE_OK;  // no mapping: SQLite reads instead
  // A mapped page bypasses x_read, so held bytes must reach the file before the mapping is handed
  // out.
  if (int rc = release(f); rc != SQLITE_OK) return rc;
  return m(f)->xFetch(f->below, off, amt, out);
}

int x_unfetch(sqlite3_file* p, sqlite3_int64 off, void* page) {
  File* f = as_file(p);
  if (m(f)->iVersion < 3) return SQLITE_OK;
  return m(f)->xUnfetch(f->below, off, page);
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

sqlite3_vfs* below_of(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* p, int flags, int* out_flags) {
  // p points to szOsFile bytes supplied by SQLite, enough for this object and the lower one behind
  // it.
  File* f = new (p) File;
  f->below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(p) + below_offset());
  // Set to null first so that, after xOpen, a non-null value shows that the lower layer really set
  // up its file and that it needs closing.
  f->below->pMethods = nullptr;
  f->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  sqlite3_vfs* below = below_of(vfs);
  int rc = below->xOpen(below, name, f->below, flags, out_flags);
  if (rc != SQLITE_OK || !f->below->pMethods) {
    if (f->below->pMethods) f->below->pMethods->xClose(f->below);
    f->~File();
    // SQLite calls xClose after a failed open if pMethods is set; null keeps it from reaching the
    // object just destroyed.
    p->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  f->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs* v, const char* name, int sync) { return below_of(v)->xDelete(below_of(v), name, sync); }
int x_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return below_of(v)->xAccess(below_of(v), name, flags, out);
}
int x_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return below_of(v)->xFullPathname(below_of(v), name, n, out);
}
void* x_dl_open(sqlite3_vfs* v, const char* name) { return below_of(v)->xDlOpen(below_of(v), name); }
void x_dl_error(sqlite3_vfs* v, int n, char* out) { below_of(v)->xDlError(below_of(v), n, out); }
void (*x_dl_sym(sqlite3_vfs* v, void* lib, const char* sym))(void) {
  return below_of(v)->xDlSym(below_of(v), lib, sym);
}
void x_dl_close(sqlite3_vfs* v, void* lib) { below_of(v)->xDlClose(below_of(v), lib); }
int x_randomness(sqlite3_vfs* v, int n, char* out) { return below_of(v)->xRandomness(below_of(v), n, out); }
int x_sleep(sqlite3_vfs* v, int micros) { return below_of(v)->xSleep(below_of(v), micros); }
int x_current_time(sqlite3_vfs* v, double* out) { return below_of(v)->xCurrentTime(below_of(v), out); }
int x_get_last_error(sqlite3_vfs* v, int n, char* out) {
  return below_of(v)->xGetLastError ? below_of(v)->xGetLastError(below_of(v), n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
  sqlite3_vfs* b = below_of(v);
  // The integer time is in milliseconds, the older call gives days, and a day has 86400000 ms. Day
  // 2440587.5, the Unix epoch, becomes 210866760000000.
  if (b->iVersion >= 2 && b->xCurrentTimeInt64) return b->xCurrentTimeInt64(b, out);
  double day = 0;
  int rc = b->xCurrentTime(b, &day);
  *out = static_cast<sqlite3_int64>(day * 86400000.0);
  return rc;
}

}  // namespace

const char* write_combining_vfs() {
  // Registered once, over the default file system of that moment; a static
  // sqlite3_vfs lives as long as SQLite may use it.
  static const char* name = []() -> const char* {
    static sqlite3_vfs v;
    sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
    if (!below) return nullptr;
    v.iVersion = 2;
    // SQLite allocates this much for a file, so it must cover File, the padding and the lower
    // layer's own object.
    v.szOsFile = static_cast<int>(below_offset()) + below->szOsFile;
    v.mxPathname = below->mxPathname;
    v.zName = "corvelle-combined-writes";
    v.pAppData = below;
    v.xOpen = x_open;
    v.xDelete = x_delete;
    v.xAccess = x_access;
    v.xFullPathname = x_full_pathname;
    v.xDlOpen = x_dl_open;
    v.xDlError = x_dl_error;
    v.xDlSym = x_dl_sym;
    v.xDlClose = x_dl_close;
    v.xRandomness = x_randomness;
    v.xSleep = x_sleep;
    v.xCurrentTime = x_current_time;
    v.xGetLastError = x_get_last_error;
    v.xCurrentTimeInt64 = x_current_time_int64;
    // The 0 leaves the process's default VFS as it was; a connection gets this layer only by
    // naming it.
    return sqlite3_vfs_register(&v, 0) == SQLITE_OK ? v.zName : nullptr;
  }();
  return name;
}

}  // namespace corvelle
