// The definition commands on texts of the largest size they read, built to
// hit every step that used to go quadratic (choice and id repeats, id
// suggestions past a run of taken suffixes, table names sharing one slug,
// nameless headers, column names of equal ids, a layer of many choices),
// each beside Python reading the same bytes (its csv reader for the texts,
// its JSON reader for the other arguments): the least any reader of that
// input must do. Each input is run at half size and at about the largest
// text the commands read (1 MB); prints both times and their ratio (ours /
// Python), which stays flat from one size to the other when our work is
// linear.
//
//   bench_definitions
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

double python_seconds(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  double t = -1;
  if (pipe == nullptr || std::fscanf(pipe, "%lf", &t) != 1 || ::pclose(pipe) != 0 || t < 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return t;
}

}  // namespace

int main() {
  testing::TempDir tmp;
  App app = testing::make_app();
  std::printf("%-30s %10s %10s %8s %10s\n", "input", "ours s", "python s", "ratio", "bytes");
  for (const auto& input : [] {
         auto all = inputs(30'000);
         for (auto& large : inputs(60'000)) all.push_back(std::move(large));
         return all;
       }()) {
    const auto file = tmp / "input";
    testing::write_file(file, input.peer_bytes);
    // Python times its own reading, so its start-up is not counted.
    const std::string peer =
        std::string("/usr/bin/python3 -c 'import csv,json,sys,time; csv.field_size_limit(sys.maxsize); ") +
        "t=time.perf_counter(); f=open(sys.argv[1], newline=\"\"); " +
        (input.csv ? "sum(1 for _ in csv.reader(f)); " : "json.load(f); ") + "print(time.perf_counter()-t)' ";
    const std::string args = input.args.dump();
    double ours = 0, theirs = 0;
    // Alternated, best of three each.
    for (int round = 0; round < 3; ++round) {
      double t = bench::seconds([&] {
        auto r = testing::call(app, input.command, args);
        if (!r.ok) {
          std::fprintf(stderr, "%s: %s\n", input.name.c_str(), r.body.substr(0, 200).c_str());
          std::exit(1);
        }
      });
      ours = round == 0 ? t : std::min(ours, t);
      t = python_seconds(peer + file.string());
      theirs = round == 0 ? t : std::min(theirs, t);
    }
    std::printf("%-30s %10.3f %10.3f %8.2f %10zu\n", input.name.c_str(), ours, theirs, ours / theirs,
                input.peer_bytes.size());
    std::fflush(stdout);
  }
  return 0;
}
