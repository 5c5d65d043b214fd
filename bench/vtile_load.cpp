// The map under load, end to end through the test host: a generated survey
// of 100,000 features (and a 1,000,000-row attribute layer), "/vtile"
// requests at zooms 10-16 over one connection, then over 64 at once, then
// over 64 while another connection pages the big layer sorted by a text
// column. Every phase starts on a freshly opened archive, so every tile is
// built cold; the one-connection and the many-connection phases take turns
// over several rounds. Checks that every tile answered alone is the same
// bytes when answered under load. Also the round trip of commands that do
// no work. Prints errors, throughput, per-zoom latencies, the ratios
// (medians of the rounds) and the load. Not a test.
//
//   bench_vtile_load [--requests N] [--connections C] [--big-rows R]
//                    [--read-mmap BYTES] [--host PATH] [--rounds N]
//   (defaults 1000, 64, 1000000; the read connections' memory map as the
//   program sets it; this build's test host, or another build's to compare;
//   3)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_write.h"
#include "tests/support/mixed_survey.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"
#include "bench/support/bench_util.h"

// The spawned host gets this process's environment through posix_spawn.
extern char** environ;

using namespace ostramere;
namespace fs = std::filesystem;

namespace {

// The survey's extent; the survey is written with it and the tile ranges of the addresses come
// from it.
constexpr testing::MixedSurveyArea kArea{10.0, 50.0, 10.4, 50.3};

struct Address {
  std::uint32_t z, x, y;
};

// Milliseconds on the steady clock; only differences between two calls mean anything.
double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Nearest rank by a floored index, clamped to the last element: with 250 values, p 0.95 gives
// index 237. An empty vector gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The test host as a child process; its address and token.
struct Host {
  // Stays -1 until a spawn succeeds, so the destructor signals only a started host.
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::string token;

  // Spawns the program with its stdout on a pipe and reads the first line, which must be a JSON
  // object giving the url and the token; the port is whatever follows the last colon, so a url
  // ending in ":8123" gives 8123.
  void start(const std::string& program, const fs::path& allowed, const std::vector<std::string>& extra) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not hold the read end open.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {program, "--allow-dir", allowed.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", program.c_str());
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    // With the write end closed here, a host that exits before printing a line makes read return 0
    // instead of blocking forever.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // Anything but an object stops the program, including an empty line from a host that died.
    auto j = json::Json::parse(line, nullptr, false);
    if (!j.is_object()) {
      std::fprintf(stderr, "the test host did not start: %s\n", line.c_str());
      std::exit(1);
    }
    const std::string url = j["url"];
    port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    token = j["token"];
  }
  // Ends the host with SIGTERM and waits for it, so no child outlives the benchmark.
  ~Host() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
};

// One HTTP/1.1 exchange on its own connection (the host closes each).
Answer http(const Host& host, const std::string& method, const std::string& target, const std::string& body = "") {
  // Because of Connection: close, the host closes after the answer, so reading until EOF collects
  // the whole response; a failed connect or send yields status 0.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(host.port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {};
  }
  int one = 1;
  // Sends the small request without Nagle's delay, which would otherwise add to every measured
  // latency.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nx-ostramere-token: " + host.token +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
  for (std::string_view rest = request; !rest.empty();) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill
    // the benchmark.
    ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return {};
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string data;
  char buf[65536];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) data.append(buf, static_cast<std::size_t>(n));
  close(fd);
  Answer a;
  // The status is the number after "HTTP/1.1 ": "HTTP/1.1 204 No Content" gives 204. Anything
  // shorter or in another protocol leaves status 0.
  if (data.size() < 12 || !data.starts_with("HTTP/1.1 ")) return a;
  a.status = std::atoi(data.c_str() + 9);
  auto head_end = data.find("\r\n\r\n");
  if (head_end != std::string::npos) a.body = data.substr(head_end + 4);
  return a;
}

// POSTs the JSON args to /ipc/<name> and returns the raw body; any status other than 200 ends the
// program.
std::string command(const Host& host, const std::string& name, const json::Json& args) {
  auto a = http(host, "POST", "/ipc/" + name, json::write(args));
  if (a.status != 200) {
    std::fprintf(stderr, "%s failed: %d %s\n", name.c_str(), a.status, a.body.c_str());
    std::exit(1);
  }
  return a.body;
}

// Returns the "id" field of the open_backup reply, which the tile URLs and close_backup use.
std::string open_archive(const Host& host, const fs::path& survey) {
  auto reply = json::Json::parse(command(host, "open_backup", {{"path", survey.string()}}));
  return reply.at("id");
}

