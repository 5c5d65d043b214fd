// MBTiles building beside GDAL's own tools on generated imagery: 8192² and
// 16384² RGB GeoTIFFs (Byte, tiled LZW, UTM 33N, 0.5 m pixels, smooth colour
// plus noise so PNG tiles have realistic sizes), zooms 12-17 in PNG with
// bilinear resampling on every side:
//  - ours: the program's convert_raster as a whole process (its band
//    workers included), in its default mode;
//  - `gdal_translate -of MBTILES -co ZOOM_LEVEL_STRATEGY=LOWER` + `gdaladdo
//    -r bilinear 2 4 8 16 32`: left to itself the driver picks zoom 18 for
//    this imagery and builds zooms 13-18, several times our tiles; LOWER
//    makes it pick 17, so it builds zooms 12-17 like ours;
//  - `gdal2tiles.py --processes=N -r bilinear --xyz -z 12-17`, N our worker
//    count.
// The sides take turns, round after round; the tile addresses each wrote
// are compared (ours and gdal_translate's must be the same at zoom 17 and
// may differ by one in 200 edge tiles below it, where each side's warp
// leaves nearly transparent pixels of its own).
// Prints medians of wall and processor time (user + system of the whole
// process tree: ours only wins where it runs in parallel), tiles per
// second, the ratios, the peak memory of the largest process, and the load.
// `--modes` adds our other modes to the turns: bands in threads, serial,
// and 2 and 4 bands (OSTRAMERE_BANDS). Not a test: run build/bench_mbtiles
// [--rounds N] [--modes] [SIDE ...] by hand (bench_mbtiles --imagery SIDE
// PATH writes the imagery alone).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gdal.h>

#include "core/gdal/gdal.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/band_plan.h"
#include "bench/support/bench_util.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;

namespace {

constexpr int kMinZoom = 12, kMaxZoom = 17;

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
  bench::Sample sample;
  long peak_kb = 0;
  bool ok = false;
};

// Runs a shell command in a fresh child: its wall time, the processor time
// of its whole tree (the build and its band workers), whether it succeeded,
// and the peak RSS of the largest process of the tree (Linux reports both
// through wait4). Between fork and exec only async-signal-safe calls run, so
// GDAL's threads in this process never matter.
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
    const double cpu = static_cast<double>(tree.ru_utime.tv_sec + tree.ru_stime.tv_sec) +
                       static_cast<double>(tree.ru_utime.tv_usec + tree.ru_stime.tv_usec) / 1e6;
    double out[3] = {WIFEXITED(status) ? double(WEXITSTATUS(status)) : 255.0, double(tree.ru_maxrss), cpu};
    (void)!::write(fds[1], out, sizeof out);
    ::_exit(0);
  }
  ::close(fds[1]);
  double in[3] = {255, 0, 0};
  const bool read_ok = ::read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  Run r;
  r.sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.sample.cpu = in[2];
  r.ok = read_ok && in[0] == 0;
  r.peak_kb = static_cast<long>(in[1]);
  return r;
}

// Tile addresses as z, x and y counted from the top (XYZ).
using Address = std::tuple<int, int, int>;

std::set<Address> mbtiles_addresses(const fs::path& path) {
  std::set<Address> out;
  auto db = sqlite::open_untrusted(path);
  if (!db) return out;
  auto s = db->prepare("SELECT zoom_level, tile_column, tile_row FROM tiles");
  if (!s) return out;
  for (auto row = s->step(); row && *row; row = s->step()) {
    const int z = static_cast<int>(s->column_int64(0));
    out.emplace(z, static_cast<int>(s->column_int64(1)), (1 << z) - 1 - static_cast<int>(s->column_int64(2)));
  }
  return out;
}

std::set<Address> xyz_folder_addresses(const fs::path& folder) {
  std::set<Address> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (p.extension() != ".png") continue;
    out.emplace(std::atoi(p.parent_path().parent_path().filename().c_str()), std::atoi(p.parent_path().filename().c_str()),
                std::atoi(p.stem().c_str()));
  }
  return out;
}

std::string per_zoom(const std::set<Address>& tiles) {
  std::map<int, int> counts;
  for (const auto& [z, x, y] : tiles) ++counts[z];
  std::string out;
  for (const auto& [z, n] : counts) out += (out.empty() ? "" : " ") + std::string("z") + std::to_string(z) + ":" + std::to_string(n);
  return out;
}

