/*
 * Covers check_survey and survey_duplicates on a default archive opened through open_backup. An
 * unknown id makes both fail with "Backup is not open". check_survey reports its findings and
 * counts, and survey_duplicates echoes the limits it actually used.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "tests/support/archive_builder.h"
#include "tests/support/harness_client.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::call;
using testing::TempDir;

struct CheckCommandsTest : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();

  void SetUp() override { ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  std::string open_archive() {
    testing::write_archive(tmp / "survey.ketlo", testing::ArchiveSpec{});
    allow_file(app->state, tmp / "survey.ketlo", Grant::Read);
    auto r = call(app, "open_backup", json::write(Json{{"path", (tmp / "survey.ketlo").string()}}));
    EXPECT_TRUE(r.ok) << r.body;
    return Json::parse(r.body)["id"];
  }
};

TEST_F(CheckCommandsTest, UnknownIdFailsBoth) {
  for (const char* name : {"check_survey", "survey_duplicates"}) {
    auto r = call(app, name, R"({"id":"nope"})");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.body, "Backup is not open") << name;
  }
}

TEST_F(CheckCommandsTest, AnswersWithReportAndEchoedLimits) {
  const std::string id = open_archive();
  auto checked = call(app, "check_survey", json::write(Json{{"id", id}}));
  ASSERT_TRUE(checked.ok) << checked.body;
  Json report = Json::parse(checked.body);
  EXPECT_TRUE(report["findings"].is_array());
  // The default archive holds 3 rows in 1 layer.
  EXPECT_EQ(report["rows_checked"], 3);
  EXPECT_EQ(report["layers_checked"], 1);

  struct Case {
    Json args;
    double metres, hours;
  };
  // Missing or null limits become 5 metres and 24 hours. Metres are clamped to between 0.1 and
  // 1000, and hours to between 0 and 8760.
  for (const auto& c : std::vector<Case>{{Json{{"id", id}}, 5, 24},
                                         {Json{{"id", id}, {"metres", nullptr}, {"hours", nullptr}}, 5, 24},
                                         {Json{{"id", id}, {"metres", 0}, {"hours", -3}}, 0.1, 0},
                                         {Json{{"id", id}, {"metres", 5000}, {"hours", 10000}}, 1000, 8760}}) {
    auto r = call(app, "survey_duplicates", json::write(c.args));
    ASSERT_TRUE(r.ok) << r.body;
    Json answer = Json::parse(r.body);
    EXPECT_EQ(answer["metres"].get<double>(), c.metres);
    EXPECT_EQ(answer["hours"].get<double>(), c.hours);
    EXPECT_EQ(answer["truncated"], false);
  }
}

}  // namespace ostramere
