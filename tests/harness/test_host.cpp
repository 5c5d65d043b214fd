// ostramere-test-host: a test-only host that serves the real page, the
// commands, the events and the custom scheme over HTTP on 127.0.0.1, so a
// browser can drive the page end to end without the desktop window.
//
//   ostramere-test-host [--port N] [--allow-dir D] [--read-mmap BYTES]
//
// Prints one line {"url": "http://127.0.0.1:<port>", "token": "<token>"} on
// standard output once it listens. Routes:
//   GET  /, /index.html, /assets/...   the asset table; the page carries
//                                      <meta name="ostramere-host" ...>
//   POST /ipc/<command>                header x-ostramere-token required
//   GET  /events?token=                server-sent events
//   ANY  /scheme/<path>                run_protocol_request
//   POST /__test/dialog                JSON array: the next dialogs' answers, each
//                                      a path or a list of paths (an open dialog),
//                                      a path (a save dialog), a boolean (a replace
//                                      question) or null (cancel)
//   GET  /__test/opened                what the opener was asked to do
//   POST /__test/emit                  {"event", "payload"}: one event
//   POST /__test/archive               {"path", "title", "trees"}: writes a survey
//                                      archive (a track line and GPS points, with
//                                      "trees" also three feature points) there;
//                                      with "layers", exactly the layers described
//                                      ("gpkg_only": just its GeoPackage); with "kind"
//                                      ("full", "loose", "long") and optional
//                                      "big"/"small" object counts, "photos" (objects
//                                      with a photo), "video" (a file for "long") and
//                                      "surveyor", a report survey
//                                      (tests/support/report_survey.h);
//                                      "files": [name, text or array of byte values];
//                                      "tilesets": [{"file", "metadata", "vector_layers"}]
//                                      MBTiles files (vector with "vector_layers")
//   POST /__test/raster                {"path"}: writes a three-band GeoTIFF
//                                      without overviews that needs a pyramid
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <mutex>

#include "app/shell/assets.h"
#include "app/shell/program_end.h"
#include "app/services/context.h"
#include "app/ipc/ipc.h"
#include "app/routes/scheme.h"
#include "app/services/app_folders.h"
#include "app/services/paths.h"
#include "core/base/blocking_pool.h"
#include "core/base/log.h"
#include "core/gpkg/read_pool.h"
#include "tests/harness/http_server.h"
#include <gdal.h>

#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/harness_client.h"
#include "tests/support/report_survey.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/scripted_services.h"

using namespace ostramere;
using namespace ostramere::testing;

namespace {

std::string random_token() {
  unsigned char bytes[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
    std::cerr << "ostramere-test-host: no random bytes\n";
    std::exit(1);
  }
  close(fd);
  std::string out;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

// Server-sent events to every open stream.
class EventStreams : public EventSink {
 public:
  struct Stream {
    std::deque<std::string> pending;
    bool open = true;
  };

  bool emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    std::string frame = "event: " + event + "\ndata: " + payload_json + "\n\n";
    for (auto& s : streams_) s->pending.push_back(frame);
    changed_.notify_all();
    return !streams_.empty();
  }

  // Serves one stream until the browser leaves.
  void serve(HttpExchange& exchange) {
    auto stream = std::make_shared<Stream>();
    if (!exchange.start_stream({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}})) return;
    // A comment first, so the browser reports the stream open at once.
    if (!exchange.send(": open\n\n")) return;
    {
      std::lock_guard lock(mutex_);
      streams_.push_back(stream);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait_for(lock, std::chrono::seconds(15), [&] { return !stream->pending.empty(); });
      std::string out;
      while (!stream->pending.empty()) {
        out += stream->pending.front();
        stream->pending.pop_front();
      }
      if (out.empty()) out = ": keep-alive\n\n";
      lock.unlock();
      bool ok = exchange.send(out);
      lock.lock();
      if (!ok) break;
    }
    streams_.remove(stream);
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return streams_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Stream>> streams_;
};

HttpResponse json_reply(int status, const json::Json& value) {
  return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, json::write(value)};
}

