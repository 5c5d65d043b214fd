/*
 * Lends readers of a view's warped VRT from a shared pool. A taker reuses the newest idle reader
 * of the current generation, opens a new one while fewer than four exist, or else waits. A return
 * either keeps the reader or closes it, and a generation bump retires all older readers.
 */
#include "core/base/text.h"
#include "core/raster/reader_pool.h"

#include <optional>
#include <utility>

#include "core/gdal/gdal_util.h"

namespace ostramere {

Result<PooledReader> take_reader(ReaderPool& pool, const std::string& warped_vrt) {
  return take_reader_with(pool, [&warped_vrt]() -> Result<DatasetPtr> {
    ErrorCapture capture;
    CPLErrorReset();
    DatasetPtr ds(GDALOpenEx(warped_vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds) return fail(prefer_gdal_message(capture, utf8_lossy(CPLGetLastErrorMsg())));
    return ds;
  });
}

Result<PooledReader> take_reader_with(ReaderPool& pool, const ReaderOpener& open) {
  std::unique_lock lock(pool.mutex);
  for (;;) {
    const std::uint64_t g = pool.generation.load();
    while (!pool.idle.empty()) {
      PooledReader reader = std::move(pool.idle.back());
      pool.idle.pop_back();
      if (reader.generation == g) return reader;
      --pool.open_count;
      reader.dataset.reset();  // stale: opened before the pool was retired
    }
    // The slot is counted before unlocking, so the open runs outside the lock without letting a
    // fifth reader in.
    if (pool.open_count < ReaderPool::kMaxReaders) {
      ++pool.open_count;
      lock.unlock();
      auto opened = open();
      if (opened) return PooledReader{std::move(*opened), g};
      lock.lock();
      --pool.open_count;
      lock.unlock();
      pool.available.notify_one();
      return fail("warped VRT: " + opened.error().text());
    }
    pool.available.wait(lock);
  }
}

void return_reader(ReaderPool& pool, PooledReader reader) {
  std::optional<PooledReader> retired;
  {
    std::lock_guard lock(pool.mutex);
    ++reader.uses;
    // Uses counts returns, so the 32nd return closes the reader.
    if (reader.generation == pool.generation.load() && reader.uses < ReaderPool::kUsesPerReader) {
      pool.idle.push_back(std::move(reader));
    } else {
      --pool.open_count;
      retired = std::move(reader);
    }
  }
  pool.available.notify_one();
  // Closed here, after the lock is released, so a slow close never blocks other takers.
  retired.reset();
}

void close_reader_pool(ReaderPool& pool) {
  // Bumped before the idle list is cleared, so a lent reader returned meanwhile is closed rather
  // than kept.
  pool.generation.fetch_add(1);
  {
    std::lock_guard lock(pool.mutex);
    pool.open_count -= pool.idle.size();
    pool.idle.clear();
  }
  pool.available.notify_all();
}

std::size_t reader_open_count(ReaderPool& pool) {
  std::lock_guard lock(pool.mutex);
  return pool.open_count;
}

}  // namespace ostramere
