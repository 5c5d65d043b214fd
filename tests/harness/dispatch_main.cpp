// ostramere-dispatch: a test-only harness that sends commands through the
// dispatcher and prints the replies.
//
//   ostramere-dispatch [--allow-file P] [--allow-file-read P] [--allow-dir D] <command> '<json>'
//   ostramere-dispatch [...] --body-file F --header NAME=VALUE <command>
//   ostramere-dispatch [...] -     (lines "<command> <json>" on standard input)
//
// One call prints the reply JSON on standard output, or the error text on
// standard error with exit code 1. The sequence mode prints "ok <json>" or
// "err <text>" per line; "$ID" in a line stands for the "id" of the latest
// reply that had one.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/services/paths.h"
#include "core/base/log.h"
#include "tests/support/harness_client.h"

using namespace ostramere;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

int run_sequence(const App& app) {
  std::string line, last_id;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    for (std::size_t at; (at = line.find("$ID")) != std::string::npos;) line.replace(at, 3, last_id);
    auto space = line.find(' ');
    std::string name = line.substr(0, space);
    std::string args = space == std::string::npos ? "{}" : line.substr(space + 1);
    auto r = testing::call(app, name, args);
    if (r.ok) {
      auto parsed = json::Json::parse(r.body, nullptr, false);
      if (parsed.is_object() && parsed.contains("id") && parsed["id"].is_string()) {
        last_id = parsed["id"].get<std::string>();
      }
      std::cout << "ok " << r.body << "\n";
    } else {
      std::cout << "err " << r.body << "\n";
    }
    std::cout.flush();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  log::configure_from_environment();
  App app = testing::make_app();
  std::optional<std::string> body;
  std::map<std::string, std::string> headers;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--allow-file") {
      allow_file(app->state, value());
    } else if (a == "--allow-file-read") {
      allow_file(app->state, value(), Grant::Read);
    } else if (a == "--allow-dir") {
      allow_dir(app->state, value());
    } else if (a == "--body-file") {
      body = read_file(value());
    } else if (a == "--header") {
      std::string h = value();
      auto eq = h.find('=');
      headers[lower(h.substr(0, eq))] = eq == std::string::npos ? "" : h.substr(eq + 1);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() == 1 && rest[0] == "-") return run_sequence(app);
  if (rest.empty()) {
    std::cerr << "usage: ostramere-dispatch <command> ['<json>']\n";
    return 2;
  }
  testing::CallResult r = body ? testing::call_raw(app, rest[0], *body, headers)
                               : testing::call(app, rest[0], rest.size() > 1 ? rest[1] : "{}");
  if (r.ok) {
    std::cout << r.body << "\n";
    return 0;
  }
  std::cerr << r.body << "\n";
  return 1;
}
