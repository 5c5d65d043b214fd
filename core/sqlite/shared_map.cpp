#include "core/sqlite/shared_map.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>

namespace ostramere::sqlite {

namespace {

constexpr const char* kVfsName = "ostramere-shared-map";

struct Mapping {
  const unsigned char* base = nullptr;
  sqlite3_int64 size = 0;
  ~Mapping() {
    if (base) ::munmap(const_cast<unsigned char*>(base), static_cast<std::size_t>(size));
  }
};

using MapKey = std::tuple<dev_t, ino_t, sqlite3_int64>;

class MapRegistry {
 public:
  // The mapping of the file at `path` with this identity and size, shared
  // with every other holder; none when the path no longer names that file
  // (it was replaced since it was opened) or it cannot be mapped.
  std::shared_ptr<const Mapping> acquire(const std::string& path, dev_t dev, ino_t ino, sqlite3_int64 size) {
    std::lock_guard lock(mutex_);
    std::erase_if(maps_, [](const auto& entry) { return entry.second.expired(); });
    const MapKey key{dev, ino, size};
    if (auto it = maps_.find(key); it != maps_.end()) {
      if (auto alive = it->second.lock()) return alive;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* base = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino && st.st_size >= size) {
      base = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (base == MAP_FAILED) return nullptr;
    auto made = std::make_shared<Mapping>();
    made->base = static_cast<const unsigned char*>(base);
    made->size = size;
    maps_[key] = made;
    return made;
  }

  std::size_t live() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(maps_.begin(), maps_.end(), [](const auto& entry) { return !entry.second.expired(); }));
  }

 private:
  std::mutex mutex_;
  std::map<MapKey, std::weak_ptr<const Mapping>> maps_;
};

MapRegistry& registry() {
  static auto* r = new MapRegistry();
  return *r;
}

// What the wrapper keeps of one open file. A file is used by one thread at a
// time (its connection's), so only the registry needs a lock.
struct FileState {
  bool shareable = false;  // a read-only main database with a known identity
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  sqlite3_int64 limit = 0;  // the connection's memory-map limit
  int outstanding = 0;      // pages handed out and not yet given back
  std::shared_ptr<const Mapping> map;
};

// The wrapper's file: its own part first, the default VFS's file after it.
struct MapFile {
  sqlite3_file base;
  sqlite3_file* real;
  FileState* state;
};

MapFile* as_map(sqlite3_file* f) { return reinterpret_cast<MapFile*>(f); }
sqlite3_file* real_of(sqlite3_file* f) { return as_map(f)->real; }

sqlite3_vfs* default_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int file_close(sqlite3_file* f) {
  MapFile* m = as_map(f);
  const int rc = m->real->pMethods ? m->real->pMethods->xClose(m->real) : SQLITE_OK;
  delete m->state;
  m->state = nullptr;
  return rc;
}

int file_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xRead(real_of(f), out, amount, offset);
}
int file_write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xWrite(real_of(f), in, amount, offset);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int file_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int file_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int file_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int file_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int file_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int file_characteristics(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

int file_control(sqlite3_file* f, int op, void* arg) {
  FileState* s = as_map(f)->state;
  if (op == SQLITE_FCNTL_MMAP_SIZE && s->shareable) {
    // The limit is ours to keep: the default VFS never maps this file, so
    // its reads stay plain reads.
    auto* value = static_cast<sqlite3_int64*>(arg);
    const sqlite3_int64 requested = *value;
    *value = s->limit;
    if (requested >= 0 && requested != s->limit && s->outstanding == 0) {
      s->limit = requested;
      s->map.reset();
    }
    return SQLITE_OK;
  }
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}

int file_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int file_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }

int file_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  *out = nullptr;
  FileState* s = as_map(f)->state;
  if (!s->shareable) return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
  if (s->limit <= 0) return SQLITE_OK;
  if (!s->map) {
    sqlite3_int64 size = 0;
    if (const int rc = file_size(f, &size); rc != SQLITE_OK) return rc;
    size = std::min(size, s->limit);
    // Without a mapping the page is read as usual.
    if (size <= 0) return SQLITE_OK;
    s->map = registry().acquire(s->path, s->dev, s->ino, size);
    if (!s->map) return SQLITE_OK;
  }
  if (offset >= 0 && offset + amount <= s->map->size) {
    *out = const_cast<unsigned char*>(s->map->base + offset);
    ++s->outstanding;
  }
  return SQLITE_OK;
}

int file_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  FileState* s = as_map(f)->state;
  if (!s->shareable) return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
  if (page) {
    --s->outstanding;
  } else {
    // The file changed (or is being closed): the next fetch maps it anew.
    s->map.reset();
  }
  return SQLITE_OK;
}

