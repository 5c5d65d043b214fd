// What every benchmark shares: the machine's load, both sides of a
// comparison alternated in one run with medians of their wall and processor
// time, checks that both sides produced the same output, a peer tool run
// through the shell, and a new GeoTIFF for the generated inputs.
//
// The machines these run on are shared, so a single timing says little:
// every figure is a median over rounds in which the two sides take turns
// going first, the ratio is the median of the rounds' own ratios, and the
// load is printed beside them.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace bench {

// ---- the machine

struct Load {
  double one = 0, five = 0, fifteen = 0;
};

inline Load machine_load() {
  Load load;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load.one, &load.five, &load.fifteen) != 3) load = {};
    std::fclose(f);
  }
  return load;
}

inline std::string load_text() {
  const Load l = machine_load();
  char text[128];
  std::snprintf(text, sizeof text, "machine load %.1f %.1f %.1f (1, 5, 15 min) on %ld processors", l.one, l.five,
                l.fifteen, ::sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}

// One line with the load, e.g. "start" or "end" as `when`.
inline void print_load(const char* when) {
  std::printf("[%s] %s\n", when, load_text().c_str());
  std::fflush(stdout);
}

// The start of a benchmark: its output line by line (so a log shows each
// figure as it is measured) and the load.
inline void begin() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  print_load("start");
}

// ---- timing

template <class F>
double seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time so far of this process (every thread) and of the
// children it has waited for (and theirs), in seconds.
inline double processor_seconds() {
  auto sum = [](int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  return sum(RUSAGE_SELF) + sum(RUSAGE_CHILDREN);
}

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // processor seconds, all threads and waited-for children
};

template <class F>
Sample measure(F&& f) {
  const double cpu0 = processor_seconds();
  const double wall = seconds(f);
  return {wall, processor_seconds() - cpu0};
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
  std::vector<Sample> runs;
  std::vector<double> walls() const {
    std::vector<double> out;
    for (const auto& s : runs) out.push_back(s.wall);
    return out;
  }
  double wall() const { return median(walls()); }
  double cpu() const {
    std::vector<double> out;
    for (const auto& s : runs) out.push_back(s.cpu);
    return median(out);
  }
};

// Two sides measured in the same rounds; `ratios` are ours / peer of each
// round's wall times.
struct Comparison {
  Series ours, peer;
  std::vector<double> ratios;
  double ratio() const { return median(ratios); }
  double cpu_ratio() const { return peer.cpu() > 0 ? ours.cpu() / peer.cpu() : 0; }
};

// Two series measured in the same rounds, paired round by round.
inline Comparison pair_up(const Series& ours, const Series& peer) {
  Comparison c{ours, peer, {}};
  for (std::size_t r = 0; r < ours.runs.size() && r < peer.runs.size(); ++r) {
    c.ratios.push_back(peer.runs[r].wall > 0 ? ours.runs[r].wall / peer.runs[r].wall : 0);
  }
  return c;
}

// Runs every side `warmups` times uncounted, then `rounds` counted rounds of
// every side once; the side that goes first moves on by one each round, so
// a machine that speeds up or slows down weighs on all sides alike. A side
// answers its own sample (for work timed outside this process), or is timed
// here with `measure`.
inline std::vector<Series> take_turns(int rounds, const std::vector<std::function<Sample()>>& sides, int warmups = 1) {
  for (int i = 0; i < warmups; ++i) {
    for (const auto& side : sides) side();
  }
  std::vector<Series> out(sides.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % sides.size();
      out[i].runs.push_back(sides[i]());
    }
  }
  return out;
}

// `take_turns` of two sides timed here.
template <class Ours, class Peer>
Comparison alternate(int rounds, Ours&& ours, Peer&& peer, int warmups = 1) {
  auto series = take_turns(rounds, {[&] { return measure(ours); }, [&] { return measure(peer); }}, warmups);
  return pair_up(series[0], series[1]);
}

// "label: ours 1.23 s (cpu 4.56 s), peer 1.20 s (cpu 1.19 s), ratio 1.02
// (0.98-1.07 over 5 rounds), cpu ratio 3.83": medians of wall and
// processor time, the median of the rounds' ratios with their range.
inline void print_comparison(const std::string& label, const Comparison& c, const std::string& peer = "peer") {
  const auto [lo, hi] = std::minmax_element(c.ratios.begin(), c.ratios.end());
  std::printf("%-40s ours %8.3f s (cpu %8.3f)  %s %8.3f s (cpu %8.3f)  ratio %.3f (%.3f-%.3f, %zu rounds), cpu ratio %.2f\n",
              label.c_str(), c.ours.wall(), c.ours.cpu(), peer.c_str(), c.peer.wall(), c.peer.cpu(), c.ratio(),
              c.ratios.empty() ? 0 : *lo, c.ratios.empty() ? 0 : *hi, c.ratios.size(), c.cpu_ratio());
  std::fflush(stdout);
}

