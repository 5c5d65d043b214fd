/*
 * Tests the helpers around GDAL's C API: NUL-checked string lists for option arguments, a progress
 * callback that feeds a ProgressSink, and ErrorCapture with the messages and refusal texts built
 * from GDAL's errors. It also covers a per-thread GDAL_NUM_THREADS scope, guards that delete
 * /vsimem files, and UTF-8 repair. The fixture requires GDAL for this process before each test,
 * while the Utf8Text test runs without it.
 */
#include "core/gdal/gdal_util.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/gdal/gdal_handles.h"

namespace ostramere {
namespace {

using namespace std::string_literals;

class GdalUtil : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
};

TEST_F(GdalUtil, StringListIsNullTerminatedAndOutlivesMoves) {
  std::vector<std::string> args{"-of", "GTiff", "-co", "COMPRESS=DEFLATE"};
  auto list = to_gdal_string_list(args);
  ASSERT_TRUE(list);
  // The pointers are read from the moved-to list, so the char** must stay valid across the move.
  // The entries match in order, and a null pointer follows the last one.
  GdalStringList moved = std::move(*list);
  char** p = moved.data();
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_STREQ(p[i], args[i].c_str());
  EXPECT_EQ(p[args.size()], nullptr);

  // An empty input still gives a list whose only entry is the terminating null.
  auto empty = to_gdal_string_list({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->data()[0], nullptr);
}

TEST_F(GdalUtil, StringListRefusesTheFirstArgumentWithANulByte) {
  // The s suffix keeps the embedded NULs. Only the first offending argument is named, with its NUL
  // kept in the message.
  std::vector<std::string> args{"-of", "a\0b"s, "c\0d"s};
  auto list = to_gdal_string_list(args);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(), "argument has a NUL byte: a\0b"s);

  // The per-argument step returns a plain string as its error and passes clean text through
  // unchanged.
  auto step = to_gdal_string_list_step("x\0"s);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error(), "argument has a NUL byte: x\0"s);
  EXPECT_EQ(to_gdal_string_list_step("-co").value(), "-co");
}

TEST_F(GdalUtil, ProgressIsClampedAndNeverCancels) {
  std::vector<double> seen;
  ProgressSink sink = [&](double f) { seen.push_back(f); };
  // 1.2 is clamped to 1.0 and -0.1 to 0.0, while NaN passes through as NaN. The return is 1, which
  // GDAL reads as "continue", even when the sink is null.
  for (double f : {1.2, -0.1, 0.5}) EXPECT_EQ(gdal_progress_trampoline(f, "msg", &sink), 1);
  EXPECT_EQ(gdal_progress_trampoline(std::nan(""), nullptr, &sink), 1);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], 1.0);
  EXPECT_EQ(seen[1], 0.0);
  EXPECT_EQ(seen[2], 0.5);
  EXPECT_TRUE(std::isnan(seen[3]));
  EXPECT_EQ(gdal_progress_trampoline(0.3, nullptr, nullptr), 1);
}

TEST_F(GdalUtil, ProgressReachesTheSinkFromARealGdalCall) {
  // A copy of a tiny in-memory raster reports its progress through the trampoline.
  GDALDriverH mem = GDALGetDriverByName("MEM");
  ASSERT_NE(mem, nullptr);
  GDALDatasetH src = GDALCreate(mem, "", 4, 4, 1, GDT_Byte, nullptr);
  ASSERT_NE(src, nullptr);
  double last = -1;
  ProgressSink sink = [&](double f) { last = f; };
  // &sink is the user data GDAL hands to the trampoline, and the copy's last report is 1.0.
  GDALDatasetH copy = GDALCreateCopy(mem, "", src, FALSE, nullptr, gdal_progress_trampoline, &sink);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(last, 1.0);
  GDALClose(copy);
  GDALClose(src);
}

TEST_F(GdalUtil, CaptureHoldsGdalsOwnFirstFailure) {
  ErrorCapture capture;
  EXPECT_EQ(GDALOpen("/nonexistent/ostramere/missing.tif", GA_ReadOnly), nullptr);
  CPLError(CE_Failure, CPLE_AppDefined, "second failure");
  auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 2u);
  // Failures are kept in order with GDAL's error number appended. prefer_gdal_message returns the
  // first one instead of the fallback.
  EXPECT_EQ(messages[0], "/nonexistent/ostramere/missing.tif: No such file or directory (GDAL error 4)");
  EXPECT_EQ(messages[1], "second failure (GDAL error 1)");
  EXPECT_EQ(prefer_gdal_message(capture, "GDALOpen returned no dataset"), messages[0]);
}

