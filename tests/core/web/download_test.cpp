#include "core/web/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/support/local_tls.h"
#include "tests/support/local_web.h"
#include "tests/support/temp_dir.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;
using testing::HttpExchange;
using testing::HttpRequest;
using testing::LocalWeb;
using testing::TempDir;

struct Event {
  std::uint64_t bytes;
  std::optional<std::uint64_t> total;
  std::chrono::steady_clock::time_point at;
};

struct Run {
  Result<DownloadedFile> result;
  std::vector<Event> events;
};

Run download(const std::string& url, const fs::path& folder, const char* kind = "vector",
             const HttpClientConfig& config = {}) {
  Run run{fail("not run"), {}};
  run.result = download_to_folder(config, url, folder, kind, [&](std::uint64_t b, std::optional<std::uint64_t> t) {
    run.events.push_back({b, t, std::chrono::steady_clock::now()});
  });
  return run;
}

std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  return out;
}

void serve_fixtures() {
  static const bool once = [] {
    auto& web = LocalWeb::instance();
    web.answer("/dl/named", {200, {{"Content-Disposition", R"(attachment; filename="a b.zip")"}}, "PK-bytes"});
    web.answer("/dl/cap", {200, {{"Content-Disposition", "attachment; filename*=UTF-8''%C3%A9t%C3%A9.gpkg"}}, "x"});
    web.answer("/dl/data.csv", {200, {{"Content-Disposition", "attachment; filename=CON.txt"}}, "a,b"});
    web.answer("/dl/con.txt", {200, {{"Content-Disposition", "filename=\"LPT1\""}}, "a,b"});
    web.route("/dl/hop", [](const HttpRequest& req, HttpExchange& ex) {
      int n = std::stoi(testing::query_value(req.query, "n"));
      if (n == 0) return ex.respond({200, {}, "end"});
      ex.respond({302, {{"Location", "/dl/hop?n=" + std::to_string(n - 1)}}, ""});
    });
    web.answer("/dl/to-ftp", {302, {{"Location", "ftp://127.0.0.1/x"}}, ""});
    web.route("/dl/huge", [](const HttpRequest&, HttpExchange& ex) {
      ex.start_stream({{"Content-Length", "68719476737"}});
      ex.send("abc");
    });
    web.route("/dl/cut.bin", [](const HttpRequest&, HttpExchange& ex) {
      ex.start_stream({{"Content-Length", "100000"}});
      ex.send(std::string(70000, 'c'));
    });
    web.route("/dl/slow.bin", [](const HttpRequest&, HttpExchange& ex) {
      ex.start_stream({});
      for (int i = 0; i < 8; ++i) {
        ex.send(std::string(1000, 's'));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      }
    });
    web.answer("/dl/packed.txt", {200, {{"Content-Encoding", "gzip"}}, testing::gzip_bytes(std::string(50000, 'g'))});
    return true;
  }();
  (void)once;
}

}  // namespace

TEST(DownloadNames, ProposedNamesAreMadeSafe) {
  const std::pair<std::string, std::string> cases[] = {
      {" \"a b.zip\" ", "a b.zip"},
      {"dir/sub\\file.gpkg", "file.gpkg"},
      {"a<b>c:d*e?f|g\x01.tif", "abcdefg.tif"},
      {"a\u0085b", "ab"},
      {"name. ", "name"},
      {"CON.txt", ""},
      {"com1", ""},
      {"lpt9.tar.gz", ""},
      {"COM0", "COM0"},
      {"..", ""},
      {"\"\"", ""},
      {std::string(300, 'n'), std::string(200, 'n')},
      {std::string(199, 'n') + "é", std::string(199, 'n')},
  };
  for (const auto& [proposed, want] : cases) EXPECT_EQ(sanitize_download_name(proposed), want) << proposed;
}

