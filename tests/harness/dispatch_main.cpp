// ostramere-dispatch: a test-only harness that sends commands through the
// dispatcher and prints the replies.
//
//   ostramere-dispatch [--allow-file P] [--allow-file-read P] [--allow-dir D] [--processors N] <command> '<json>'
//   ostramere-dispatch [...] --body-file F --header NAME=VALUE <command>
//   ostramere-dispatch [...] -     (lines on standard input, see below)
//
// One call prints the reply JSON on standard output, or the error text on
// standard error with exit code 1. The sequence mode reads one line at a time:
//   <command> <json>                 prints "ok <json>" or "err <text>"
//   GET <path> [Name: value]...      a request of the "ostramere" scheme, through
//                                    the route entry the window uses; prints
//                                    "http <status> <headers as a JSON object>
//                                    <body as base64>"
// "$ID" in a line stands for the "id" of the latest reply that had one.
// "--processors N" plans work as a machine with N processors would (a test
// that needs parallel workers sets it instead of taking the machine's).
//
// Like the program, a start first removes the work folders and half-written
// outputs that killed runs left, and keeps a ledger of its own; the end waits
// for the work still running before the state goes.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/routes/scheme.h"
#include "app/services/app_folders.h"
#include "app/services/paths.h"
#include "app/shell/program_end.h"
#include "core/base/log.h"
#include "core/base/thread_budget.h"
#include "core/json/json_write.h"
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

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// "GET <path> [Name: value]...": a word ending in ":" names a header, the
// words after it up to the next name are its value.
std::string answer_get(const App& app, const std::string& rest) {
  std::istringstream words(rest);
  SchemeRequest request;
  request.method = "GET";
  words >> request.path;
  std::string word, name;
  while (words >> word) {
    if (word.size() > 1 && word.back() == ':') {
      name = lower(word.substr(0, word.size() - 1));
      request.headers[name];
    } else if (!name.empty()) {
      std::string& value = request.headers[name];
      value += value.empty() ? word : " " + word;
    }
  }
  SchemeResponse response = run_protocol_request(*app, request);
  json::Json headers = json::Json::object();
  for (const auto& [key, value] : response.headers) headers[key] = value;
  return "http " + std::to_string(response.status) + " " + json::write(headers) + " " + base64(response.body);
}

int run_sequence(const App& app) {
  std::string line, last_id;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    for (std::size_t at; (at = line.find("$ID")) != std::string::npos;) line.replace(at, 3, last_id);
    if (line.starts_with("GET ")) {
      std::cout << answer_get(app, line.substr(4)) << "\n";
      std::cout.flush();
      continue;
    }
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
  if (auto local = local_data_dir()) take_over_local_data(*local);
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
    } else if (a == "--processors") {
      const std::string n = value();
      if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos) {
        std::cerr << "--processors needs a count\n";
        return 2;
      }
      processor_count_override.store(std::stoul(n));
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
  if (rest.size() == 1 && rest[0] == "-") return end_program(run_sequence(app));
  if (rest.empty()) {
    std::cerr << "usage: ostramere-dispatch <command> ['<json>']\n";
    return 2;
  }
  testing::CallResult r = body ? testing::call_raw(app, rest[0], *body, headers)
                               : testing::call(app, rest[0], rest.size() > 1 ? rest[1] : "{}");
  (r.ok ? std::cout : std::cerr) << r.body << "\n";
  return end_program(r.ok ? 0 : 1);
}