void compare_tiles(const std::string& peer, const std::set<Address>& ours, const std::set<Address>& theirs,
                   bool must_match) {
  std::size_t only_ours = 0, only_theirs = 0;
  std::string first;  // the first few addresses only one side wrote
  auto note = [&first](const char* side, const Address& a) {
    if (first.size() < 120) {
      first += " " + std::string(side) + " z" + std::to_string(std::get<0>(a)) + "/" + std::to_string(std::get<1>(a)) +
               "/" + std::to_string(std::get<2>(a));
    }
  };
  for (const auto& a : ours) {
    if (!theirs.contains(a)) ++only_ours, note("ours", a);
  }
  for (const auto& a : theirs) {
    if (!ours.contains(a)) ++only_theirs, note("theirs", a);
  }
  const std::string counts = std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) + "; " +
                             std::to_string(only_ours) + " only ours, " + std::to_string(only_theirs) +
                             " only theirs" + (first.empty() ? "" : ":" + first) + "; theirs " + per_zoom(theirs);
  if (must_match) {
    // The two warp the edge pixels their own way, so a tile at a coarser
    // zoom whose pixels are all but transparent may come out on one side
    // only; the full-resolution zoom must match exactly.
    std::size_t top_zoom_differs = 0;
    for (const auto& a : ours) top_zoom_differs += std::get<0>(a) == kMaxZoom && !theirs.contains(a);
    for (const auto& a : theirs) top_zoom_differs += std::get<0>(a) == kMaxZoom && !ours.contains(a);
    bench::check(top_zoom_differs == 0 && (only_ours + only_theirs) * 200 <= ours.size(),
                 "ours and " + peer + " wrote the same tile addresses, but for one in 200 below zoom " +
                     std::to_string(kMaxZoom) + " (" + counts + ")");
  } else {
    std::printf("  tile addresses of ours and %s: %s\n", peer.c_str(), counts.c_str());
  }
}

struct Side {
  std::string name;
  std::function<Run()> run;
  std::vector<long> peaks;
};