sqlite3_io_methods make_methods(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = file_close;
  m.xRead = file_read;
  m.xWrite = file_write;
  m.xTruncate = file_truncate;
  m.xSync = file_sync;
  m.xFileSize = file_size;
  m.xLock = file_lock;
  m.xUnlock = file_unlock;
  m.xCheckReservedLock = file_check_reserved;
  m.xFileControl = file_control;
  m.xSectorSize = file_sector_size;
  m.xDeviceCharacteristics = file_characteristics;
  if (version >= 2) {
    m.xShmMap = file_shm_map;
    m.xShmLock = file_shm_lock;
    m.xShmBarrier = file_shm_barrier;
    m.xShmUnmap = file_shm_unmap;
  }
  if (version >= 3) {
    m.xFetch = file_fetch;
    m.xUnfetch = file_unfetch;
  }
  return m;
}

// One table per method version of the default VFS's files, so SQLite never
// sees a method the wrapped file lacks.
const sqlite3_io_methods* methods_for(int version) {
  static const sqlite3_io_methods v1 = make_methods(1), v2 = make_methods(2), v3 = make_methods(3);
  return version >= 3 ? &v3 : version == 2 ? &v2 : &v1;
}

int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  MapFile* m = as_map(f);
  m->base.pMethods = nullptr;
  m->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(MapFile));
  m->real->pMethods = nullptr;
  m->state = new (std::nothrow) FileState();
  if (!m->state) return SQLITE_NOMEM;
  sqlite3_vfs* inner = default_vfs(vfs);
  const int rc = inner->xOpen(inner, name, m->real, flags, out_flags);
  if (rc != SQLITE_OK || !m->real->pMethods) {
    if (m->real->pMethods) m->real->pMethods->xClose(m->real);
    delete m->state;
    m->state = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  // Only a main database opened read-only shares a mapping, and only under
  // the identity the path has now, right after the default VFS opened it.
  struct stat st {};
  if (name && (flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READONLY) && ::stat(name, &st) == 0 &&
      S_ISREG(st.st_mode)) {
    m->state->shareable = true;
    m->state->path = name;
    m->state->dev = st.st_dev;
    m->state->ino = st.st_ino;
  }
  m->base.pMethods = methods_for(m->real->pMethods->iVersion);
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync) {
  return default_vfs(vfs)->xDelete(default_vfs(vfs), name, sync);
}
int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return default_vfs(vfs)->xAccess(default_vfs(vfs), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return default_vfs(vfs)->xFullPathname(default_vfs(vfs), name, size, out);
}
void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) { return default_vfs(vfs)->xDlOpen(default_vfs(vfs), name); }
void vfs_dl_error(sqlite3_vfs* vfs, int size, char* out) { default_vfs(vfs)->xDlError(default_vfs(vfs), size, out); }
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return default_vfs(vfs)->xDlSym(default_vfs(vfs), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs* vfs, void* handle) { default_vfs(vfs)->xDlClose(default_vfs(vfs), handle); }
int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return default_vfs(vfs)->xRandomness(default_vfs(vfs), size, out);
}
int vfs_sleep(sqlite3_vfs* vfs, int micros) { return default_vfs(vfs)->xSleep(default_vfs(vfs), micros); }
int vfs_current_time(sqlite3_vfs* vfs, double* out) {
  return default_vfs(vfs)->xCurrentTime(default_vfs(vfs), out);
}
int vfs_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return default_vfs(vfs)->xGetLastError(default_vfs(vfs), size, out);
}
int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return default_vfs(vfs)->xCurrentTimeInt64(default_vfs(vfs), out);
}

sqlite3_vfs* make_vfs() {
  sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
  if (!inner) return nullptr;
  auto* v = new sqlite3_vfs{};
  // Version 2 at most: the system-call overrides of version 3 stay with the
  // default VFS.
  v->iVersion = std::min(inner->iVersion, 2);
  v->szOsFile = static_cast<int>(sizeof(MapFile)) + inner->szOsFile;
  v->mxPathname = inner->mxPathname;
  v->zName = kVfsName;
  v->pAppData = inner;
  v->xOpen = vfs_open;
  v->xDelete = vfs_delete;
  v->xAccess = vfs_access;
  v->xFullPathname = vfs_full_pathname;
  v->xDlOpen = vfs_dl_open;
  v->xDlError = vfs_dl_error;
  v->xDlSym = vfs_dl_sym;
  v->xDlClose = vfs_dl_close;
  v->xRandomness = vfs_randomness;
  v->xSleep = vfs_sleep;
  v->xCurrentTime = vfs_current_time;
  v->xGetLastError = vfs_last_error;
  if (v->iVersion >= 2) v->xCurrentTimeInt64 = vfs_current_time_int64;
  return v;
}

}  // namespace

const char* shared_map_vfs_name() {
  // Registered once and kept for the life of the process (connections may
  // outlive any owner we could give it).
  static const char* name = [] () -> const char* {
    sqlite3_vfs* v = make_vfs();
    if (!v || sqlite3_vfs_register(v, 0) != SQLITE_OK) return nullptr;
    return kVfsName;
  }();
  return name;
}

std::size_t live_shared_maps() { return registry().live(); }

}  // namespace ostramere::sqlite
