/*
 * Tests the event helpers against a RecordingSink that stands in for the window: it stores every
 * event name and JSON payload under a mutex and returns whatever delivery result the test sets.
 * EventsTest wires that sink into a fresh AppHandle and a JobProgress for job "j1", so each test
 * compares the exact list of events sent. The cases cover percent arithmetic, raster progress that
 * sends only when the whole percent rises, and payload shapes when delivery fails or no sink is
 * set.
 */
#include "app/ipc/events.h"

#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

namespace ostramere {

struct RecordingSink : EventSink {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  // What emit reports back; false imitates a window that did not take the event, while the event
  // is still recorded here.
  bool deliver = true;
  bool emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
    return deliver;
  }
};

struct EventsTest : ::testing::Test {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  App app = [this] {
    auto a = std::make_shared<AppHandle>();
    a->events = sink;
    return a;
  }();
  JobProgress job{app, "j1"};
};

TEST_F(EventsTest, PercentArithmetic) {
  job.forward_progress("tiles", 98);
  std::uint8_t prepared = 0;
  job.progress_prepare(1.0, prepared);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"convert:progress", R"({"job_id":"j1","phase":"tiles","percent":98})"},
      {"raster:progress", R"({"job_id":"j1","percent":99})"},
  };
  EXPECT_EQ(sink->events, expected);
  // The expected values fit the offset plus fraction times span, with the fraction cut off: 2 +
  // 0.999 × 96 = 97.9 gives 97. NaN gives only the offset, and 0.5 × 3 = 1.5 gives 1.
  EXPECT_EQ(percent_of(0.999, 96, 2), 97);  // truncated, never rounded
  EXPECT_EQ(percent_of(std::nan(""), 96, 2), 2);
  EXPECT_EQ(percent_of(0.5, 3, 0), 1);
}

TEST_F(EventsTest, RiseOnlyCallbacksSendOncePerStep) {
  std::uint8_t prepared = 0;
  job.progress_prepare(1.0 / 200, prepared);  // 0: nothing
  // The tiny extra keeps the product just above 1 despite floating-point rounding, so percent 1 is
  // sent.
  job.progress_prepare(1.0 / 99 + 1e-9, prepared);
  job.finish_raster_progress(prepared);
  job.progress_prepare(1.0, prepared);  // after the end: nothing
  std::vector<std::pair<std::string, std::string>> expected = {
      {"raster:progress", R"({"job_id":"j1","percent":1})"},
      {"raster:progress", R"({"job_id":"j1","percent":100})"},
  };
  EXPECT_EQ(sink->events, expected);
}

TEST_F(EventsTest, PayloadsAndFailedDelivery) {
  sink->deliver = false;
  emit_download_progress(*app, "d", 10, std::nullopt);
  emit_vector_open(*app, "/x.shp", VectorOpenPhase::Indexing);
  report_done(*app, "j");
  EXPECT_FALSE(emit_convert_progress(*app, {"j", "p", 5}));
  std::vector<std::pair<std::string, std::string>> expected = {
      {"download:progress", R"({"job_id":"d","bytes":10,"total":null})"},
      {"vector:open", R"({"path":"/x.shp","phase":"indexing"})"},
      {"convert:progress", R"({"job_id":"j","phase":"done","percent":100})"},
      {"convert:progress", R"({"job_id":"j","phase":"p","percent":5})"},
  };
  EXPECT_EQ(sink->events, expected);
  // No window at all: nothing is sent and nothing fails.
  auto bare = std::make_shared<AppHandle>();
  // This handle has no events sink, so the call returns false without throwing.
  EXPECT_FALSE(emit_raster_progress(*bare, {"r", 1}));
}

}  // namespace ostramere