void bench_size(int side, int rounds, bool modes) {
  testing::TempDir tmp;
  const fs::path input = tmp / "imagery.tif";
  std::printf("\ngenerating %dx%d imagery...\n", side, side);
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
  const fs::path dispatch = testing::build_dir() / "ostramere-dispatch";
  const fs::path worker = testing::build_dir() / "ostramere-tile-band";
  auto our_run = [&](const std::string& tag, std::vector<std::pair<std::string, std::string>> env, bool processes) {
    return [=, &tmp]() {
      const fs::path out = tmp / ("ours-" + tag + ".mbtiles");
      const fs::path reply = tmp / ("reply-" + tag + ".json");
      const std::string args = "{\"jobId\":\"b\",\"options\":{\"input_path\":\"" + input.string() +
                               "\",\"output_path\":\"" + out.string() + "\",\"format\":\"png\",\"min_zoom\":" +
                               std::to_string(kMinZoom) + ",\"max_zoom\":" + std::to_string(kMaxZoom) + "}}";
      auto all_env = env;
      // The harness is not the program: name the program's band worker
      // unless the bands are to run in threads.
      if (processes) all_env.emplace_back("OSTRAMERE_WORKER_EXE", worker.string());
      all_env.emplace_back("OSTRAMERE_LOG", "off");
      Run r = measured(bench::quoted(dispatch) + " --allow-dir " + bench::quoted(tmp.path()) + " convert_raster '" +
                           args + "' > " + bench::quoted(reply),
                       all_env);
      if (!r.ok) std::fprintf(stderr, "%s failed: %s\n", tag.c_str(), bench::read_bytes(reply).c_str());
      return r;
    };
  };
  std::vector<Side> sides;
  sides.push_back({"ours (default)", our_run("default", {}, true), {}});
  const fs::path mb = tmp / "gdal.mbtiles";
  sides.push_back({"gdal_translate+gdaladdo",
                   [&] {
                     std::error_code ec;
                     fs::remove(mb, ec);
                     return measured("gdal_translate -q -of MBTILES -co TILE_FORMAT=PNG -co ZOOM_LEVEL_STRATEGY=LOWER "
                                     "-co RESAMPLING=BILINEAR " +
                                     bench::quoted(input) + " " + bench::quoted(mb) + " && gdaladdo -q -r bilinear " +
                                     bench::quoted(mb) + " 2 4 8 16 32");
                   },
                   {}});
  const fs::path xyz = tmp / "gdal2tiles";
  sides.push_back({"gdal2tiles.py",
                   [&] {
                     std::error_code ec;
                     fs::remove_all(xyz, ec);
                     return measured("gdal2tiles.py -q --processes=" + std::to_string(workers) +
                                     " -r bilinear --xyz -z " + std::to_string(kMinZoom) + "-" +
                                     std::to_string(kMaxZoom) + " " + bench::quoted(input) + " " + bench::quoted(xyz) +
                                     " >/dev/null 2>&1");
                   },
                   {}});
  if (modes) {
    sides.push_back({"ours, bands in threads", our_run("threads", {{"OSTRAMERE_WORKER_MODE", "threads"}}, false), {}});
    sides.push_back({"ours, serial", our_run("serial", {{"OSTRAMERE_SERIAL", "1"}}, true), {}});
    sides.push_back({"ours, 2 bands", our_run("bands2", {{"OSTRAMERE_BANDS", "2"}}, true), {}});
    sides.push_back({"ours, 4 bands", our_run("bands4", {{"OSTRAMERE_BANDS", "4"}}, true), {}});
  }
  std::vector<std::function<bench::Sample()>> turns;
  for (auto& s : sides) {
    turns.push_back([&s] {
      Run r = s.run();
      s.peaks.push_back(r.peak_kb);
      return r.sample;
    });
  }
  // No warm-up: one round takes minutes, and each side reads the same
  // input, which the first round brings into the page cache for all.
  const auto series = bench::take_turns(rounds, turns, 0);

  const auto ours_tiles = mbtiles_addresses(tmp / "ours-default.mbtiles");
  std::printf("%dx%d, zooms %d-%d, PNG, %zu workers, %d rounds; ours wrote %zu tiles (%s)\n", side, side, kMinZoom,
              kMaxZoom, workers, rounds, ours_tiles.size(), per_zoom(ours_tiles).c_str());
  compare_tiles("gdal_translate+gdaladdo", ours_tiles, mbtiles_addresses(mb), true);
  compare_tiles("gdal2tiles.py", ours_tiles, xyz_folder_addresses(xyz), false);
  std::printf("%-26s %8s %8s %9s %9s %11s %11s %8s\n", "side (medians)", "wall s", "cpu s", "cores", "tiles/s",
              "x transl.", "x g2t", "peak MB");
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const auto& s = series[i];
    std::vector<double> peaks(sides[i].peaks.begin(), sides[i].peaks.end());
    auto ratio_to = [&](std::size_t peer) { return i == peer ? 1.0 : 1.0 / bench::pair_up(s, series[peer]).ratio(); };
    std::printf("%-26s %8.1f %8.1f %9.1f %9.1f %11.2f %11.2f %8.0f\n", sides[i].name.c_str(), s.wall(), s.cpu(),
                s.cpu() / s.wall(), static_cast<double>(ours_tiles.size()) / s.wall(), ratio_to(1), ratio_to(2),
                bench::median(peaks) / 1024.0);
  }
  const auto vs_translate = bench::pair_up(series[0], series[1]);
  std::printf("ours against gdal_translate+gdaladdo: %.2fx as fast (median of rounds), processor time %.2f of its\n",
              1 / vs_translate.ratio(), vs_translate.cpu_ratio());
  const auto vs_g2t = bench::pair_up(series[0], series[2]);
  std::printf("ours against gdal2tiles.py --processes=%zu: %.2fx as fast, processor time %.2f of its\n", workers,
              1 / vs_g2t.ratio(), vs_g2t.cpu_ratio());
  std::fflush(stdout);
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
  int rounds = 3;
  bool modes = false;
  std::vector<int> sides;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--modes") {
      modes = true;
    } else {
      sides.push_back(std::atoi(argv[i]));
    }
  }
  if (sides.empty()) sides = {8192, 16384};
  bench::begin();
  for (int side : sides) bench_size(side, rounds, modes);
  return bench::finish();
}