HttpResponse text_reply(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain"}}, std::move(text)};
}

struct Host {
  App app;
  std::string token;
  std::string origin;
  std::shared_ptr<EventStreams> events;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::shared_ptr<RecordingOpener> opener;

  bool has_token(const HttpRequest& req) const {
    auto it = req.headers.find("x-ostramere-token");
    return it != req.headers.end() && it->second == token;
  }

  HttpResponse page(const HttpRequest& req) const {
    auto answer = answer_asset(req.target);
    if (!answer) return text_reply(404, "no page in this build");
    HttpResponse r{200, {{"Content-Type", answer->content_type}, {"Cache-Control", "no-store"}}, answer->body};
    if (answer->is_page) {
      std::string base = origin + "/scheme";
      std::string marker = "<meta name=\"ostramere-host\" content=\"" + token + "\" data-scheme-base=\"" + base +
                           "\">";
      auto head_end = r.body.find("</head>");
      r.body.insert(head_end == std::string::npos ? 0 : head_end, marker);
      r.headers.emplace_back("Content-Security-Policy", content_security_policy(origin));
    }
    return r;
  }

  HttpResponse command(const HttpRequest& req) const {
    if (!has_token(req)) return json_reply(403, "the test host's token is missing or wrong");
    IpcCall call;
    call.name = req.path.substr(std::string_view("/ipc/").size());
    call.raw = is_raw_body(req.headers);
    call.body = req.body;
    call.headers = req.headers;
    auto answered = std::make_shared<std::promise<IpcAnswer>>();
    auto future = answered->get_future();
    // This connection's thread is the dispatcher thread of the call, and
    // exists only to wait for its answer.
    BlockingThreadScope blocking;
    handle_ipc(app, std::move(call), [answered](IpcAnswer a) { answered->set_value(std::move(a)); });
    IpcAnswer a = future.get();
    return {a.status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, std::move(a.body)};
  }

  HttpResponse scheme(const HttpRequest& req) const {
    SchemeRequest sr{req.method, req.target.substr(std::string_view("/scheme").size()), req.headers, req.body};
    // This connection's thread exists only to wait for the answer: the
    // request runs right here, as a blocking-pool task would.
    BlockingThreadScope blocking;
    SchemeResponse s;
    auto failure = run_catching([&] { s = run_protocol_request(*app, sr); });
    if (failure) s = SchemeResponse{500, {{"Content-Type", "text/plain"}}, *failure};
    return {s.status, s.headers, std::move(s.body)};
  }

  void handle(const HttpRequest& req, HttpExchange& ex) {
    const std::string& p = req.path;
    if (p.starts_with("/ipc/")) {
      ex.respond(req.method == "POST" ? command(req) : text_reply(405, "commands are sent with POST"));
    } else if (p == "/events") {
      if (query_value(req.query, "token") != token) return ex.respond(text_reply(403, "wrong token"));
      events->serve(ex);
    } else if (p == "/scheme" || p.starts_with("/scheme/")) {
      ex.respond(scheme(req));
    } else if (p.starts_with("/__test/")) {
      ex.respond(test_route(req));
    } else if (req.method == "GET" || req.method == "HEAD") {
      ex.respond(page(req));
    } else {
      ex.respond(text_reply(405, "method not allowed"));
    }
  }

