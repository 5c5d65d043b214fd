// MBTiles building beside GDAL's own tools on generated imagery: 8192² and
// 16384² RGB GeoTIFFs (Byte, tiled LZW, UTM 33N, 0.5 m pixels, smooth colour
// plus noise so PNG tiles have realistic sizes), zooms 12-17 in PNG. Our
// build runs in its default mode, with threads, serially and with 2, 4 and
// 7 bands; the peers are gdal2tiles.py (--processes=N -r average --xyz, N
// our worker count) and gdal_translate -of MBTILES + gdaladdo -r average.
// Prints tiles/s, our ratio to each peer, and peak RSS of the parent and the
// largest worker. Not a test: run build/bench_mbtiles [8192|16384] by hand
// (bench_mbtiles --imagery SIDE PATH writes the imagery alone).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gdal.h>

#include "core/gdal/gdal.h"
#include "core/tiling/band_plan.h"
#include "bench/support/bench_util.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;

namespace {

void write_imagery(const fs::path& path, int side) {
  GDALDatasetH ds = bench::create_geotiff(path, side, 3, GDT_Byte, {400000, 0.5, 0, 5500000, 0, -0.5}, 32633,
                                          {"TILED=YES", "COMPRESS=LZW", "BIGTIFF=IF_SAFER"});
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<unsigned char> row(static_cast<std::size_t>(side) * 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double fx = x / 700.0, fy = y / 900.0;
      const int base[3] = {int(120 + 60 * std::sin(fx) * std::cos(fy)), int(130 + 50 * std::sin(fx * 0.7 + fy)),
                           int(90 + 40 * std::cos(fx - fy * 0.5))};
      for (int b = 0; b < 3; ++b) {
        row[static_cast<std::size_t>(b) * side + x] = static_cast<unsigned char>(std::clamp(base[b] + noise(rng), 0, 255));
      }
    }
    for (int b = 0; b < 3; ++b) {
      if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Write, 0, y, side, 1, row.data() + static_cast<std::size_t>(b) * side,
                       side, 1, GDT_Byte, 0, 0) != CE_None) {
        std::exit(1);
      }
    }
  }
  GDALClose(ds);
}

struct Run {
  double seconds = 0;
  std::uint64_t tiles = 0;
  long peak_kb = 0;
  bool ok = false;
};

// Runs a shell command in a fresh child: the time, whether it succeeded, and
// the peak RSS of the largest process of the run (the build or one of its
// band workers; Linux reports the tree's largest through wait4).
// Between fork and exec only async-signal-safe calls run, so GDAL's threads
// in this process never matter.
Run measured(const std::string& command, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    for (auto& e : env_strings) ::putenv(e.data());
    pid_t tool = ::fork();
    if (tool == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage tree{};
    ::wait4(tool, &status, 0, &tree);
    long out[2] = {WIFEXITED(status) ? WEXITSTATUS(status) : 255, tree.ru_maxrss};
    (void)!::write(fds[1], out, sizeof out);
    ::_exit(0);
  }
  ::close(fds[1]);
  long in[2] = {255, 0};
  const bool read_ok = ::read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.ok = read_ok && in[0] == 0;
  r.peak_kb = in[1];
  return r;
}

std::uint64_t count_files(const fs::path& folder, const std::string& ext) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    n += it->path().extension() == ext;
  }
  return n;
}