// Slippy-map column: at z 10, lon 10.0 gives 190 / 360 × 1024 ≈ 540.4 → 540 and lon 10.4 gives
// 541, so the area spans two columns.
std::uint32_t tile_col(double lon, std::uint32_t z) {
  return static_cast<std::uint32_t>((lon + 180) / 360 * std::ldexp(1.0, static_cast<int>(z)));
}
// Slippy-map row; rows grow southward, so the north edge gives the smaller row.
std::uint32_t tile_row(double lat, std::uint32_t z) {
  const double r = lat * std::numbers::pi / 180;
  return static_cast<std::uint32_t>((1 - std::asinh(std::tan(r)) / std::numbers::pi) / 2 *
                                    std::ldexp(1.0, static_cast<int>(z)));
}

// `count` distinct addresses over the survey: every tile of zooms 10 to 12,
// the rest drawn evenly from zooms 13 to 16; shuffled.
std::vector<Address> mixed_addresses(std::size_t count) {
  // Duplicate addresses are dropped through `seen`, so every request in a phase asks for a
  // different tile.
  std::vector<Address> out;
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
  auto add = [&](std::uint32_t z, std::uint32_t x, std::uint32_t y) {
    if (seen.emplace(z, x, y).second) out.push_back({z, x, y});
  };
  for (std::uint32_t z = 10; z <= 12; ++z)
    for (auto x = tile_col(kArea.west, z); x <= tile_col(kArea.east, z); ++x)
      for (auto y = tile_row(kArea.north, z); y <= tile_row(kArea.south, z); ++y) add(z, x, y);
  std::mt19937 rng(3);
  // Zooms 13 to 16 take turns through guard % 4. The guard caps the attempts at 100 × count, so a
  // small area whose tiles run out cannot loop forever.
  for (std::size_t guard = 0; out.size() < count && guard < 100 * count; ++guard) {
    const auto z = static_cast<std::uint32_t>(13 + guard % 4);
    std::uniform_int_distribution<std::uint32_t> xs(tile_col(kArea.west, z), tile_col(kArea.east, z));
    std::uniform_int_distribution<std::uint32_t> ys(tile_row(kArea.north, z), tile_row(kArea.south, z));
    add(z, xs(rng), ys(rng));
  }
  // When the full cover of zooms 10 to 12 alone exceeds count, the trim drops the tail before
  // shuffling. The fixed seed makes the list the same on every run.
  out.resize(std::min(out.size(), count));
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

struct HostUsage {
  double cpu_seconds = 0;  // user + system
  double minor_faults = 0;
};

// What the host has used so far.
HostUsage host_usage(pid_t pid) {
  // A host that is gone has no stat file, and the usage reads as zeros.
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return {};
  char buf[4096];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // Fields after the command name (which may hold spaces): minflt is the
  // 8th, utime the 12th.
  const char* p = std::strrchr(buf, ')');
  if (!p) return {};
  unsigned long minflt = 0, utime = 0, stime = 0;
  // Reads minflt, utime and stime; stime is the field right after utime. If any of the three is
  // missing, the result is zeros.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %lu %*u %*u %*u %lu %lu", &minflt, &utime, &stime) != 3) return {};
  // Converts clock ticks to seconds: 250 ticks at 100 ticks a second gives 2.5 s.
  return {static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK)), static_cast<double>(minflt)};
}

struct Phase {
  std::vector<std::size_t> bodies;  // a hash of each answer's body, by address
  double seconds = 0;
  HostUsage used;  // by the host
  std::size_t errors = 0, tiles = 0;
  std::map<std::uint32_t, std::vector<double>> latency_by_zoom;
  // Requests per second over the phase's wall time.
  double rate(std::size_t n) const { return static_cast<double>(n) / seconds; }
};

