// The pool of opened copies of a raster view's warped VRT: a tile request
// takes one reader, renders and gives it back. At most four are open per
// view; a fifth taker waits. A generation counter retires every reader
// opened before a pyramid existed (or before the view ends).
//
// GDAL keeps every block a dataset has read in its one process-wide cache
// until that dataset closes, so a reader left open fills the whole cache
// (512 MB) with the raster's decompressed blocks as tiles wander over it.
// A reader is therefore closed after a fixed number of tiles: what the
// pool holds is about the blocks of its readers' recent tiles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/gdal/gdal_handles.h"

namespace ostramere {

struct PooledReader {
  DatasetPtr dataset;
  std::uint64_t generation = 0;
  unsigned uses = 0;  // times given back so far
};

struct ReaderPool {
  static constexpr std::size_t kMaxReaders = 4;
  // Tiles a reader renders before it is closed (and its cached blocks
  // freed). Reopening costs a few milliseconds, shared by these tiles.
  static constexpr unsigned kUsesPerReader = 32;

  std::mutex mutex;
  std::vector<PooledReader> idle;  // most recently returned last
  std::size_t open_count = 0;      // idle or lent out
  std::atomic<std::uint64_t> generation{0};
  std::condition_variable available;
};

// Opens a new reader's dataset, or answers the failure text.
using ReaderOpener = std::function<Result<DatasetPtr>()>;

// The most recently returned reader of the current generation, else a new
// one while fewer than four are open, else waits for a return. Fails with
// "warped VRT: {}" when the dataset cannot be opened (the slot is given back
// and a waiter woken). Every reader taken must be given back.
Result<PooledReader> take_reader(ReaderPool& pool, const std::string& warped_vrt);
// The same with the opening step supplied by the caller.
Result<PooledReader> take_reader_with(ReaderPool& pool, const ReaderOpener& open);

// Keeps the reader for reuse when it is of the current generation and has
// been given back fewer than kUsesPerReader times, else closes it (outside
// the lock). Never fails.
void return_reader(ReaderPool& pool, PooledReader reader);

// Retires every reader opened so far: idle ones are closed now, lent ones
// when they come back.
void close_reader_pool(ReaderPool& pool);

// Readers open at this moment, idle or lent out.
std::size_t reader_open_count(ReaderPool& pool);

}  // namespace ostramere
