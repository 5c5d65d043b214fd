// The definition commands on texts of the largest size they read, built to
// hit every step that used to go quadratic (choice and id repeats, id
// suggestions past a run of taken suffixes, table names sharing one slug,
// nameless headers, column names of equal ids, a layer of many choices),
// each beside Python reading the same bytes (its csv reader for the texts,
// its JSON reader for the other arguments): the least any reader of that
// input must do. Each input is run at half size and at about the largest
// text the commands read (1 MB); prints both times and their ratio (ours /
// Python), which stays flat from one size to the other when our work is
// linear. The two take turns; medians, the load, and a check that both
// read the whole input.
//
//   bench_definitions [--rounds N]   (default 5)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/support/bench_util.h"
#include "tests/support/archive_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;

namespace {

struct Input {
  std::string name;
  std::string command;
  Json args;
  std::string peer_bytes;  // what Python reads
  bool csv = true;         // with its csv reader, else its JSON reader
};

std::string repeat(int n, const std::function<std::string(int)>& piece, const std::string& separator = "") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? separator : "") + piece(i);
  return out;
}

// Distinct names that all give the table slug "trees".
std::string punctuated(int i) {
  static const std::string marks = "!#$%&()*+-./;<=>?@[]^{}~";
  std::string tail;
  do {
    tail += marks[static_cast<std::size_t>(i) % marks.size()];
    i /= static_cast<int>(marks.size());
  } while (i > 0);
  return "Trees " + tail;
}

std::vector<Input> inputs(int n) {
  std::vector<Input> out;
  auto text = [&](std::string name, std::string csv) {
    Json args{{"csv", csv}, {"defaultKind", "layer"}};
    out.push_back({std::move(name), "read_definitions_csv", std::move(args), std::move(csv), true});
  };
  text("choices on one line", "pick,O,Pick,,c1," + repeat(2 * n, [](int i) { return fmt::format("c{}", i); }, "|"));
  text("one field id repeated", "# form: F\n" + repeat(n, [](int) { return std::string("height,T,Height\n"); }));
  text("repeats past taken suffixes",
       "# form: F\nx,T,X0\n" + repeat(n / 2, [](int i) { return fmt::format("x_{},T,X{}\n", i + 2, i + 2); }) +
           repeat(n / 2, [](int) { return std::string("x,T,Again\n"); }));
  text("headers without a name", repeat(2 * n, [](int) { return std::string("# form:\n"); }));
  text("layers sharing one slug",
       repeat(n / 4, [](int i) { return "# layer: " + punctuated(i) + "\n# geometry: point\n"; }));

  Json ids = Json::array();
  for (int i = 0; i < n; ++i) ids.push_back("a");
  Json ids_args{{"ids", ids}};
  out.push_back({"equal column ids", "dbf_names", ids_args, ids_args.dump(), false});

  Json options = Json::array();
  for (int i = 0; i < n; ++i) options.push_back({{"value", fmt::format("v{}", i)}, {"label", fmt::format("V {}", i)}});
  Json layer{{"name", "Trees"}, {"table_slug", "trees"}, {"geometry", "point"},
             {"fields", Json::array({{{"id", "kind"}, {"type", "O"}, {"label", "Kind"}, {"options", options}}})}};
  Json layer_args{{"definition", layer}};
  out.push_back({"a layer of many choices", "layer_problems", layer_args, layer_args.dump(), false});
  return out;
}

// Python's own timing of its read (so its start-up is not counted) and the
// count of records it read (1 for a JSON text).
struct PythonRead {
  double seconds = -1;
  long records = -1;
};

PythonRead python_read(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  PythonRead out;
  if (pipe == nullptr || std::fscanf(pipe, "%lf %ld", &out.seconds, &out.records) != 2 || ::pclose(pipe) != 0 ||
      out.seconds < 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return out;
}

// The records a CSV reader finds in the generated texts: one a line, as none
// of them quotes a line break.
long csv_records(const std::string& text) {
  const long breaks = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 5));
  bench::begin();
  testing::TempDir tmp;
  App app = testing::make_app();
  std::printf("%-30s %10s %10s %8s %10s   (medians of %d rounds)\n", "input", "ours s", "python s", "ratio", "bytes",
              rounds);
  for (const auto& input : [] {
         auto all = inputs(30'000);
         for (auto& large : inputs(60'000)) all.push_back(std::move(large));
         return all;
       }()) {
    const auto file = tmp / "input";
    testing::write_file(file, input.peer_bytes);
    const std::string peer =
        std::string("/usr/bin/python3 -c 'import csv,json,sys,time; csv.field_size_limit(sys.maxsize); ") +
        "t=time.perf_counter(); f=open(sys.argv[1], newline=\"\"); " +
        (input.csv ? "n=sum(1 for _ in csv.reader(f)); " : "json.load(f); n=1; ") +
        "print(time.perf_counter()-t, n)' " + file.string();
    const std::string args = input.args.dump();
    bool answered = true;
    long records = 0;
    auto series = bench::take_turns(
        rounds, {[&] {
                   return bench::measure([&] {
                     auto r = testing::call_unchecked(app, input.command, args);
                     if (!r.ok) std::fprintf(stderr, "%s: %s\n", input.name.c_str(), r.body.substr(0, 200).c_str());
                     answered = answered && r.ok;
                   });
                 },
                 [&] {
                   const PythonRead read = python_read(peer);
                   records = read.records;
                   return bench::Sample{read.seconds, 0};
                 }});
    std::printf("%-30s %10.3f %10.3f %8.2f %10zu\n", input.name.c_str(), series[0].wall(), series[1].wall(),
                bench::pair_up(series[0], series[1]).ratio(), input.peer_bytes.size());
    const long expected = input.csv ? csv_records(input.peer_bytes) : 1;
    bench::check(answered && records == expected,
                 fmt::format("{}: ours answered every time; Python read {} of {} records", input.name, records,
                             expected));
  }
  return bench::finish();
}
