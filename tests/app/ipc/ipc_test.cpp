/*
 * Drives the IPC dispatcher the way the window does, checking status codes, answer bodies, and
 * which shell requests reach the opener. send turns handle_ipc's answer callback into a blocking
 * call through a promise, so each case reads as a plain return value. The shell cases record the
 * opener's calls and compare them at the end, so a rejected request must never reach it.
 */
#include "app/ipc/ipc.h"

#include <future>

#include <gtest/gtest.h>

#include "tests/support/harness_client.h"
#include "tests/support/scripted_services.h"

namespace ostramere {

namespace {

IpcAnswer send(const App& app, const std::string& name, const std::string& body) {
  std::promise<IpcAnswer> answered;
  auto future = answered.get_future();
  // The lambda holds the promise by reference, which works only because future.get waits for the
  // answer. A promise can be set once, so handle_ipc must answer exactly once, or send never
  // returns.
  handle_ipc(app, IpcCall{name, false, body, {}}, [&](IpcAnswer a) { answered.set_value(std::move(a)); });
  return future.get();
}

}  // namespace

TEST(Ipc, AnswersAndErrors) {
  App app = testing::make_app();
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string answer;
  };
  // Command names are case-sensitive. A missing required key answers 400 with a message naming
  // both the key and the command.
  std::vector<Case> cases = {
      {"close_vector_layers", R"({"id":"v1"})", 200, "null"},
      {"nope", "{}", 400, R"("Command nope not found")"},
      {"Close_vector_layers", "{}", 400, R"("Command Close_vector_layers not found")"},
      {"close_vector_layers", "{}", 400,
       R"("invalid args `id` for command `close_vector_layers`: command close_vector_layers missing required key id")"},
  };
  for (const auto& c : cases) {
    auto a = send(app, c.name, c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.answer) << c.name;
  }
}

TEST(Ipc, TheOpenerGetsOnlyOutsideLinksAndExistingPaths) {
  App app = testing::make_app();
  auto opener = std::make_shared<testing::RecordingOpener>();
  app->opener = opener;
  std::string here = std::filesystem::temp_directory_path().string();
  struct Case {
    std::string name;
    std::string body;
    int status;
  };
  // Only web and mail links are opened; file URLs, bare paths and other schemes answer 400. Reveal
  // wants an absolute path that exists, and an unknown shell command answers 400.
  std::vector<Case> cases = {
      {"__shell/open", R"({"url":"https://example.org/help"})", 200},
      {"__shell/open", R"({"url":"mailto:a@example.org"})", 200},
      {"__shell/open", R"({"url":"file:///usr/bin/xterm"})", 400},
      {"__shell/open", R"({"url":"/usr/bin/xterm"})", 400},
      {"__shell/open", R"({"url":"smb://server/share"})", 400},
      {"__shell/open", R"({})", 400},
      {"__shell/reveal", R"({"path":")" + here + R"("})", 200},
      {"__shell/reveal", R"({"path":"relative/file.gpkg"})", 400},
      {"__shell/reveal", R"({"path":"/no/such/file.gpkg"})", 400},
      {"__shell/run", R"({})", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(send(app, c.name, c.body).status, c.status) << c.body;
  EXPECT_EQ(opener->calls(), (json::Json{{{"kind", "open"}, {"target", "https://example.org/help"}},
                                         {{"kind", "open"}, {"target", "mailto:a@example.org"}},
                                         {{"kind", "reveal"}, {"target", here}}}));
}

}  // namespace ostramere