// Spawns `connections` threads that pull indexes from one atomic counter. Each thread writes only
// slot i of the latency, status and body arrays, so no lock is needed. Each latency includes the
// new connection. Host usage is sampled before and after the phase.
Phase run_tiles(const Host& host, const std::string& id, const std::vector<Address>& addresses, unsigned connections) {
  Phase phase;
  std::vector<double> latency(addresses.size());
  std::vector<int> status(addresses.size());
  phase.bodies.assign(addresses.size(), 0);
  std::atomic<std::size_t> next{0};
  const HostUsage before = host_usage(host.pid);
  const double start = now_ms();
  std::vector<std::thread> threads;
  for (unsigned c = 0; c < connections; ++c)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < addresses.size();) {
        const auto& a = addresses[i];
        const double t0 = now_ms();
        auto answer = http(host, "GET", "/scheme/vtile/" + id + "/survey/features/" + std::to_string(a.z) + "/" +
                                            std::to_string(a.x) + "/" + std::to_string(a.y));
        latency[i] = now_ms() - t0;
        status[i] = answer.status;
        phase.bodies[i] = std::hash<std::string>{}(answer.body);
      }
    });
  for (auto& t : threads) t.join();
  phase.seconds = (now_ms() - start) / 1000;
  const HostUsage after = host_usage(host.pid);
  phase.used = {after.cpu_seconds - before.cpu_seconds, after.minor_faults - before.minor_faults};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // A 204 is an empty tile, not an error, and it does not count as a tile.
    if (status[i] != 200 && status[i] != 204) ++phase.errors;
    if (status[i] == 200) ++phase.tiles;
    phase.latency_by_zoom[addresses[i].z].push_back(latency[i]);
  }
  return phase;
}

// Per-request figures are the phase totals divided by n. Cores busy is processor seconds over wall
// seconds: 3 s of processor time in 1.5 s gives 2.0.
void print_phase(const char* name, const Phase& p, std::size_t n) {
  std::printf("%-34s %6zu requests, %zu errors, %zu tiles, %8.1f requests/s\n", name, n, p.errors, p.tiles, p.rate(n));
  std::printf("    host: %.2f ms processor time and %.0f page faults a request, %.1f cores busy on average\n",
              1000 * p.used.cpu_seconds / static_cast<double>(n), p.used.minor_faults / static_cast<double>(n),
              p.used.cpu_seconds / p.seconds);
  std::printf("    latency ms by zoom (p50 / p95):");
  for (const auto& [z, v] : p.latency_by_zoom) std::printf("  z%u %.1f/%.1f", z, percentile(v, 0.5), percentile(v, 0.95));
  std::printf("\n");
}