TEST_F(GdalUtil, WarningsAreNotCapturedAndCapturesNest) {
  ErrorCapture outer;
  CPLError(CE_Warning, CPLE_AppDefined, "only a warning");
  // A warning is not recorded, so the fallback text is used.
  EXPECT_EQ(prefer_gdal_message(outer, "generic"), "generic");
  {
    ErrorCapture inner;
    // Failures raised while the inner capture lives go to it alone, and the outer list later holds
    // only its own failure. The invalid byte is replaced by U+FFFD.
    CPLError(CE_Failure, CPLE_AppDefined, "inner \xff failure");
    EXPECT_EQ(prefer_gdal_message(inner, "generic"), "inner \xEF\xBF\xBD failure (GDAL error 1)");
  }
  CPLError(CE_Failure, CPLE_FileIO, "outer failure");
  EXPECT_EQ(outer.messages(), std::vector<std::string>{"outer failure (GDAL error 3)"});
}

TEST_F(GdalUtil, CaptureCollectsOnlyItsOwnThread) {
  ErrorCapture capture;
  std::thread([] {
    // The other thread installs a quiet handler of its own, so its failure is dropped there. The
    // capture on this thread stays empty.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLError(CE_Failure, CPLE_AppDefined, "elsewhere");
    CPLPopErrorHandler();
  }).join();
  EXPECT_TRUE(capture.messages().empty());
}

// A refused open says what happened: GDAL's reason, or what the file is not.
TEST_F(GdalUtil, OpenRefusalsSayWhatHappened) {
  ErrorCapture quiet;
  // Clearing the last error means only the open that follows can supply a reason.
  CPLErrorReset();
  // Without GDAL_OF_VERBOSE_ERROR the failed open leaves no message, so the refusal names what the
  // file is not. With the flag, the refusal is GDAL's last error message.
  DatasetPtr silent(GDALOpenEx("/vsimem/ostramere-test-absent.tif", GDAL_OF_RASTER, nullptr, nullptr, nullptr));
  ASSERT_FALSE(silent);
  EXPECT_EQ(gdal_open_refusal("absent.tif", "a raster"), "absent.tif is not a raster GDAL can read");
  CPLErrorReset();
  DatasetPtr told(GDALOpenEx("/vsimem/ostramere-test-absent.tif", GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR, nullptr,
                             nullptr, nullptr));
  ASSERT_FALSE(told);
  const std::string reason = gdal_open_refusal("absent.tif", "a raster");
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason, CPLGetLastErrorMsg());
}

// GDAL's thread count reaches the calls of one thread for one scope, and
// never another thread or the process.
TEST_F(GdalUtil, ThreadsScopeIsThisThreadsAndEnds) {
  auto seen = [] {
    // Reads the option as this thread sees it, with "-" when it is unset.
    const char* v = CPLGetConfigOption("GDAL_NUM_THREADS", nullptr);
    return std::string(v ? v : "-");
  };
  {
    // Scopes nest: the inner value shows while it lives, and the outer value returns after it
    // ends. A new thread sees no value, and once the outer scope ends the option is unset again.
    GdalThreadsScope outer("5");
    EXPECT_EQ(seen(), "5");
    std::string elsewhere;
    std::thread([&] { elsewhere = seen(); }).join();
    EXPECT_EQ(elsewhere, "-");
    {
      GdalThreadsScope inner("1");
      EXPECT_EQ(seen(), "1");
    }
    EXPECT_EQ(seen(), "5");
  }
  EXPECT_EQ(seen(), "-");
}

TEST_F(GdalUtil, VsimemFileIsDeletedWhenItsGuardEnds) {
  const std::string path = "/vsimem/ostramere-test-guard.bin";
  {
    VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    VSIFWriteL("abc", 1, 3, f);
    VSIFCloseL(f);
    // The file already exists when the guard takes it. Moving the guard leaves the file in place,
    // and it is gone once both guards have ended.
    VsimemFile guard(path);
    VsimemFile moved = std::move(guard);
    VSIStatBufL st;
    EXPECT_EQ(VSIStatL(path.c_str(), &st), 0);
  }
  VSIStatBufL st;
  EXPECT_NE(VSIStatL(path.c_str(), &st), 0);
  // Never created, or holding nothing: harmless.
  { VsimemFile never("/vsimem/ostramere-test-never.bin"); }
  { VsimemFile none; }
  // A path with an embedded NUL goes to unlink_vsimem, and the test checks only that the call
  // returns.
  unlink_vsimem("/vsimem/a\0b"s);
}

TEST(Utf8Text, InvalidSequencesBecomeReplacementCharacters) {
  // Valid text is kept. A truncated sequence becomes one replacement character, and each byte of
  // an encoded surrogate becomes one, three in all.
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\xC3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                                      // overlong "/"
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x97\xBA"));
}

}  // namespace
}  // namespace ostramere