  // Browser tests need a real archive on disk; the builder writes the same
  // ones the C++ tests read. Without "layers" the archive holds a short track
  // and three GPS points; with it, exactly the layers described.
  static ostramere::testing::FixtureLayer fixture_layer(const json::Json& j) {
    ostramere::testing::FixtureLayer l;
    l.table = j.value("table", l.table);
    if (j.contains("geometry_type")) {
      if (j["geometry_type"].is_string()) l.geometry_type = j["geometry_type"].get<std::string>();
      else l.geometry_type.reset();
    }
    l.srs_id = j.value("srs_id", l.srs_id);
    l.rtree = j.value("rtree", l.rtree);
    l.rows = j.value("rows", l.rows);
    l.spacing = j.value("spacing", l.spacing);
    if (j.contains("text_columns")) l.text_columns = j["text_columns"].get<std::vector<std::string>>();
    for (const auto& c : j.value("columns", json::Json::array())) {
      l.columns.push_back({c.value("name", std::string("value")), c.value("type", std::string("TEXT")),
                           c.value("values", json::Json::array())});
    }
    for (const auto& m : j.value("media", json::Json::array())) {
      ostramere::testing::FixtureMedia fm;
      fm.column = m.value("column", std::string("photo"));
      fm.kind = m.value("kind", fm.kind);
      if (m.contains("child_rows")) fm.child_rows = m["child_rows"].get<int>();
      l.media.push_back(fm);
    }
    if (j.contains("registry_definition")) l.registry_definition = j["registry_definition"];
    return l;
  }

  // A small gradient JPEG, written by GDAL.
  static std::string fixture_jpeg() {
    ostramere::testing::TempDir dir;
    auto spec = ostramere::testing::zoom16_spec(64, 48, 3);
    const auto tif = ostramere::testing::write_geotiff(dir.path() / "photo.tif", spec);
    const auto jpg = dir.path() / "photo.jpg";
    GDALDatasetH src = GDALOpen(tif.c_str(), GA_ReadOnly);
    GDALDatasetH out = src ? GDALCreateCopy(GDALGetDriverByName("JPEG"), jpg.c_str(), src, FALSE, nullptr, nullptr, nullptr)
                           : nullptr;
    if (out) GDALClose(out);
    if (src) GDALClose(src);
    return ostramere::testing::read_file(jpg);
  }

  // A 256-pixel PNG tile, written by GDAL.
  static std::string fixture_png() {
    ostramere::testing::TempDir dir;
    const auto tif = ostramere::testing::write_geotiff(dir.path() / "tile.tif", ostramere::testing::zoom16_spec(256, 256, 3));
    const auto png = dir.path() / "tile.png";
    GDALDatasetH src = GDALOpen(tif.c_str(), GA_ReadOnly);
    GDALDatasetH out = src ? GDALCreateCopy(GDALGetDriverByName("PNG"), png.c_str(), src, FALSE, nullptr, nullptr, nullptr)
                           : nullptr;
    if (out) GDALClose(out);
    if (src) GDALClose(src);
    return ostramere::testing::read_file(png);
  }