// p50 and p95 of one command's round trip, in ms.
std::pair<double, double> round_trip(const Host& host, const std::string& name, const json::Json& args, int n) {
  std::vector<double> ms;
  const std::string body = json::write(args);
  for (int i = 0; i < n + 50; ++i) {
    const double t0 = now_ms();
    http(host, "POST", "/ipc/" + name, body);
    if (i >= 50) ms.push_back(now_ms() - t0);
  }
  return {percentile(ms, 0.5), percentile(ms, 0.95)};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t requests = 1000, big_rows = 1000000;
  std::vector<std::string> host_args;
  std::string host_program = (testing::build_dir() / "ostramere-test-host").string();
  unsigned connections = 64;
  int rounds = 3;
  // Options are read in pairs, and a trailing option with no value is ignored. --requests has a
  // floor of 10, --connections a floor of 1 and --big-rows a floor of 1000.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--requests") requests = static_cast<std::size_t>(std::max(10, std::atoi(argv[i + 1])));
    if (a == "--connections") connections = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
    if (a == "--big-rows") big_rows = static_cast<std::size_t>(std::max(1000, std::atoi(argv[i + 1])));
    if (a == "--read-mmap") host_args = {"--read-mmap", argv[i + 1]};
    if (a == "--host") host_program = argv[i + 1];
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  testing::TempDir dir;
  const fs::path survey = dir / "survey.gpkg";
  std::printf("generating a survey of 100,000 features and a %zu-row layer...\n", big_rows);
  testing::write_mixed_survey(survey, 100000, kArea, static_cast<std::int64_t>(big_rows));
  Host host;
  // The host may open files only under the temp dir, which holds the survey.
  host.start(host_program, dir.path(), host_args);
  // Other work on the machine skews every figure below; say how much there was.
  bench::begin();
  std::printf("\ncommand round trip through the test host (p50 / p95 ms):\n");
  struct Call {
    std::string name;
    json::Json args;
  };
  // These are three commands timed for their round trip alone; the file_exists path and the
  // query_rows id name nothing that exists.
  std::vector<Call> calls(3);
  calls[0] = {"app_info", json::Json::object()};
  calls[1].name = "file_exists";
  calls[1].args["path"] = (dir / "none").string();
  calls[2].name = "query_rows";
  calls[2].args = json::Json::parse(R"({"id":"none","table":"t","query":{"page":0,"page_size":1,"sort_desc":false}})");
  for (const auto& c : calls) {
    auto [p50, p95] = round_trip(host, c.name, c.args, 1000);
    std::printf("  %-12s %.3f / %.3f\n", c.name.c_str(), p50, p95);
  }

  const auto addresses = mixed_addresses(requests);
  std::printf("\n%zu distinct addresses at zooms 10-16; each phase on a freshly opened archive\n", addresses.size());

  // The lone phase takes the first 250 shuffled addresses at most, so it mixes zooms. These are
  // also the first lone_n of the loaded phase, so their body hashes line up index by index.
  const std::size_t lone_n = std::min<std::size_t>(addresses.size(), 250);
  const std::vector<Address> lone_addresses(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(lone_n));
  Phase lone, many;
  std::vector<double> ratios, z14_many;
  std::size_t round_errors = 0, differing = 0;
  // Gives 0 when no address at zoom 14 was requested.
  auto z14_p95 = [](const Phase& p) {
    auto it = p.latency_by_zoom.find(14);
    return it == p.latency_by_zoom.end() ? 0.0 : percentile(it->second, 0.95);
  };
  // Each phase opens its own archive and closes it afterward, so every tile is built cold. Even
  // rounds run alone first and odd rounds loaded first.
  for (int r = 0; r < rounds; ++r) {
    auto alone = [&] {
      std::string id = open_archive(host, survey);
      lone = run_tiles(host, id, lone_addresses, 1);
      command(host, "close_backup", {{"id", id}});
    };
    auto loaded = [&] {
      std::string id = open_archive(host, survey);
      many = run_tiles(host, id, addresses, connections);
      command(host, "close_backup", {{"id", id}});
    };
    if (r % 2 == 0) {
      alone();
      loaded();
    } else {
      loaded();
      alone();
    }
    // Throughput of many connections over one: 1000 requests in 2 s (500/s) against 250 in 2.5 s
    // (100/s) gives 5.0.
    ratios.push_back(many.rate(addresses.size()) / lone.rate(lone_n));
    z14_many.push_back(z14_p95(many));
    round_errors += lone.errors + many.errors;
    // Mismatches are summed over all rounds.
    for (std::size_t i = 0; i < lone_n; ++i) differing += lone.bodies[i] != many.bodies[i];
  }
  // Prints the phases of the last round only.
  print_phase("one connection (last round)", lone, lone_n);
  print_phase((std::to_string(connections) + " connections (last round)").c_str(), many, addresses.size());

  // This archive stays open until the host is terminated.
  std::string id = open_archive(host, survey);
  std::atomic<bool> stop{false};
  std::vector<double> page_ms;
  std::size_t page_errors = 0;
  // The pager cycles through pages 0 to 49 and flips the sort direction every page. It runs until
  // stop is set, and page_ms is touched only by this thread until the join.
  std::thread pager([&] {
    for (std::uint32_t page = 0; !stop.load(); ++page) {
      const double t0 = now_ms();
      auto a = http(host, "POST", "/ipc/query_rows",
                    json::write(json::Json{{"id", id}, {"table", "big"},
                                           {"query", {{"page", page % 50}, {"page_size", 100}, {"sort_column", "name"},
                                                      {"sort_desc", page % 2 == 1}}}}));
      page_ms.push_back(now_ms() - t0);
      if (a.status != 200) ++page_errors;
    }
  });
  // Let the first sorted page start before the tiles come.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Phase beside = run_tiles(host, id, addresses, connections);
  // The pager finishes the page it is on before join returns.
  stop.store(true);
  pager.join();
  print_phase((std::to_string(connections) + " connections beside sorted pages").c_str(), beside, addresses.size());
  std::printf("    sorted pages of the big layer meanwhile: %zu (%zu errors), p50 %.0f ms\n", page_ms.size(), page_errors,
              percentile(page_ms, 0.5));

  std::printf("\nthroughput %u connections / one: %.2fx (goal at least 5x; median of %d rounds)\n", connections,
              bench::median(ratios), rounds);
  std::printf("cold z14 p95: %.1f ms alone (goal under 50; median of rounds), %.1f ms beside the sort (goal under 100)\n",
              bench::median(z14_many), z14_p95(beside));
  std::printf("errors: %zu\n", round_errors + beside.errors + page_errors);
  // Compares body hashes, so two different bodies could only pass if their hashes collided.
  bench::check(differing == 0, "every tile answered alone is the same bytes under load (" + std::to_string(lone_n) +
                                   " addresses, " + std::to_string(rounds) + " rounds)");
  bench::check(round_errors + beside.errors + page_errors == 0, "no request failed");
  // The process status comes from bench::finish.
  return bench::finish();
}