std::uint64_t tile_count_in_reply(const fs::path& reply) {
  const std::string text = testing::read_all(reply);
  const auto at = text.find("\"tile_count\":");
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 13, nullptr, 10);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void bench_size(int side) {
  testing::TempDir tmp;
  const fs::path input = tmp / "imagery.tif";
  std::printf("generating %dx%d imagery...\n", side, side);
  std::fflush(stdout);
  // In a child that ends: the peak memory a process inherits across fork
  // and exec would otherwise floor every figure below at this generation's.
  if (pid_t maker = ::fork(); maker == 0) {
    write_imagery(input, side);
    ::_exit(0);
  } else {
    ::waitpid(maker, nullptr, 0);
  }
  const std::size_t workers = worker_count(std::nullopt);
  struct Mode {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
  };
  const Mode modes[] = {{"default (processes)", {}},
                        {"threads", {{"OSTRAMERE_WORKER_MODE", "threads"}}},
                        {"serial", {{"OSTRAMERE_SERIAL", "1"}}},
                        {"bands=2", {{"OSTRAMERE_BANDS", "2"}}},
                        {"bands=4", {{"OSTRAMERE_BANDS", "4"}}},
                        {"bands=7", {{"OSTRAMERE_BANDS", "7"}}}};
  std::vector<std::pair<std::string, Run>> ours;
  const fs::path dispatch = testing::build_dir() / "ostramere-dispatch";
  const fs::path worker = testing::build_dir() / "ostramere-tile-band";
  int n = 0;
  for (const auto& mode : modes) {
    const fs::path out = tmp / ("ours-" + std::to_string(n) + ".mbtiles");
    const fs::path reply = tmp / ("reply-" + std::to_string(n++) + ".json");
    const std::string args = "{\"jobId\":\"b\",\"options\":{\"input_path\":\"" + input.string() +
                             "\",\"output_path\":\"" + out.string() +
                             "\",\"format\":\"png\",\"min_zoom\":12,\"max_zoom\":17}}";
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& [k, v] : mode.env) env.emplace_back(k, v);
    // The harness is not the program: name the program's band worker unless
    // the bands are to run in threads.
    if (std::string(mode.name) != "threads") env.emplace_back("OSTRAMERE_WORKER_EXE", worker.string());
    env.emplace_back("OSTRAMERE_LOG", "off");
    Run r = measured(quoted(dispatch) + " --allow-dir " + quoted(tmp.path()) + " convert_raster '" + args + "' > " +
                         quoted(reply),
                     env);
    r.tiles = tile_count_in_reply(reply);
    if (!r.ok || r.tiles == 0) std::fprintf(stderr, "%s failed: %s\n", mode.name, testing::read_all(reply).c_str());
    ours.emplace_back(mode.name, r);
    fs::remove(out);
  }
  const fs::path xyz = tmp / "gdal2tiles";
  Run g2t = measured("gdal2tiles.py -q --processes=" + std::to_string(workers) + " -r average --xyz -z 12-17 " +
                     quoted(input) + " " + quoted(xyz) + " >/dev/null 2>&1");
  g2t.tiles = count_files(xyz, ".png");
  const fs::path mb = tmp / "gdal.mbtiles";
  Run translate = measured("gdal_translate -q -of MBTILES " + quoted(input) + " " + quoted(mb) +
                           " && gdaladdo -q -r average " + quoted(mb) + " 2 4 8 16 32");
  std::printf("\n%dx%d, zooms 12-17, PNG, %zu workers (machine shared and loaded: figures are indicative)\n", side,
              side, workers);
  std::printf("%-22s %8s %8s %9s %10s %10s %11s\n", "run", "seconds", "tiles", "tiles/s", "x g2t", "x transl.",
              "peak MB");
  const double base_tiles = ours.front().second.tiles;
  for (const auto& [name, r] : ours) {
    const double rate = r.ok ? r.tiles / r.seconds : 0;
    std::printf("%-22s %8.1f %8llu %9.1f %10.2f %10.2f %11.0f\n", name.c_str(), r.seconds,
                static_cast<unsigned long long>(r.tiles), rate, g2t.seconds / r.seconds,
                translate.seconds / r.seconds, r.peak_kb / 1024.0);
  }
  std::printf("%-22s %8.1f %8llu %9.1f %10s %10s %11.0f\n", "gdal2tiles.py", g2t.seconds,
              static_cast<unsigned long long>(g2t.tiles), g2t.ok ? g2t.tiles / g2t.seconds : 0, "1.00", "",
              g2t.peak_kb / 1024.0);
  std::printf("%-22s %8.1f %8.0f %9.1f %10s %10s %11.0f\n", "translate+gdaladdo", translate.seconds, base_tiles,
              translate.ok ? base_tiles / translate.seconds : 0, "", "1.00", translate.peak_kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  // "--imagery SIDE PATH" only writes the test imagery, for profiling one
  // build by hand.
  if (argc == 4 && std::string(argv[1]) == "--imagery") {
    write_imagery(argv[3], std::atoi(argv[2]));
    return 0;
  }
  std::vector<int> sides;
  for (int i = 1; i < argc; ++i) sides.push_back(std::atoi(argv[i]));
  if (sides.empty()) sides = {8192, 16384};
  for (int side : sides) bench_size(side);
  return 0;
}