  // {"file", "metadata": {name: text}, "vector_layers": [id, ...]}: an MBTiles
  // file of the archive with one tile at 0/0/0, vector tiles holding those
  // layers when "vector_layers" is given, else a PNG.
  static std::pair<std::string, ostramere::testing::MbtilesSpec> fixture_tileset(const json::Json& j) {
    ostramere::testing::MbtilesSpec m;
    const bool vector = j.contains("vector_layers");
    m.metadata = {{"format", vector ? "pbf" : "png"}};
    if (auto it = j.find("metadata"); it != j.end()) {
      for (const auto& [k, v] : it->items()) m.metadata[k] = v.get<std::string>();
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> layers;
    if (vector) {
      for (const auto& id : j["vector_layers"]) layers.push_back({id.get<std::string>(), {}});
    }
    m.tiles = {{0, 0, 0, vector ? ostramere::testing::gzip(ostramere::testing::vector_tile(layers)) : fixture_png()}};
    return {j.at("file").get<std::string>(), m};
  }

  static HttpResponse write_fixture_archive(const std::string& body) {
    auto args = json::Json::parse(body, nullptr, false);
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) {
      return text_reply(400, "{\"path\": text, \"title\": text} is expected");
    }
    if (args.contains("kind") && args["kind"].is_string()) {
      try {
        ostramere::testing::ReportSurveyOptions options;
        options.big = args.value("big", options.big);
        options.small = args.value("small", options.small);
        options.photos = args.value("photos", options.photos);
        options.video = args.value("video", std::string());
        options.surveyor = args.value("surveyor", options.surveyor);
        ostramere::testing::write_report_survey(args["path"].get<std::string>(), args["kind"].get<std::string>(),
                                                args.value("title", std::string("Fixture survey")), options);
      } catch (const std::exception& e) {
        return text_reply(500, e.what());
      }
      return json_reply(200, nullptr);
    }
    try {
      ostramere::testing::ArchiveSpec spec;
      spec.metadata->extra["session"] = {{"title", args.value("title", std::string("Fixture survey"))}};
      spec.metadata->extra["surveyor"] = {{"name", args.value("surveyor", std::string("Fixture surveyor"))}};
      const json::Json metadata = args.value("metadata", json::Json::object());
      for (const auto& [k, v] : metadata.items()) spec.metadata->extra[k] = v;
      if (args.value("digest", std::string()) == "wrong") spec.metadata->digest = ostramere::testing::MetadataSpec::Digest::Wrong;
      if (args.contains("crs")) spec.metadata->crs = {args["crs"][0].get<std::string>(), args["crs"][1].get<std::string>()};
      if (args.contains("layers")) {
        spec.survey->layers.clear();
        for (const auto& l : args["layers"]) spec.survey->layers.push_back(fixture_layer(l));
        for (const auto& s : args.value("srs", json::Json::array())) {
          spec.survey->srs.push_back({s.value("srs_id", std::int64_t{0}), s.value("name", std::string("fixture")),
                                      s.value("organization", std::string("EPSG")),
                                      s.value("organization_coordsys_id", std::int64_t{0})});
        }
        spec.survey->registry = args.value("registry", false);
        spec.survey->photos = args.value("photo_rows", 0);
      } else {
        ostramere::testing::FixtureLayer track{.table = "gps_track_line", .geometry_type = "LINESTRING", .rows = 2};
        ostramere::testing::FixtureLayer points{.table = "gps_points", .geometry_type = "POINT", .rows = 3};
        spec.survey->layers = {track, points};
        if (args.value("trees", false)) {
          // Three points whose "oak" column reads "oak 1" to "oak 3": something to search for; the
          // first has a photo in the archive.
          ostramere::testing::FixtureMedia photo{.column = "photo"};
          photo.values = {{true, std::nullopt}};
          spec.survey->layers.push_back(ostramere::testing::FixtureLayer{
              .table = "feature_points", .geometry_type = "POINT", .text_columns = {"name", "oak"}, .rows = 3,
              .media = {photo}});
          spec.files.emplace_back("photos/feature_points-1.jpg", fixture_jpeg());
        }
      }
      if (args.value("gpkg_only", false)) {
        // A bare GeoPackage (a vector file to add), written by the same builder.
        ostramere::testing::write_gpkg(args["path"].get<std::string>(), *spec.survey);
        return json_reply(200, nullptr);
      }
      spec.photos = args.value("photos", 0);
      for (const auto& t : args.value("tilesets", json::Json::array())) spec.tilesets.push_back(fixture_tileset(t));
      for (const auto& f : args.value("files", json::Json::array())) {
        // Binary files (a JPEG, a video) come as an array of byte values.
        std::string bytes;
        if (f[1].is_array()) {
          for (const auto& b : f[1]) bytes.push_back(static_cast<char>(b.get<int>()));
        } else {
          bytes = f[1].get<std::string>();
        }
        spec.files.emplace_back(f[0].get<std::string>(), std::move(bytes));
      }
      ostramere::testing::write_archive(args["path"].get<std::string>(), spec);
    } catch (const std::exception& e) {
      return text_reply(500, e.what());
    }
    return json_reply(200, nullptr);
  }