// ---- checks that both sides did the same work

inline int& failed_checks() {
  static int failed = 0;
  return failed;
}

// Prints the outcome of one comparison of outputs; a failed check is
// counted, so the benchmark can end with a non-zero status, but the figures
// are still printed.
inline bool check(bool same, const std::string& what) {
  std::printf("  check %s: %s\n", same ? "passed" : "FAILED", what.c_str());
  std::fflush(stdout);
  if (!same) ++failed_checks();
  return same;
}

// 0 when every check passed, else 1; the benchmark's exit status.
inline int finish() {
  print_load("end");
  if (failed_checks() != 0) std::printf("%d check(s) failed: those ratios compare unequal work\n", failed_checks());
  return failed_checks() == 0 ? 0 : 1;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ea, eb;
  if (std::filesystem::file_size(a, ea) != std::filesystem::file_size(b, eb) || ea || eb) return false;
  return read_bytes(a) == read_bytes(b);
}

// The raster's size, band count and each band's checksum: equal for two
// files holding the same pixels whatever their container.
inline std::vector<int> raster_fingerprint(const std::filesystem::path& path) {
  std::vector<int> out;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (ds == nullptr) return out;
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds), n = GDALGetRasterCount(ds);
  out = {w, h, n};
  for (int b = 1; b <= n; ++b) out.push_back(GDALChecksumImage(GDALGetRasterBand(ds, b), 0, 0, w, h));
  GDALClose(ds);
  return out;
}

// The feature count of a vector file's layer (the first when `layer` is
// empty) and the sum of its geometries' areas: equal for two files holding
// the same features whatever their order. Count -1: no such file or layer.
struct VectorSummary {
  long long count = -1;
  double area = 0;
};
inline VectorSummary vector_summary(const std::filesystem::path& path, const std::string& layer = "") {
  VectorSummary out;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (ds == nullptr) return out;
  OGRLayerH l = layer.empty() ? GDALDatasetGetLayer(ds, 0) : GDALDatasetGetLayerByName(ds, layer.c_str());
  if (l != nullptr) {
    out.count = 0;
    OGR_L_ResetReading(l);
    for (OGRFeatureH f; (f = OGR_L_GetNextFeature(l)) != nullptr; OGR_F_Destroy(f)) {
      ++out.count;
      OGRGeometryH g = OGR_F_GetGeometryRef(f);
      const OGRwkbGeometryType type = g ? wkbFlatten(OGR_G_GetGeometryType(g)) : wkbUnknown;
      if (OGR_GT_IsSurface(type) || type == wkbMultiPolygon || type == wkbMultiSurface) out.area += OGR_G_Area(g);
    }
  }
  GDALClose(ds);
  return out;
}

// Two summaries equal in count, and in area to nine significant digits (the
// sums run in different orders).
inline bool same_summary(const VectorSummary& a, const VectorSummary& b) {
  return a.count >= 0 && a.count == b.count && std::abs(a.area - b.area) <= 1e-9 * std::max(1.0, std::abs(a.area));
}

// ---- peers

inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A path in single quotes for the shell.
inline std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What the sqlite3 command line prints for `script` run against `db` (rows
// as "a|b|c" lines); ends the benchmark when the command fails.
inline std::string sqlite3_output(const std::filesystem::path& db, const std::string& script) {
  ostramere::testing::TempDir dir;
  const auto file = dir.write("script.sql", script);
  auto run = ostramere::testing::run_program("/usr/bin/sqlite3", {db.string(), ".read " + file.string()});
  if (run.exit_code != 0) {
    std::fprintf(stderr, "sqlite3 failed: %s\n", run.err.c_str());
    std::exit(1);
  }
  return run.out;
}

// Arguments as shell words, each quoted, each after a blank.
inline std::string shell_words(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += " " + bench::quoted(a);
  return out;
}

// `--name N` among the arguments, else `fallback`.
inline int int_option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

// ---- inputs

// A new side x side GeoTIFF in `epsg`, placed by the geotransform `gt`; the
// caller writes its pixels and closes it.
inline GDALDatasetH create_geotiff(const std::filesystem::path& path, int side, int bands, GDALDataType type,
                                   std::array<double, 6> gt, int epsg,
                                   std::initializer_list<const char*> options = {"TILED=YES", "COMPRESS=DEFLATE"}) {
  std::vector<const char*> list(options);
  list.push_back(nullptr);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, bands, type,
                               const_cast<char**>(list.data()));
  GDALSetGeoTransform(ds, gt.data());
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  return ds;
}

}  // namespace bench
