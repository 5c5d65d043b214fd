#include "core/raster/reader_pool.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"

namespace ostramere {
namespace {

using namespace std::chrono_literals;

// Counts the datasets it opens; each is a 1 x 1 in-memory raster.
struct CountingOpener {
  std::atomic<int> opened{0};
  ReaderOpener opener() {
    return [this]() -> Result<DatasetPtr> {
      ++opened;
      return DatasetPtr(GDALCreate(GDALGetDriverByName("MEM"), "", 1, 1, 1, GDT_Byte, nullptr));
    };
  }
};

class ReaderPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  ReaderPool pool;
  CountingOpener counter;
};

TEST_F(ReaderPoolTest, AFifthTakerWaitsForAReturnAndAtMostFourAreOpened) {
  std::vector<PooledReader> lent;
  for (int i = 0; i < 4; ++i) lent.push_back(*take_reader_with(pool, counter.opener()));
  auto fifth = std::async(std::launch::async, [&] { return take_reader_with(pool, counter.opener()); });
  EXPECT_EQ(fifth.wait_for(100ms), std::future_status::timeout);
  GDALDatasetH returned = handle(lent.back().dataset);
  return_reader(pool, std::move(lent.back()));
  lent.pop_back();
  auto got = fifth.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(handle(got->dataset), returned);  // the reader given back, not a new one
  EXPECT_EQ(counter.opened, 4);
  EXPECT_EQ(reader_open_count(pool), 4u);
  return_reader(pool, std::move(*got));
  for (auto& r : lent) return_reader(pool, std::move(r));
}

TEST_F(ReaderPoolTest, ClosingRetiresIdleReadersAtOnceAndLentOnesOnReturn) {
  auto a = *take_reader_with(pool, counter.opener());
  auto b = *take_reader_with(pool, counter.opener());
  return_reader(pool, std::move(a));
  EXPECT_EQ(reader_open_count(pool), 2u);
  close_reader_pool(pool);
  EXPECT_EQ(reader_open_count(pool), 1u);  // the idle one is closed
  return_reader(pool, std::move(b));
  EXPECT_EQ(reader_open_count(pool), 0u);  // the lent one is closed on return
  auto c = take_reader_with(pool, counter.opener());
  ASSERT_TRUE(c);
  EXPECT_EQ(counter.opened, 3);  // nothing old was handed out again
  EXPECT_EQ(c->generation, 1u);
  return_reader(pool, std::move(*c));
}

// A reader left open would keep every block it ever read in GDAL's cache;
// after its share of tiles it is closed and the next taker opens afresh.
TEST_F(ReaderPoolTest, AReaderIsClosedAfterItsShareOfTiles) {
  for (unsigned i = 0; i < ReaderPool::kUsesPerReader; ++i) {
    auto r = take_reader_with(pool, counter.opener());
    ASSERT_TRUE(r);
    return_reader(pool, std::move(*r));
  }
  EXPECT_EQ(counter.opened, 1);
  EXPECT_EQ(reader_open_count(pool), 0u);
  auto next = take_reader_with(pool, counter.opener());
  ASSERT_TRUE(next);
  EXPECT_EQ(counter.opened, 2);
  EXPECT_EQ(next->uses, 0u);
  return_reader(pool, std::move(*next));
  EXPECT_EQ(reader_open_count(pool), 1u);
}

TEST_F(ReaderPoolTest, AFailedOpenGivesItsSlotBackAndWakesAWaiter) {
  std::vector<PooledReader> lent;
  for (int i = 0; i < 3; ++i) lent.push_back(*take_reader_with(pool, counter.opener()));
  std::promise<void> release;
  std::promise<void> opening;
  auto failing = std::async(std::launch::async, [&] {
    return take_reader_with(pool, [&]() -> Result<DatasetPtr> {
      opening.set_value();
      release.get_future().wait();
      return fail("no such file");
    });
  });
  opening.get_future().wait();  // the fourth slot is taken by the failing open
  auto waiter = std::async(std::launch::async, [&] { return take_reader_with(pool, counter.opener()); });
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  auto failed = failing.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "warped VRT: no such file");
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  auto woken = waiter.get();
  ASSERT_TRUE(woken);
  EXPECT_EQ(reader_open_count(pool), 4u);
  return_reader(pool, std::move(*woken));
  for (auto& r : lent) return_reader(pool, std::move(r));
}

TEST_F(ReaderPoolTest, AMissingWarpedVrtIsNamedInTheError) {
  auto r = take_reader(pool, "/vsimem/ostramere-missing.vrt");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("warped VRT: ")) << r.error().text();
  EXPECT_EQ(reader_open_count(pool), 0u);
}

}  // namespace
}  // namespace ostramere