TEST(DownloadNames, NamesComeFromTheHeaderThenTheAddress) {
  using Opt = std::optional<std::string>;
  const std::tuple<Opt, const char*, const char*> cases[] = {
      {"attachment; filename=\"a b.zip\"", "http://h/x", "a b.zip"},
      {"attachment; filename*=UTF-8''%C3%A9t%C3%A9.gpkg", "http://h/x", "été.gpkg"},
      {"attachment; FILENAME=up.zip", "http://h/x", "x"},
      {"attachment; filename=first.zip; filename*=UTF-8''second.zip", "http://h/x", "first.zip"},
      {"attachment; filename=CON.txt; filename=next.zip", "http://h/x", "next.zip"},
      {std::nullopt, "http://h/a/b%20c.csv?x=/y#z", "b c.csv"},
      {std::nullopt, "http://h/folder/", "folder"},
      {std::nullopt, "http://h", "download"},
      {"attachment; filename=CON.txt", "http://h/nul", "download"},
  };
  for (const auto& [header, url, want] : cases) EXPECT_EQ(download_file_name(header, url), want) << url;
}

TEST(DownloadNames, AddressesLoseTheirCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@host/a", "https://host/a"},
      {"https://user:p@ss@host/a@b", "https://host/a@b"},
      {"https://host/a@b", "https://host/a@b"},
      {"host@x", "host@x"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(url_without_credentials(url), want) << url;
}

TEST(DownloadNames, RedirectsStayOnHttpAndNeverDropTls) {
  auto check = check_download_redirect("https://u:pw@a/x");
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"http://a/y", "http://b/z", ""},
      {"http://a/y", "https://b/z", ""},
      {"https://a/y", "https://b/z", ""},
      {"https://a/y", "http://u:pw@b/z", "Download of https://a/x refused: it redirects to http://b/z"},
      {"http://a/y", "file:///etc/passwd", "Download of https://a/x refused: it redirects to file:///etc/passwd"},
  };
  for (const auto& [previous, next, want] : cases) {
    auto refusal = check(next, std::string_view(previous));
    EXPECT_EQ(refusal ? refusal->text() : "", want) << next;
  }
  EXPECT_FALSE(check("ftp://x", std::nullopt));
}

