/*
 * Drives the web-layer, capabilities and download commands through the harness's `call`, checking
 * the exact reply texts and what each command leaves in `app->state`. A shared local web server
 * answers fixed paths that each test sets up before it calls a command. The download test swaps
 * the app's event sink for one that records every event, so the progress emitted while the command
 * runs can be read back afterwards.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/services/paths.h"
#include "core/web/web_source.h"
#include "tests/support/harness_client.h"
#include "tests/support/local_web.h"
#include "tests/support/temp_dir.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::LocalWeb;
using testing::TempDir;

// Keeps every emitted (event, payload) pair in arrival order. Each emit appends under `mutex`, and
// the test takes the same mutex before it reads `seen`, so a read never overlaps an append.
struct RecordingEvents : EventSink {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;
  bool emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mutex);
    seen.emplace_back(event, payload);
    return true;
  }
};

// Encodes a string as a JSON string literal, quotes and escapes included, so URLs and paths can be
// spliced into hand-written argument text.
std::string quoted(const std::string& s) { return json::write(Json(s)); }

}  // namespace

TEST(WebCommands, RegisteringReadsTheSourceAndReplacesAWholeEntry) {
  App app = testing::make_app();
  // Templates whose tile addresses would grow past 8 KiB: a long style
  // repeated 20,000 times (400 MB a tile), and one long matrix id for a deep
  // zoom level.
  std::string repeated = R"({"kind":"wmts","rest":true,"url":"http://127.0.0.1/)";
  for (int i = 0; i < 20'000; ++i) repeated += "{Style}";
  repeated += R"(","style":")" + std::string(20'000, 's') + R"("})";
  // Twenty one-byte ids and then one 9000-byte id, 21 levels in all, so this refusal can only come
  // from the last level's address passing 8192 bytes.
  std::string deep = R"({"kind":"wmts","url":"http://127.0.0.1/","matrix_ids":[)";
  for (int z = 0; z < 20; ++z) deep += R"("m",)";
  deep += quoted(std::string(9000, 'm')) + "]}";
  const std::string too_long =
      "The tile address of this web layer would be longer than 8192 bytes; check its address template";
  // Each pair is the arguments and the exact failure body. Field errors name the key (`source` or
  // `id`) and then the reader's reason, while both oversized templates share one message.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"id":"a","source":{"kind":"wms","url":"u"}})",
       "invalid args `source` for command `register_web_layer`: missing field `layers`"},
      {R"({"id":"a","source":{"kind":"WMS"}})",
       "invalid args `source` for command `register_web_layer`: unknown variant `WMS`, expected `wms` or `wmts`"},
      {R"({"source":{"kind":"wmts","url":"u"}})", "invalid args `id` for command `register_web_layer`: command register_web_layer missing required key id"},
      {R"({"id":"a","source":)" + repeated + "}", too_long},
      {R"({"id":"a","source":)" + deep + "}", too_long},
  };
  for (const auto& [args, want] : refused) {
    auto r = call(app, "register_web_layer", args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, want);
  }
  // None of the refusals may leave an entry registered under `a`.
  EXPECT_EQ(get_web_layer(app->state, "a"), nullptr);

  ASSERT_TRUE(call(app, "register_web_layer", R"({"id":"a","source":{"kind":"wmts","url":"first"}})").ok);
  // `held` is taken before the second registration, so the test can show that the new registration
  // installs a new record and does not change the one already held.
  auto held = get_web_layer(app->state, "a");
  auto second = call(app, "register_web_layer", R"({"id":"a","source":{"kind":"wmts","url":"second"}})");
  // Registering over an existing id succeeds with a null reply; an id in use is not refused.
  EXPECT_EQ(second.body, "null");
  EXPECT_EQ(std::get<Wmts>(get_web_layer(app->state, "a")->service).url, "second");
  EXPECT_EQ(std::get<Wmts>(held->service).url, "first");  // a tile under way keeps its record
  // Unregistering an id that was never registered also replies null rather than failing.
  EXPECT_EQ(call(app, "unregister_web_layer", R"({"id":"never"})").body, "null");
  EXPECT_EQ(call(app, "unregister_web_layer", R"({"id":"a"})").body, "null");
  EXPECT_EQ(get_web_layer(app->state, "a"), nullptr);
}

TEST(WebCommands, CapabilitiesComeBackAsTextOrABareFailure) {
  auto& web = LocalWeb::instance();
  // The body holds one byte that is not valid UTF-8, under a text/xml type with no charset.
  web.answer("/wc/latin1", {200, {{"Content-Type", "text/xml"}}, "<Title>Gew\xe4sser</Title>"});
  web.answer("/wc/missing", {404, {}, "  Not Found\n"});
  App app = testing::make_app();
  auto ok = call(app, "fetch_capabilities", R"({"url":)" + quoted(web.url("/wc/latin1")) + "}");
  ASSERT_TRUE(ok.ok) << ok.body;
  // The command still succeeds, and the invalid byte comes back as U+FFFD encoded in UTF-8 inside
  // a JSON string.
  EXPECT_EQ(ok.body, quoted("<Title>Gew\xef\xbf\xbdsser</Title>"));
  auto bad = call(app, "fetch_capabilities", R"({"url":)" + quoted(web.url("/wc/missing")) + "}");
  EXPECT_FALSE(bad.ok);
  // A failing status becomes a bare text: the code, then the body with its surrounding spaces and
  // line break trimmed.
  EXPECT_EQ(bad.body, "the server answered 404: Not Found");
}

TEST(WebCommands, DownloadsGoUnderAWritableRootWithProgress) {
  auto& web = LocalWeb::instance();
  web.answer("/wc/roads.gpkg", {200, {}, "SQLite format 3"});
  App app = testing::make_app();
  auto events = std::make_shared<RecordingEvents>();
  // The sink is replaced before any call, so every progress event of the download lands in
  // `events`.
  app->events = events;
  TempDir tmp;
  const std::string root = (tmp / "downloads").string();
  const std::string url = web.url("/wc/roads.gpkg");
  auto args = [&](const char* kind, const std::string& folder) {
    return R"({"jobId":"j1","url":)" + quoted(url) + R"(,"kind":")" + kind + R"(","root":)" + quoted(folder) + "}";
  };

  // Kinds are matched case-sensitively: `Vector` is unknown, while `vector` gets past the kind
  // check and fails on the folder instead.
  auto wrong_kind = call(app, "download_dataset", args("Vector", root));
  EXPECT_EQ(wrong_kind.body, "Unknown dataset kind Vector");
  auto not_chosen = call(app, "download_dataset", args("vector", root));
  EXPECT_FALSE(not_chosen.ok);
  EXPECT_NE(not_chosen.body.find("was not chosen through a dialog"), std::string::npos) << not_chosen.body;

  // Granting the temporary folder also covers `root` beneath it, although `downloads` does not
  // exist yet.
  allow_dir(app->state, tmp.path());
  const std::string a_file = tmp.write("plain-file", "x").string();
  // A root that is an existing plain file is refused. The message starts with its path, and the
  // rest is a reason that is not fixed here, so only the prefix is checked.
  auto on_file = call(app, "download_dataset", args("raster", a_file));
  EXPECT_TRUE(on_file.body.starts_with("Cannot use the data folder " + a_file + ": ")) << on_file.body;

  auto done = call(app, "download_dataset", args("raster", root));
  ASSERT_TRUE(done.ok) << done.body;
  auto result = json::from_text<std::map<std::string, json::RawJson>>(done.body);
  ASSERT_TRUE(result);
  // 15 is the length of the served body `SQLite format 3`.
  EXPECT_EQ((*result)["bytes"].text, "15");
  const fs::path saved = json::from_text<std::string>((*result)["path"].text).value();
  EXPECT_EQ(saved.filename(), "roads.gpkg");
  // The file lands two levels under the root, as `<root>/raster/<folder>/roads.gpkg`; the middle
  // folder's name is not fixed, so only the grandparent is compared.
  EXPECT_EQ(saved.parent_path().parent_path(), fs::path(root) / "raster");
  EXPECT_EQ(testing::read_all(saved), "SQLite format 3");
  // The downloaded file is granted to the app, so later commands may open it.
  EXPECT_TRUE(is_allowed(app->state, saved.string()));

  std::lock_guard lock(events->mutex);
  // At least a first and a last event. The first reports 0 of 15 bytes and the last 15 of 15; the
  // number of events in between is not fixed. The payload key is `job_id`, although the argument
  // was `jobId`.
  ASSERT_GE(events->seen.size(), 2u);
  EXPECT_EQ(events->seen.front(),
            (std::pair<std::string, std::string>{"download:progress", R"({"job_id":"j1","bytes":0,"total":15})"}));
  EXPECT_EQ(events->seen.back().second, R"({"job_id":"j1","bytes":15,"total":15})");
}

}  // namespace ostramere