  static HttpResponse write_fixture_raster(const std::string& body) {
    auto args = json::Json::parse(body, nullptr, false);
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) {
      return text_reply(400, "{\"path\": text} is expected");
    }
    // Wider than a view shows without a pyramid, so opening it starts one.
    auto spec = ostramere::testing::zoom16_spec(4200, 600, 3);
    spec.compress = "DEFLATE";
    try {
      ostramere::testing::write_geotiff(args["path"].get<std::string>(), spec);
    } catch (const std::exception& e) {
      return text_reply(500, e.what());
    }
    return json_reply(200, nullptr);
  }

  HttpResponse test_route(const HttpRequest& req) {
    if (!has_token(req)) return text_reply(403, "the test host's token is missing or wrong");
    if (req.path == "/__test/dialog" && req.method == "POST") {
      auto answers = json::Json::parse(req.body, nullptr, false);
      if (!answers.is_array()) return text_reply(400, "a JSON array of answers is expected");
      for (const auto& a : answers) {
        if (!ScriptedDialogs::is_answer(a)) {
          return text_reply(400, "answer " + a.dump() + " fits no dialog: a path or a list of paths (open), a path "
                                 "(save), a boolean (replace) or null (cancel) is expected");
        }
      }
      for (auto& a : answers) dialogs->push(a);
      return json_reply(200, nullptr);
    }
    if (req.path == "/__test/opened" && req.method == "GET") return json_reply(200, opener->calls());
    if (req.path == "/__test/emit" && req.method == "POST") {
      auto body = json::Json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body.contains("event") || !body["event"].is_string() || !body.contains("payload")) {
        return text_reply(400, "{\"event\": name, \"payload\": value} is expected");
      }
      app->events->emit(body["event"].get<std::string>(), json::write(body["payload"]));
      return json_reply(200, json::Json{{"streams", events->count()}});
    }
    if (req.path == "/__test/archive" && req.method == "POST") return write_fixture_archive(req.body);
    if (req.path == "/__test/raster" && req.method == "POST") return write_fixture_raster(req.body);
    return text_reply(404, "unknown test route");
  }
};

}  // namespace

int main(int argc, char** argv) {
  log::configure_from_environment();
  std::uint16_t port = 0;
  // A start as the program's: work folders that killed runs left go first.
  if (auto local = local_data_dir()) take_over_local_data(*local);
  Host host;
  host.app = make_app();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = static_cast<std::uint16_t>(std::stoi(argv[++i]));
    } else if (a == "--allow-dir" && i + 1 < argc) {
      allow_dir(host.app->state, argv[++i]);
    } else if (a == "--read-mmap" && i + 1 < argc) {
      // Benchmarks compare read connections with and without a memory map.
      ReadConnectionSettings settings = read_connection_settings();
      settings.mmap_bytes = std::stoll(argv[++i]);
      set_read_connection_settings(settings);
    } else {
      std::cerr << "usage: ostramere-test-host [--port N] [--allow-dir D] [--read-mmap BYTES]\n";
      return 2;
    }
  }
  host.token = random_token();
  host.events = std::make_shared<EventStreams>();
  host.dialogs = std::make_shared<ScriptedDialogs>();
  host.opener = std::make_shared<RecordingOpener>();
  host.app->events = host.events;
  host.app->dialogs = host.dialogs;
  host.app->opener = host.opener;

  HttpServer server(port, [&host](const HttpRequest& req, HttpExchange& ex) { host.handle(req, ex); });
  host.origin = "http://127.0.0.1:" + std::to_string(server.port());
  std::cout << json::write(json::Json{{"url", host.origin}, {"token", host.token}}) << std::endl;
  server.serve();
  // The connections still served hold the server and the state.
  return end_program(1);
}