TEST(DownloadNames, AnnouncedLengthsAreReadStrictly) {
  using Opt = std::optional<std::string>;
  const std::pair<Opt, std::optional<std::uint64_t>> cases[] = {
      {"12", 12},         {"+7", 7},   {"", std::nullopt},  {" 12", std::nullopt}, {"1e3", std::nullopt},
      {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(announced_length(header), want) << header.value_or("none");
}

TEST(DownloadToFolder, FilesLandWholeInAFolderOfTheirOwn) {
  serve_fixtures();
  TempDir root;
  auto& web = LocalWeb::instance();
  const std::tuple<std::string, const char*, const char*> cases[] = {
      {"/dl/named", "a b.zip", "PK-bytes"},
      {"/dl/cap", "été.gpkg", "x"},
      {"/dl/data.csv", "data.csv", "a,b"},
      {"/dl/con.txt", "download", "a,b"},
      {"/dl/hop?n=5", "hop", "end"},
  };
  for (const auto& [path, name, bytes] : cases) {
    auto run = download(web.url(path), root.path());
    ASSERT_TRUE(run.result) << path << ": " << run.result.error().text();
    const fs::path& file = run.result->path;
    EXPECT_EQ(file.filename(), name);
    EXPECT_EQ(file.parent_path().parent_path(), root / "vector");
    EXPECT_TRUE(std::regex_match(file.parent_path().filename().string(), std::regex("[0-9a-f]{5}")));
    EXPECT_EQ(testing::read_all(file), bytes);
    EXPECT_EQ(run.result->bytes, std::string_view(bytes).size());
  }
  for (const auto& f : files_under(root.path())) EXPECT_FALSE(f.string().ends_with(".partial")) << f;
}

TEST(DownloadToFolder, RefusalsAndBreaksLeaveNoFileNorFolder) {
  serve_fixtures();
  TempDir root;
  auto& web = LocalWeb::instance();
  const std::string hop6 = web.url("/dl/hop?n=6");
  const std::pair<std::string, std::string> cases[] = {
      {hop6, "Download of " + hop6 + " refused: too many redirects"},
      {web.url("/dl/to-ftp"),
       "Download of " + web.url("/dl/to-ftp") + " refused: it redirects to ftp://127.0.0.1/x"},
      {web.url("/dl/huge"), "The file is larger than the 64 GB Ostramere downloads"},
      {web.url("/dl/missing"), "Download of " + web.url("/dl/missing") + " failed: the server answered 404"},
      {"HTTP://127.0.0.1/", "The address must start with http:// or https://"},
  };
  for (const auto& [url, want] : cases) {
    auto run = download(url, root.path());
    ASSERT_FALSE(run.result) << url;
    EXPECT_EQ(run.result.error().text(), want);
    EXPECT_TRUE(run.events.empty()) << url;
  }
  auto cut = download(web.url("/dl/cut.bin"), root.path());
  ASSERT_FALSE(cut.result);
  EXPECT_TRUE(cut.result.error().text().starts_with("Download of " + web.url("/dl/cut.bin") + " failed: "))
      << cut.result.error().text();
  // Not even the kind's and the drawn folders the broken body was streaming into.
  EXPECT_TRUE(testing::folder_names(root.path()).empty());
}

TEST(DownloadToFolder, HttpsNeverFallsBackToHttp) {
  serve_fixtures();
  auto& tls = testing::LocalTls::instance();
  const std::string plain = LocalWeb::instance().url("/dl/named");
  tls.answer("/dl/down", {302, {{"Location", plain}}, ""});
  tls.answer("/dl/secure.zip", {200, {}, "zip"});
  HttpClientConfig trusting;
  trusting.trusted_certificate = tls.certificate();
  TempDir root;
  std::string with_user = tls.url("/dl/down");
  with_user.insert(with_user.find("://") + 3, "me:secret@");
  auto refused = download(with_user, root.path(), "vector", trusting);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().text(),
            "Download of " + tls.url("/dl/down") + " refused: it redirects to " + plain);
  EXPECT_TRUE(files_under(root.path()).empty());
  auto secure = download(tls.url("/dl/secure.zip"), root.path(), "vector", trusting);
  ASSERT_TRUE(secure.result) << secure.result.error().text();
  EXPECT_EQ(testing::read_all(secure.result->path), "zip");
}

TEST(DownloadToFolder, ProgressStartsAtZeroIsSpacedAndEndsAtTheCount) {
  serve_fixtures();
  TempDir root;
  auto run = download(LocalWeb::instance().url("/dl/slow.bin"), root.path(), "raster");
  ASSERT_TRUE(run.result) << run.result.error().text();
  EXPECT_EQ(run.result->bytes, 8000u);
  ASSERT_GE(run.events.size(), 3u);
  EXPECT_EQ(run.events.front().bytes, 0u);
  EXPECT_EQ(run.events.back().bytes, 8000u);
  for (const auto& e : run.events) EXPECT_EQ(e.total, std::nullopt);
  for (std::size_t i = 1; i + 1 < run.events.size(); ++i) {
    EXPECT_GE(run.events[i].at - run.events[i - 1].at, std::chrono::milliseconds(150));
  }

  // Counts are of decoded bytes; the total is what the server announced.
  auto packed = download(LocalWeb::instance().url("/dl/packed.txt"), root.path());
  ASSERT_TRUE(packed.result) << packed.result.error().text();
  EXPECT_EQ(packed.result->bytes, 50000u);
  EXPECT_EQ(packed.events.back().bytes, 50000u);
  ASSERT_TRUE(packed.events.back().total);
  EXPECT_LT(*packed.events.back().total, 50000u);
}

}  // namespace ostramere
